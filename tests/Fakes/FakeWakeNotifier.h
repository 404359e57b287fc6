#pragma once

#include "Platform/WakeNotifier.h"

// A wake the test signals itself.
class FakeWakeNotifier final : public WakeNotifier {
public:
    void wake() { emit woke(); }
};
