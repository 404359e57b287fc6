/*
 * Checks the general settings pane against fakes for the desktop's languages, the running
 * language, the process starter and the dialogs. The pane reads its environment and the stored
 * settings when it is built, so the tests fill both in first, then press its controls and look at
 * what was stored, started or counted. The language rules and the relaunch arguments are also
 * tested without a pane, as tables of cases.
 */
#include "Settings/AppLanguage.h"
#include "Settings/GeneralSettings.h"
#include "Settings/MeetingSettingsSection.h"
#include "Settings/Relaunch.h"

#include "SettingsFakes.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

TEST(AppLanguage, rawValuesMatchExactlyAndStoredTextsPickAnOption) {
    for (AppLanguage language : AppLanguages::allCases)
        EXPECT_EQ(AppLanguages::fromRawValue(AppLanguages::rawValue(language)), language);
    // Matching is strict: another case, a space at either end or the language's full name gives no
    // value.
    for (const char* other : {"HE", " en", "english", "", "system "})
        EXPECT_FALSE(AppLanguages::fromRawValue(QString::fromLatin1(other)).has_value()) << other;

    struct Case { const char* stored; AppLanguage shown; };
    // The picker always needs an option to show, so it is more lenient than fromRawValue(): "fr"
    // has no raw value but is shown as Hebrew.
    const Case cases[] = {{"system", AppLanguage::system}, {"en", AppLanguage::english}, {"he", AppLanguage::hebrew},
                          {"fr", AppLanguage::hebrew},     {"", AppLanguage::hebrew}};
    for (const Case& c : cases) EXPECT_EQ(AppLanguages::pickerValue(QString::fromLatin1(c.stored)), c.shown) << c.stored;
}

// The relaunch row shows exactly when a relaunch would bring the interface up in another
// language than the one it runs in.
TEST(GeneralSettings, theRelaunchRowShowsWhenTheChoiceDiffersFromTheRunningLanguage) {
    struct Case {
        const char* stored;  // "settings.language"; empty: nothing stored
        QStringList desktop;
        const char* running;
        bool row;
    };
    const QStringList hebrewDesktop{QStringLiteral("he-IL"), QStringLiteral("he")};
    const QStringList englishDesktop{QStringLiteral("en-US"), QStringLiteral("en")};
    // The desktop's list matters only for "system". With fr-FR before en-GB the first is passed
    // over and English is chosen, so a copy running in English needs no relaunch; with fr-FR alone
    // the choice is Hebrew.
    const Case cases[] = {
        {"", hebrewDesktop, "he", false},
        {"he", hebrewDesktop, "he", false},
        {"en", hebrewDesktop, "he", true},
        {"system", hebrewDesktop, "he", false},
        {"system", englishDesktop, "he", true},
        {"he", englishDesktop, "en", true},
        {"en", englishDesktop, "en", false},
        {"system", englishDesktop, "en", false},
        {"system", hebrewDesktop, "en", true},
        // Start-up takes the first Hebrew or English entry, and Hebrew when there is none.
        {"system", {QStringLiteral("fr-FR"), QStringLiteral("en-GB")}, "en", false},
        {"system", {QStringLiteral("fr-FR")}, "he", false},
        {"system", {}, "he", false},
        {"fr", englishDesktop, "en", true},  // an unknown stored text counts as Hebrew
    };
    for (const Case& c : cases) {
        SettingsFakes fakes;
        // An empty text leaves the key unset instead of storing an empty value, which would be a
        // different case.
        if (*c.stored) QSettings().setValue(GeneralSettings::kLanguageKey, QString::fromLatin1(c.stored));
        fakes.desktopLanguages = c.desktop;
        fakes.runningLanguage = QString::fromLatin1(c.running);
        GeneralSettings pane(fakes.environment());
        // isHidden() is asked because the pane is never shown, and isVisible() would then be false
        // whatever the row's state.
        EXPECT_EQ(!pane.relaunchRow()->isHidden(), c.row) << c.stored << " on " << c.desktop.join(',').toStdString() << " running " << c.running;
    }
}

TEST(GeneralSettings, pickingALanguageStoresItAppliesItAndUpdatesTheRelaunchRow) {
    SettingsFakes fakes;  // a Hebrew desktop, running in Hebrew, nothing stored
    GeneralSettings pane(fakes.environment());
    EXPECT_EQ(pane.language(), AppLanguage::hebrew);
    // The picker's entries carry the raw value as data, so the test can find them whatever their
    // visible names are.
    EXPECT_EQ(pane.languagePicker()->currentData().toString(), QStringLiteral("he"));
    EXPECT_FALSE(QSettings().contains(GeneralSettings::kLanguageKey)) << "showing the pane writes nothing";
    EXPECT_EQ(fakes.languageApplications, 0);

    choose(pane.languagePicker(), QStringLiteral("en"));
    EXPECT_EQ(QSettings().value(GeneralSettings::kLanguageKey).toString(), QStringLiteral("en"));
    EXPECT_EQ(fakes.languageApplications, 1);
    EXPECT_FALSE(pane.relaunchRow()->isHidden());

    choose(pane.languagePicker(), QStringLiteral("en"));
    EXPECT_EQ(fakes.languageApplications, 1) << "the same choice again changes nothing";

    // "system" resolves to Hebrew on this desktop, which is the running language. The setting has
    // changed and is applied, but a relaunch would bring nothing new.
    choose(pane.languagePicker(), QStringLiteral("system"));
    EXPECT_EQ(QSettings().value(GeneralSettings::kLanguageKey).toString(), QStringLiteral("system"));
    EXPECT_EQ(fakes.languageApplications, 2);
    EXPECT_TRUE(pane.relaunchRow()->isHidden()) << "the desktop speaks Hebrew, as the interface does";

    // The two languages are named in their own script, whatever the interface speaks.
    EXPECT_EQ(pane.languagePicker()->itemText(pane.languagePicker()->findData(QStringLiteral("he"))), QStringLiteral("עברית"));
    EXPECT_EQ(pane.languagePicker()->itemText(pane.languagePicker()->findData(QStringLiteral("en"))), QStringLiteral("English"));
}

// Quitting first would leave the user with no program at all if the new copy failed to start. The
// failing case therefore expects no quit and one alert.
TEST(GeneralSettings, relaunchStartsTheNewCopyFirstAndQuitsOnlyOnceItRuns) {
    struct Case { bool starts; int quits; int alerts; };
    for (const Case c : {Case{true, 1, 0}, Case{false, 0, 1}}) {
        SettingsFakes fakes;
        fakes.starter.succeeds = c.starts;
        // Starts at -1 so that "the starter was never called" differs from "called while no quit
        // had been asked for", which is 0.
        int quitsWhenStarted = -1;
        fakes.starter.onStart = [&](const FakeProcessStarter::Start&) { quitsWhenStarted = fakes.quits; };
        // English stored while the interface runs in Hebrew is what brings up the row whose button
        // is pressed.
        QSettings().setValue(GeneralSettings::kLanguageKey, QStringLiteral("en"));
        GeneralSettings pane(fakes.environment());
        ASSERT_FALSE(pane.relaunchRow()->isHidden());

        pane.relaunchButton()->click();
        ASSERT_EQ(fakes.starter.starts.size(), 1);
        EXPECT_EQ(fakes.starter.starts[0].program, QStringLiteral("/opt/cadenzo/Cadenzo"));
        // The new copy learns whom to wait for.
        EXPECT_EQ(Relaunch::previousCopy(QStringList{QStringLiteral("Cadenzo")} + fakes.starter.starts[0].arguments), 4242);
        EXPECT_EQ(fakes.quits, c.quits) << c.starts;
        ASSERT_EQ(fakes.dialogs.alerts.size(), c.alerts) << c.starts;
        if (c.starts) {
            EXPECT_EQ(quitsWhenStarted, 0) << "this copy quit before the new one had started";
            EXPECT_FALSE(pane.relaunchButton()->isEnabled()) << "a second press would start a third copy";
        } else {
            EXPECT_EQ(fakes.dialogs.alerts[0].title, Localization::text(QStringLiteral("settings.language.relaunchFailed")));
            EXPECT_TRUE(fakes.dialogs.alerts[0].informativeText.contains(fakes.starter.failure));
            EXPECT_TRUE(pane.relaunchButton()->isEnabled()) << "this copy keeps running and may try again";
        }
    }
}

TEST(Relaunch, theHandedOverProcessIdIsReadOnlyFromAPositiveNumberAfterTheOption) {
    struct Case { QStringList arguments; std::optional<qint64> pid; };
    // Zero and negative numbers are no process to wait for, and "12ab" is refused as a whole
    // instead of being read as 12.
    const Case cases[] = {
        {{"Cadenzo", "--after-copy", "1234"}, 1234},
        {{"Cadenzo"}, std::nullopt},
        {{"Cadenzo", "--after-copy"}, std::nullopt},
        {{"Cadenzo", "--after-copy", "0"}, std::nullopt},
        {{"Cadenzo", "--after-copy", "-5"}, std::nullopt},
        {{"Cadenzo", "--after-copy", "12ab"}, std::nullopt},
        {{"--after-copy", "77"}, std::nullopt},  // the program's own name is not an option
    };
    for (const Case& c : cases) EXPECT_EQ(Relaunch::previousCopy(c.arguments), c.pid) << c.arguments.join(' ').toStdString();
    // What one copy writes the next must read: the two functions have to agree on the option and
    // its place.
    EXPECT_EQ(Relaunch::previousCopy(QStringList{QStringLiteral("Cadenzo")} + Relaunch::arguments(99)), 99);
}

TEST(GeneralSettings, theOpenAtLoginSwitchShowsTheWishAndWritesThroughItsSetter) {
    for (const bool stored : {true, false}) {
        SettingsFakes fakes;
        fakes.openAtLogin = stored;
        GeneralSettings pane(fakes.environment());
        EXPECT_EQ(pane.openAtLoginSwitch()->isChecked(), stored);
        // Showing the stored wish must not write it back; only the click may, once and with the
        // opposite value.
        EXPECT_TRUE(fakes.openAtLoginWrites.isEmpty());
        pane.openAtLoginSwitch()->click();
        EXPECT_EQ(fakes.openAtLoginWrites, QList<bool>{!stored});
    }
}

// Both places are optional. Without the callback there is no onboarding button at all, not a
// disabled one, so code that uses onboardingButton() has to expect null.
TEST(GeneralSettings, theSyncSectionAndTheOnboardingButtonTakeTheirPlacesOnceTheApplicationOffersThem) {
    SettingsFakes fakes;
    {
        GeneralSettings pane(fakes.environment());
        EXPECT_EQ(pane.onboardingButton(), nullptr);
    }
    SettingsEnvironment environment = fakes.environment();
    int onboardings = 0;
    environment.showOnboarding = [&] { ++onboardings; };
    QWidget* sync = nullptr;
    // The pane passes the parent that will own the section; the test keeps only a plain pointer to
    // find it again.
    environment.makeSyncSection = [&](QWidget* parent) { return sync = new QLabel(QStringLiteral("sync"), parent); };
    GeneralSettings pane(environment);
    pane.resize(SettingsView::kWidth, 800);
    // Shown so that the layout runs; before that the positions compared below would mean nothing.
    pane.show();
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(pane.onboardingButton(), nullptr);
    // The widgets may sit in different parents, so their tops are compared in the pane's own
    // coordinates.
    const auto top = [&](QWidget* widget) { return widget->mapTo(&pane, QPoint()).y(); };
    EXPECT_LT(top(pane.meetingSection()), top(sync));
    EXPECT_LT(top(sync), top(pane.onboardingButton()));
    pane.onboardingButton()->click();
    EXPECT_EQ(onboardings, 1);
}
