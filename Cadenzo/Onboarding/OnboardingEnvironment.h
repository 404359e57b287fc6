#pragma once

#include "Platform/Clock.h"
#include "Platform/MotionPreferences.h"
#include "Platform/PowerState.h"
#include "Scripts/Script.h"

#include <functional>
#include <memory>

class LibraryModel;
class PrompterController;
class VoiceInput;
class WordTracker;

// What the onboarding reaches of the running application. The application fills it in from its
// long-lived objects (tests hand in their own); every object named here outlives the onboarding
// window. The steps only read the observable state and call the operations listed here.
struct OnboardingEnvironment {
    LibraryModel* library = nullptr;
    PrompterController* prompter = nullptr;
    VoiceInput* voice = nullptr;       // the microphone the prompter listens with
    WordTracker* tracker = nullptr;    // the prompter's word tracker

    // Adds the practice script, selected, when the library is empty.
    std::function<void()> addSampleScriptIfEmpty;
    // Selects a script and shows the prompter with it, also when the prompter is visible.
    std::function<void(const Script&)> showPrompterFor;
    // Shows the prompter with the selected script (only a log line when none is selected).
    std::function<void()> showPrompter;

    std::shared_ptr<Clock> clock;
    std::shared_ptr<const MotionPreferences> motion;
    std::shared_ptr<const PowerState> power;
};
