#pragma once

#include "Onboarding/OnboardingEnvironment.h"

class AppModel;

// How the application brings up its onboarding.
namespace OnboardingLaunch {

// The onboarding's view of the application: the app model's library, prompter, microphone and
// word tracker and its operations, on the model's clock.
OnboardingEnvironment environment(AppModel& app);

// The launch step's question: the onboarding has never been opened ("onboarding.done" absent
// or false) and the process does not run under tests.
bool isDue(bool underTests);

}  // namespace OnboardingLaunch
