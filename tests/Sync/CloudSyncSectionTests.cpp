// The sync section of the general settings pane.
#include "Sync/CloudSyncSection.h"

#include "FakeClock.h"
#include "MemorySecretStore.h"
#include "MemorySyncBackend.h"
#include "QtPrinting.h"

#include "Platform/Localization.h"
#include "Scripts/MemoryScriptStore.h"
#include "Settings/SettingsForm.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = CloudSync::Status::Kind;

// Asks for the explicit hidden flag, not isVisible(), which is false for every child until its
// window is on screen. Most of these tests never show the section, so isVisible() would report
// each row as missing.
bool shown(const QWidget* row) { return !row->isHidden(); }

// A sync over an in-memory script store, keyring and backend, with one fake clock for both the
// library and the sync. Member order matters: the library's initializer uses the clock above it,
// and the sync, declared last, is destroyed first, while the library it was built on still exists.
// A section built on the fixture has to be declared after it for the same reason.
struct SectionFixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemorySyncBackend> backend = std::make_shared<MemorySyncBackend>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    LibraryModel library{std::make_shared<MemoryScriptStore>(), clock};
    std::unique_ptr<CloudSync> sync;

    // With build false the services report a build that has no sync. The constructor does not
    // start the sync, so a test can set up the backend and build the section first, then call
    // start() or click the switch.
    explicit SectionFixture(bool build = true) {
        CloudSyncServices services;
        services.clock = clock;
        services.secrets = secrets;
        services.backend = backend;
        services.buildEnabled = build;
        services.log = [](const QString&) {};
        sync = std::make_unique<CloudSync>(library, TestSupport::freshFolder(QStringLiteral("section")) + QStringLiteral("/Sync"), services);
    }
    // Runs what is already queued, in three passes so that work queued during one pass gets its
    // turn in the next. It neither waits for real time nor advances the fake clock.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

// On an American English desktop.
class CloudSyncSectionTest : public ::testing::Test {
protected:
    // Runs before the test body builds its fixture, so no switch setting or account left by an
    // earlier test is picked up. The expected texts are English and the times follow the default
    // locale, so both are fixed here.
    void SetUp() override {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale and the language belong to the whole process. They are put back here, not
    // at the end of a test body, so that it also happens when an ASSERT leaves the test early.
    void TearDown() override {
        QLocale::setDefault(m_desktop);
        Localization::setLanguage(QStringLiteral("he"));
    }

private:
    // A default-constructed QLocale copies the default locale of that moment. The test object is
    // constructed before SetUp() runs, so this holds the locale from before the change.
    QLocale m_desktop;
};

}  // namespace

TEST_F(CloudSyncSectionTest, aBuildWithoutSyncShowsItsNoteAndALockedSwitchWhoseRefreshStaysOff) {
    // The setting is on although the build has no sync, so the switch must show as checked yet
    // locked, and the status row is there to be tested.
    QSettings().setValue(CloudSync::kEnabledKey, true);
    SectionFixture fixture(false);
    CloudSyncSection section(*fixture.sync);
    EXPECT_EQ(section.section()->header()->text(), QStringLiteral("WebDAV"));
    EXPECT_EQ(section.section()->footer()->text(), Localization::text(QStringLiteral("sync.footer")));
    ASSERT_NE(section.noteRow(), nullptr);
    QStringList noteTexts;
    for (const QLabel* label : section.noteRow()->findChildren<QLabel*>()) noteTexts.append(label->text());
    EXPECT_TRUE(noteTexts.contains(Localization::text(QStringLiteral("sync.notInThisBuild"))));
    EXPECT_TRUE(section.toggle()->isChecked());
    EXPECT_FALSE(section.toggle()->isEnabled());
    EXPECT_TRUE(shown(section.statusRow()));
    EXPECT_EQ(section.statusLabel()->text(), QStringLiteral("Sync is off"));
    EXPECT_EQ(section.shownSymbol(), QStringLiteral("icloud.slash"));
    // An ASSERT, because click() does nothing on a disabled button: the checks after it would then
    // pass without having tried a refresh.
    ASSERT_TRUE(section.statusButton()->isEnabled());
    section.statusButton()->click();
    fixture.settle();
    EXPECT_EQ(fixture.sync->status().kind, Kind::off);
    // The status alone could be off after a failed attempt; the empty request list shows that the
    // backend was not contacted at all.
    EXPECT_TRUE(fixture.backend->requests.isEmpty());

    // The counterpart, with the setting still on: only the build flag differs, so the missing note
    // and the unlocked switch come from that flag.
    SectionFixture withSync;
    CloudSyncSection syncing(*withSync.sync);
    EXPECT_EQ(syncing.noteRow(), nullptr);
    EXPECT_TRUE(syncing.toggle()->isEnabled());
}

TEST_F(CloudSyncSectionTest, theSwitchShowsTheRowsAtOnceAndTurnsSyncOnAndOff) {
    SectionFixture fixture;
    CloudSyncSection section(*fixture.sync);
    EXPECT_FALSE(section.toggle()->isChecked());
    EXPECT_FALSE(shown(section.statusRow()));
    for (QWidget* row : section.accountRows()) EXPECT_FALSE(shown(row));

    // Held before the click, because the click starts the account check. The answer stays out
    // until it is released, which keeps the "Checking" state in place for the checks below.
    fixture.backend->holdAccountStatus();
    section.toggle()->click();
    // No events are processed between the click and these checks, so the setting, the rows and the
    // status text must all have changed within the click itself.
    EXPECT_TRUE(QSettings().value(CloudSync::kEnabledKey).toBool());
    EXPECT_TRUE(shown(section.statusRow()));
    for (QWidget* row : section.accountRows()) EXPECT_TRUE(shown(row));
    EXPECT_EQ(section.statusLabel()->text(), QStringLiteral("Checking the account…"));
    EXPECT_FALSE(section.statusButton()->isEnabled());
    fixture.backend->releaseAccountStatus();
    fixture.settle();
    EXPECT_EQ(fixture.sync->status().kind, Kind::upToDate);
    EXPECT_EQ(section.shownSymbol(), QStringLiteral("checkmark.icloud"));

    // Again without settle(): switching off must store the setting, hide the row and drop the
    // engine before the click returns.
    section.toggle()->click();
    EXPECT_FALSE(QSettings().value(CloudSync::kEnabledKey).toBool());
    EXPECT_FALSE(shown(section.statusRow()));
    EXPECT_EQ(fixture.sync->status().kind, Kind::off);
    EXPECT_FALSE(fixture.sync->hasEngine());

    // The switch keeps its own copy: a change of the setting elsewhere does not reach it.
    QSettings().setValue(CloudSync::kEnabledKey, true);
    EXPECT_FALSE(section.toggle()->isChecked());
}

TEST_F(CloudSyncSectionTest, eachStatusHasItsSymbolTextAndButton) {
    // Given in UTC but expected in local time, so the test holds in any time zone. Where local
    // time is UTC, the short English form of 14:05:30 is 2:05 PM, without the seconds.
    const QDateTime at(QDate(2026, 1, 15), QTime(14, 5, 30), Qt::UTC);
    struct Case {
        CloudSync::Status status;
        const char* symbol;
        QString text;
    };
    const Case cases[] = {
        {CloudSync::Status::upToDate(at), "checkmark.icloud",
         QStringLiteral("Up to date at ") + QLocale(QLocale::English).toString(at.toLocalTime().time(), QLocale::ShortFormat)},
        {CloudSync::Status::failed(QStringLiteral("boom")), "exclamationmark.icloud", QStringLiteral("Sync failed: boom")},
        {CloudSync::Status::of(Kind::off), "icloud.slash", QStringLiteral("Sync is off")},
        {CloudSync::Status::of(Kind::checking), "arrow.triangle.2.circlepath.icloud", QStringLiteral("Checking the account…")},
        {CloudSync::Status::of(Kind::syncing), "arrow.triangle.2.circlepath.icloud", QStringLiteral("Syncing…")},
        {CloudSync::Status::of(Kind::noAccount), "person.crop.circle.badge.exclamationmark",
         Localization::text(QStringLiteral("sync.status.noAccount"))},
        {CloudSync::Status::of(Kind::restricted), "person.crop.circle.badge.exclamationmark",
         QStringLiteral("The server does not let this account use the folder.")},
        {CloudSync::Status::of(Kind::confirming), "exclamationmark.icloud",
         QStringLiteral("Scripts are missing from the server. Cadenzo keeps them here and looks again in a minute before it "
                        "removes any.")},
        {CloudSync::Status::of(Kind::waiting), "arrow.triangle.2.circlepath.icloud", QStringLiteral("Changes made here wait to be sent…")},
    };
    // Symbol and text are computed from the status alone, so these cases need no section and no
    // running sync.
    for (const Case& c : cases) {
        EXPECT_EQ(CloudSyncSection::statusSymbol(c.status), QString::fromLatin1(c.symbol));
        EXPECT_EQ(CloudSyncSection::statusText(c.status), c.text);
    }
    EXPECT_FALSE(cases[0].text.contains(QStringLiteral("2026"))) << "the time without the date";

    QSettings().setValue(CloudSync::kEnabledKey, true);
    SectionFixture fixture;
    CloudSyncSection section(*fixture.sync);
    // The row follows the status as it changes.
    fixture.backend->status = SyncBackend::noAccount;
    // The section was built before the start, so it can only show the missing account by following
    // the change of status.
    fixture.sync->start();
    fixture.settle();
    EXPECT_EQ(section.statusButton()->text(), QStringLiteral("Account…"));
    EXPECT_TRUE(section.statusButton()->isEnabled());
    EXPECT_EQ(section.shownSymbol(), QStringLiteral("person.crop.circle.badge.exclamationmark"));
    // The event is handed over directly, which brings on the syncing state without a real send.
    // The button must change from the enabled "Account…" to a disabled "Sync Now" within this
    // call, as no events are processed before the checks.
    fixture.sync->handle(SyncEvent::WillSendChanges{});
    EXPECT_EQ(section.statusButton()->text(), QStringLiteral("Sync Now"));
    EXPECT_FALSE(section.statusButton()->isEnabled());
    EXPECT_EQ(section.statusLabel()->text(), QStringLiteral("Syncing…"));
}

// The time in "Up to date at …" is written as the interface language writes times, in the
// desktop's form where the desktop speaks that language: a Hebrew interface on an English
// desktop shows no AM or PM.
TEST_F(CloudSyncSectionTest, theUpToDateTimeIsWrittenInTheInterfaceLanguage) {
    // An early hour tells the forms apart. Where local time is UTC, it reads 1:11 AM in American
    // English, 1:11 in Hebrew and 01:11 in British English.
    const QDateTime at(QDate(2026, 1, 15), QTime(1, 11), Qt::UTC);
    const QTime time = at.toLocalTime().time();
    struct Case {
        QLocale desktop;
        const char* language;
        QLocale writes;
    };
    // In the first two cases the desktop speaks another language, so the interface language's own
    // default form is expected. In the third both are English, so the desktop's British form wins
    // over the American default.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "he", QLocale(QLocale::Hebrew)},
        {QLocale(QLocale::Hebrew, QLocale::Israel), "en", QLocale(QLocale::English)},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en", QLocale(QLocale::English, QLocale::UnitedKingdom)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desktop.name().toStdString() << " desktop, " << c.language);
        QLocale::setDefault(c.desktop);
        Localization::setLanguage(QString::fromLatin1(c.language));
        const QString shown = CloudSyncSection::statusText(CloudSync::Status::upToDate(at));
        // Only the ending is compared, because the words before the time are translated. An
        // American time would still fail the Hebrew case, as it ends in AM or PM.
        EXPECT_TRUE(shown.endsWith(c.writes.toString(time, QLocale::ShortFormat))) << shown.toStdString();
    }
}

TEST_F(CloudSyncSectionTest, signingInKeepsThePasswordInTheKeyringOnlyAndTheAccountButtonLeadsThere) {
    QSettings().setValue(CloudSync::kEnabledKey, true);
    SectionFixture fixture;
    fixture.backend->status = SyncBackend::noAccount;
    CloudSyncSection section(*fixture.sync);
    section.show();
    // hasFocus() is true only in the active window, so the focus check below means something only
    // once the window is active.
    QApplication::setActiveWindow(&section);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&section, 60000));  // as long as a loaded machine may take
    fixture.sync->start();
    fixture.settle();
    // Without an account this button does not refresh; it moves the focus to the first field to
    // fill in.
    section.statusButton()->click();
    EXPECT_TRUE(section.serverField()->hasFocus());

    // Only https may carry the password off this computer.
    section.serverField()->setText(QStringLiteral("http://nas.example/dav"));
    section.userField()->setText(QStringLiteral("ana"));
    section.passwordField()->setText(QStringLiteral("s3cret"));
    section.signInButton()->click();
    EXPECT_EQ(section.accountMessage()->text(), Localization::text(QStringLiteral("sync.account.needsHttps")));
    // A refused address must leave no trace: neither the password in the keyring nor the server in
    // the settings.
    EXPECT_TRUE(fixture.secrets->records.empty());
    EXPECT_FALSE(QSettings().contains(SyncAccountStore::kServerKey));

    // The start above has already asked for the account status. Clearing the list makes sure that
    // the "status" found later comes from signing in.
    fixture.backend->requests.clear();
    // Only the address is corrected. User and password are not typed again, so the refused attempt
    // must have left both fields filled for this one to succeed.
    section.serverField()->setText(QStringLiteral("https://nas.example/dav"));
    section.signInButton()->click();
    EXPECT_EQ(section.accountMessage()->text(), QStringLiteral("The account is saved."));
    EXPECT_TRUE(section.passwordField()->text().isEmpty());
    EXPECT_EQ(section.passwordField()->placeholderText(), QStringLiteral("Stored in the keyring"));
    ASSERT_EQ(fixture.secrets->records.size(), 1u);
    EXPECT_EQ(fixture.secrets->records[0].service, SyncAccountStore::kSecretService);
    EXPECT_EQ(fixture.secrets->records[0].account, QStringLiteral("ana at https://nas.example/dav/"));
    EXPECT_EQ(fixture.secrets->records[0].secret, QByteArray("s3cret"));
    EXPECT_EQ(QSettings().value(SyncAccountStore::kServerKey).toString(), QStringLiteral("https://nas.example/dav"));
    EXPECT_EQ(QSettings().value(SyncAccountStore::kUserKey).toString(), QStringLiteral("ana"));
    // Goes through all stored settings, so the password would be found under an unexpected key
    // too.
    for (const QString& key : QSettings().allKeys())
        EXPECT_FALSE(QSettings().value(key).toString().contains(QStringLiteral("s3cret"))) << key.toStdString();
    fixture.settle();
    EXPECT_TRUE(fixture.backend->requests.contains(QStringLiteral("status")));  // signing in connects

    // Another account takes the place of the first, whose password goes.
    section.serverField()->setText(QStringLiteral("https://other.example/dav/"));
    section.passwordField()->setText(QStringLiteral("other"));
    section.signInButton()->click();
    // The entry's name contains the server, so the new account does not simply overwrite the old
    // entry. A count of one shows that the old entry was removed and not left beside the new one.
    ASSERT_EQ(fixture.secrets->records.size(), 1u);
    EXPECT_EQ(fixture.secrets->records[0].account, QStringLiteral("ana at https://other.example/dav/"));
    // A locked keyring keeps the old account.
    fixture.secrets->refuseStores = true;
    section.serverField()->setText(QStringLiteral("https://third.example/"));
    section.passwordField()->setText(QStringLiteral("third"));
    section.signInButton()->click();
    EXPECT_TRUE(section.accountMessage()->text().contains(QStringLiteral("The keyring is locked.")));
    // The account settings must not move to the third server when its password could not be
    // stored, or they would name an account without a password.
    EXPECT_EQ(fixture.sync->accounts().account().server, QStringLiteral("https://other.example/dav/"));
    // Empty fields sign out.
    fixture.secrets->refuseStores = false;
    section.serverField()->clear();
    section.userField()->clear();
    section.passwordField()->clear();
    // The same button signs out when the fields are empty, and both halves of the account have to
    // go: the keyring entry and the stored server and user.
    section.signInButton()->click();
    EXPECT_TRUE(fixture.secrets->records.empty());
    EXPECT_FALSE(fixture.sync->accounts().account().isSetUp());
}
