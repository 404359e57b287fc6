#pragma once

#include "Onboarding/OnboardingEnvironment.h"

#include "FakeClock.h"
#include "FakeMotionPreferences.h"
#include "FakePowerState.h"

#include <memory>

// An onboarding environment without an application: a fake clock, reduce motion and low power
// as the test sets them, and no library, prompter or microphone (the try-it page then shows an
// empty checklist).
struct OnboardingFixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(0.0);
    std::shared_ptr<FakeMotionPreferences> motion = std::make_shared<FakeMotionPreferences>();
    std::shared_ptr<FakePowerState> power = std::make_shared<FakePowerState>();

    OnboardingEnvironment environment() const {
        OnboardingEnvironment e;
        e.clock = clock;
        e.motion = motion;
        e.power = power;
        return e;
    }
};
