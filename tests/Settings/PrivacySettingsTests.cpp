// The privacy pane: the sharing switch and whether it can work here, the legal links by
// language, the credits, and the check's result kept with the pane.

#include "Settings/InvisibilityResultView.h"
#include "Settings/PrivacySettings.h"
#include "Settings/IconLabel.h"
#include "Settings/VoiceSettingsPane.h"

#include "FakeCaptureExclusion.h"
#include "FakeScreenGrab.h"
#include "SettingsFakes.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

// Owns the fakes behind the privacy pane. The environment points into this object and its
// callbacks capture it, so the fixture must be declared before the pane and outlive it. The
// SettingsFakes member empties the user defaults as it is constructed, so a second fixture in the
// same test would wipe what the first pane stored.
struct PrivacyFixture {
    SettingsFakes fakes;
    FakeCaptureExclusion exclusion;
    FakeScreenGrab grab;
    QList<QUrl> opened;
    int creditsMade = 0;

    PrivacyFixture() { fakes.screens.list = {FakeScreenInfo::plain(1, 0, 1920, 1080)}; }

    SettingsEnvironment environment() {
        SettingsEnvironment e = fakes.environment();
        e.captureExclusion = &exclusion;
        e.screenGrab = &grab;
        e.clock = fakes.clock;
        e.siteURL = [](const QString& path, const QString& language) {
            return QUrl(QStringLiteral("https://example.test") + (language == QLatin1String("en") ? QStringLiteral("/en/") : QStringLiteral("/")) + path);
        };
        e.makeCredits = [this](QWidget* parent) {
            // Counts how often the pane asks for its credits. The label is given the pane's parent
            // widget, which then deletes it.
            ++creditsMade;
            return new QLabel(QStringLiteral("credits"), parent);
        };
        e.openURL = [this](const QUrl& url) { opened.append(url); };
        return e;
    }
};

}  // namespace

TEST(PrivacySettings, theSharingSwitchWritesItsKeyOnlyWhereWindowsCanBeKeptOutOfCapture) {
    PrivacyFixture f;
    {
        // The inner block destroys this pane before the next one is built, so the second pane can
        // learn the switch's state only from what was stored.
        PrivacySettings pane(f.environment());
        EXPECT_TRUE(pane.hideSwitch()->isEnabled());
        // isHidden() tells the widget's own hidden state, so it works here although the pane
        // itself is never shown.
        EXPECT_TRUE(pane.hideNote()->isHidden());
        EXPECT_FALSE(pane.hideSwitch()->isChecked());
        pane.hideSwitch()->click();
        EXPECT_TRUE(QSettings().value(PrivacySettings::kHideKey).toBool());
    }
    // As on X11 and Wayland: the switch cannot work, and says why instead of doing nothing.
    f.exclusion.supported = false;
    // Built after `supported` turned false and on the same fixture, so the true stored by the
    // click above is still there. The switch must show it checked while refusing clicks.
    PrivacySettings pane(f.environment());
    EXPECT_FALSE(pane.hideSwitch()->isEnabled());
    EXPECT_TRUE(pane.hideSwitch()->isChecked()) << "the stored value is shown as it is";
    EXPECT_FALSE(pane.hideNote()->isHidden());
    EXPECT_EQ(pane.hideNote()->text(), Localization::text(QStringLiteral("settings.hideMainWindow.unsupported")));
}

TEST(PrivacySettings, legalLinksCarryTheEnglishFolderOnlyForEnglish) {
    PrivacyFixture f;
    PrivacySettings pane(f.environment());
    struct Case { const char* language; const char* privacy; const char* terms; };
    const Case cases[] = {{"en", "https://example.test/en/privacy", "https://example.test/en/terms"},
                          {"he", "https://example.test/privacy", "https://example.test/terms"},
                          {"system", "https://example.test/privacy", "https://example.test/terms"}};
    for (const Case& c : cases) {
        // The language changes after the pane was built, so each link has to ask for the language
        // when it is clicked. An address made in the constructor would fail from the second
        // language on.
        QSettings().setValue(QStringLiteral("settings.language"), QString::fromLatin1(c.language));
        f.opened.clear();
        pane.privacyLink()->click();
        pane.termsLink()->click();
        // Comparing the whole list also proves that each click opened exactly one address, privacy
        // first and then terms.
        EXPECT_EQ(f.opened, (QList<QUrl>{QUrl(QString::fromLatin1(c.privacy)), QUrl(QString::fromLatin1(c.terms))})) << c.language;
    }
}

TEST(PrivacySettings, theCreditsStartCollapsed) {
    PrivacyFixture f;
    PrivacySettings pane(f.environment());
    // The credits are made once together with the pane, even though they start hidden; the button
    // then toggles their visibility.
    EXPECT_EQ(f.creditsMade, 1);
    EXPECT_TRUE(pane.credits()->isHidden());
    pane.creditsButton()->click();
    EXPECT_FALSE(pane.credits()->isHidden());
    pane.creditsButton()->click();
    EXPECT_TRUE(pane.credits()->isHidden());
}

TEST(PrivacySettings, theLastCheckResultShowsAgainWhenThePaneComesBack) {
    PrivacyFixture f;
    SettingsEnvironment environment = f.environment();
    // The voice pane is here just as another tab to go to, so it gets no voice input.
    environment.voice = nullptr;
    SettingsView view({PrivacySettings::tab(environment), VoiceSettingsPane::tab(environment)});
    view.setTab(PrivacySettings::kTag);
    auto* pane = qobject_cast<PrivacySettings*>(view.pane(PrivacySettings::kTag));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->check().result(), InvisibilityCheck::Result::idle());
    // The failure is set up before the click. The result is read after the fake clock has moved on
    // 0.4 seconds, as the check waits on that clock and would not finish by itself in a test.
    f.grab.grabError = QStringLiteral("no picture");
    pane->checkView()->runButton()->click();
    f.fakes.clock->advance(0.4);
    ASSERT_EQ(pane->check().result(), InvisibilityCheck::Result::error(QStringLiteral("no picture")));

    view.setTab(VoiceSettingsPane::kTag);
    view.setTab(PrivacySettings::kTag);
    // The same pointer means the view kept the pane instead of building a new one, and the check's
    // result lives with it. The two lines below then make sure the widgets still show that result.
    EXPECT_EQ(view.pane(PrivacySettings::kTag), pane);
    EXPECT_EQ(pane->checkView()->errorLabel()->text(), QStringLiteral("no picture"));
    EXPECT_EQ(pane->checkView()->runButton()->text(), Localization::text(QStringLiteral("invisibility.runAgain")));
}
