// How the application brings up the onboarding and the opening: the first launch, the general
// pane's button, the try-it button over the real app model, and the opening of the first
// library window.

#include "App/AppDelegate.h"
#include "App/MainView.h"
#include "App/OnboardingLaunch.h"
#include "App/SettingsWindow.h"
#include "AppTestServices.h"
#include "FakeGlobalShortcuts.h"
#include "FakeLoginItemService.h"
#include "FakePowerState.h"
#include "FakeSingleInstance.h"
#include "RecordingScriptStore.h"
#include "TestSupport.h"

#include "Onboarding/OnboardingView.h"
#include "Onboarding/OnboardingWindow.h"
#include "Onboarding/TryItStep.h"
#include "Platform/Localization.h"
#include "Settings/GeneralSettings.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

const QString kDone = QStringLiteral("onboarding.done");

void closeOnboarding() {
    OnboardingWindow::finish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<AppDelegate> makeDelegate(AppTestServices& fakes, bool underTests, const QString& bridgePath) {
    AppDelegate::Services services;
    services.instance = std::make_unique<FakeSingleInstance>();
    services.makeStore = [] { return std::make_shared<RecordingScriptStore>(); };
    services.model = fakes.services();
    services.loginItems = std::make_shared<FakeLoginItemService>();
    services.yieldToOtherCopy = false;
    services.underTests = underTests;
    services.bridgePath = bridgePath;
    services.shortcuts = std::make_shared<FakeGlobalShortcuts>();
    return std::make_unique<AppDelegate>(std::move(services));
}

// The launch opens the onboarding once the event loop runs (after the library window), only
// when it was never opened and not under tests; the key is written when it opens.
TEST(OnboardingWiring, theFirstLaunchOpensTheOnboardingOnce) {
    struct Case {
        const char* name;
        bool underTests;
        std::optional<bool> doneBefore;
        bool opens;
    };
    const Case cases[] = {
        {"first launch", false, std::nullopt, true},
        {"done written false", false, false, true},
        {"a later launch", false, true, false},
        {"under tests", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        TestSupport::clearSettings();
        if (c.doneBefore) QSettings().setValue(kDone, *c.doneBefore);
        AppTestServices fakes;
        auto delegate = makeDelegate(fakes, c.underTests, TestSupport::freshFolder(QStringLiteral("bridge")) + QStringLiteral("/b.sock"));
        ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running) << c.name;
        EXPECT_EQ(OnboardingWindow::current(), nullptr) << c.name << ": not during the launch itself";
        QCoreApplication::processEvents();
        EXPECT_EQ(OnboardingWindow::current() != nullptr, c.opens) << c.name;
        EXPECT_EQ(QSettings().value(kDone).toBool(), c.opens || c.doneBefore.value_or(false)) << c.name;
        if (c.underTests) {
            EXPECT_FALSE(QSettings().contains(kDone)) << c.name;
        }
        closeOnboarding();
        delegate->app()->prompter().hide();
    }
}

TEST(OnboardingWiring, theGeneralPaneShowsTheOnboardingAgainInOneWindow) {
    TestSupport::clearSettings();
    QSettings().setValue(kDone, true);
    AppTestServices fakes;
    AppModel app(std::make_shared<RecordingScriptStore>(), fakes.services());
    FakeGlobalShortcuts shortcuts;
    SettingsWindow settings(app, &shortcuts, *fakes.dialogs);
    settings.show();
    auto* general = qobject_cast<GeneralSettings*>(settings.view()->pane(GeneralSettings::kTag));
    ASSERT_NE(general, nullptr);
    ASSERT_NE(general->onboardingButton(), nullptr);
    general->onboardingButton()->click();
    QWidget* window = OnboardingWindow::current();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    general->onboardingButton()->click();
    EXPECT_EQ(OnboardingWindow::current(), window);
    closeOnboarding();
}

// The try-it button over the real app model: the practice script is added to an empty library
// and shown; otherwise the newest script of that title, else the selected one, else nothing.
TEST(OnboardingWiring, theTryItButtonOpensThePracticeScriptOrTheSelection) {
    Localization::setLanguage(QStringLiteral("en"));
    const QString practiceTitle = Localization::text(QStringLiteral("sample.practice.title"));
    Script olderPractice = makeScript(practiceTitle);
    Script newerPractice = makeScript(practiceTitle);
    newerPractice.updatedAt = olderPractice.updatedAt.addSecs(60);
    const Script other = makeScript(QStringLiteral("Keynote"));
    struct Case {
        const char* name;
        QList<Script> scripts;
        bool selectOther;
        std::optional<QString> shownTitle;  // none: the prompter stays hidden
        bool newest = false;
    };
    const Case cases[] = {
        {"empty library", {}, false, practiceTitle},
        {"two practice scripts: the newest", {olderPractice, newerPractice, other}, true, practiceTitle, true},
        {"no practice script: the selection", {other}, true, QStringLiteral("Keynote")},
        {"no practice script, nothing selected", {other}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TestSupport::clearSettings();
        QSettings().setValue(QStringLiteral("voice.scrollMode"), false);
        AppTestServices fakes;
        auto store = std::make_shared<RecordingScriptStore>();
        store->stored = c.scripts;
        AppModel app(store, fakes.services());
        app.library().setSelection(c.selectOther ? std::optional<QUuid>(other.id) : std::nullopt);
        TryItStep step(OnboardingLaunch::environment(app));
        step.openPracticeScript();
        EXPECT_EQ(app.prompter().isVisible(), c.shownTitle.has_value()) << c.name;
        if (c.shownTitle) {
            const auto shown = app.library().selectedScript();
            ASSERT_TRUE(shown) << c.name;
            EXPECT_EQ(app.prompter().shownScriptID(), shown->id) << c.name;
            EXPECT_EQ(shown->title, *c.shownTitle) << c.name;
            if (c.newest) {
                EXPECT_EQ(shown->id, newerPractice.id) << c.name;
            }
            // Asked again while the prompter shows, the practice script shows again; another
            // script stays as it is.
            const int presents = int(fakes.stage->presents.size());
            step.openPracticeScript();
            const bool practice = *c.shownTitle == practiceTitle;
            EXPECT_EQ(int(fakes.stage->presents.size()), presents + (practice ? 1 : 0)) << c.name;
            app.prompter().hide();
        }
    }
    Localization::setLanguage(QStringLiteral("he"));
}

// The opening covers only the first library window of the process, and under tests only when
// "CZOpeningCapture" holds a text.
TEST(OnboardingWiring, onlyTheFirstLibraryWindowOpensWithTheOpening) {
    TestSupport::clearSettings();
    AppTestServices fakes;
    AppModel app(std::make_shared<RecordingScriptStore>(), fakes.services());
    FakePowerState power;
    MainView::hasShownOpening = false;
    {
        MainView window(app.library(), *fakes.dialogs, power, fakes.clock);
        EXPECT_EQ(window.opening(), nullptr);
    }
    QSettings().setValue(QStringLiteral("CZOpeningCapture"), QStringLiteral("demo"));
    {
        MainView first(app.library(), *fakes.dialogs, power, fakes.clock);
        ASSERT_NE(first.opening(), nullptr);
        first.resize(900, 600);
        first.show();
        EXPECT_EQ(first.opening()->geometry(), first.rect());
        EXPECT_TRUE(MainView::hasShownOpening);
        // It goes once it has finished.
        fakes.clock->advance(5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(first.opening(), nullptr);
    }
    MainView second(app.library(), *fakes.dialogs, power, fakes.clock);
    EXPECT_EQ(second.opening(), nullptr);
    MainView::hasShownOpening = false;
}

}  // namespace
