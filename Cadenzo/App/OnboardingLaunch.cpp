/*
 * Fills the onboarding's environment from the app model, adds motion and power sources made here,
 * and decides from the stored settings whether the onboarding is due.
 */
#include "OnboardingLaunch.h"

#include "AppModel.h"

#include "Onboarding/OnboardingWindow.h"

#include <QSettings>

OnboardingEnvironment OnboardingLaunch::environment(AppModel& app) {
    OnboardingEnvironment e;
    AppModel* model = &app;
    e.library = &app.library();
    e.prompter = &app.prompter();
    e.voice = &app.voice();
    e.tracker = &app.wordTracker();
    // These call into the app model whenever the onboarding runs them, so the model must outlive
    // every copy of the environment.
    e.addSampleScriptIfEmpty = [model] { model->addSampleScriptIfEmpty(); };
    e.showPrompterFor = [model](const Script& script) { model->showPrompter(script); };
    e.showPrompter = [model] { model->showPrompter(); };
    // The app model lives as long as the process; the clock is shared without being owned.
    e.clock = std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &app.clock());
    e.motion = makeSystemMotionPreferences();
    e.power = makeSystemPowerState();
    return e;
}

bool OnboardingLaunch::isDue(bool underTests) {
    return !underTests && !QSettings().value(QString::fromLatin1(OnboardingWindow::kDoneKey), false).toBool();
}
