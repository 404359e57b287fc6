/*
 * Answers the reduced-motion query from a flag the test sets.
 */
#pragma once

#include "Platform/MotionPreferences.h"

class FakeMotionPreferences final : public MotionPreferences {
public:
    bool reduce = false;
    bool reduceMotion() const override { return reduce; }
};
