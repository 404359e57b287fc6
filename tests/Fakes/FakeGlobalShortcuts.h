#pragma once

#include "Platform/GlobalShortcuts.h"

// Global shortcuts without a desktop: the test releases a name's keys with keyUp().
class FakeGlobalShortcuts final : public GlobalShortcuts {
public:
    bool available = true;
    int changes = 0;

    bool isAvailable() const override { return available; }
    // Releases the keys of whichever name `combination` is in force for.
    void release(const KeyCombination& combination) {
        if (const auto name = nameFor(combination)) fireKeyUp(*name);
    }
    // Another program takes (or gives back) the combinations of `names`.
    void take(const QSet<QString>& names) { setTaken(names); }

protected:
    void combinationsChanged() override { ++changes; }
};
