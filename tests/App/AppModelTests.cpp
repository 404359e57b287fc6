/*
 * Runs an AppModel on a recording store and fake services and checks the library side of it: the
 * selection after loading, the practice script, the choice of script for a meeting, and importing
 * and exporting files. Scripts and settings have to be in place before makeModel, because the
 * model loads its library while it is being built. File choices and alerts pass through the shared
 * FakeDialogs, where an unset choice stands for a cancelled panel. Imports read on another thread
 * and report back on the main one, so tests wait for importFinished before looking at the library.
 */
#include "App/AppModel.h"
#include "App/LibrarySidebar.h"
#include "App/MainView.h"
#include "Scripts/ScriptPin.h"
#include "AppTestServices.h"
#include "FakePowerState.h"
#include "RecordingScriptStore.h"

#include "Platform/Localization.h"
#include "Platform/ScriptedAudioBackend.h"
#include "FileLimits.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// The fake clock starts at this moment, so timestamps and pin bounds can be compared exactly
// instead of within a tolerance.
const QDateTime kWallStart(QDate(2026, 1, 15), QTime(9, 30), Qt::UTC);
// How long a test waits for an import it started, and a reading for the test's go-ahead; each
// goes on as soon as what it waits for has happened.
constexpr int kImportWaitMs = 60'000;
// Shorter than the import wait on purpose: a reading that waits in vain gives up after 10 s, well
// inside the 60 s, and the test then fails on what that reading reported. Even three such readings
// in a row take 30 s.
constexpr int kGoAheadWaitMs = 10'000;

// A failed write is recorded without ending the test, and the path is returned either way. The
// file is closed when the function returns, so its bytes are on disk before an import opens it.
// The folder must already exist.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) ADD_FAILURE() << "could not write " << name.toStdString();
    return path;
}

// Age is given in minutes before kWallStart: 60 gives 08:30 on the same day. Both stamps are
// equal, as on a script that has not been edited since it was made. The int in second place keeps
// this apart from the makeScript of AppTestServices.h, which takes the body there.
Script makeScript(const QString& title, int minutesAgo, const QString& body = QStringLiteral("line")) {
    Script script;
    script.id = QUuid::createUuid();
    script.title = title;
    script.body = body;
    script.createdAt = kWallStart.addSecs(-60 * minutesAgo);
    script.updatedAt = script.createdAt;
    return script;
}

struct AppModelFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    // The clock has to be swapped before services() is called, since that hands the pointer on to
    // the model. A model made from here therefore stamps new scripts with kWallStart.
    AppTestServices fakes = [] {
        AppTestServices fakes;
        fakes.clock = std::make_shared<FakeClock>(1000.0, kWallStart);
        return fakes;
    }();
    // These two share the pointers held by fakes and so must stay declared after it; members are
    // initialised in the order of declaration.
    std::shared_ptr<FakeClock> clock = fakes.clock;
    std::shared_ptr<FakeDialogs> dialogs = fakes.dialogs;

    // A pin or last shown script left by an earlier test would change the meeting choice, and a
    // leftover language would change the practice text.
    void SetUp() override {
        clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
    }
    // The language is shared by the whole process and some tests switch it to Hebrew. Resetting it
    // here also covers a test that an ASSERT ended early.
    void TearDown() override { Localization::setLanguage(QStringLiteral("en")); }

    // May be called again within a test: the new model reads the same store, so it sees whatever
    // the test put there in the meantime.
    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(store, fakes.services()); }
};

}  // namespace

// The older script comes first in the store, so choosing the newer one cannot come from the stored
// order. The empty list of saves shows that loading and selecting write nothing back.
TEST_F(AppModelFixture, selectsTheFirstScriptOfTheLoadedLibraryAndNothingWhenEmpty) {
    {
        auto app = makeModel();
        EXPECT_FALSE(app->library().selection().has_value());
    }
    const Script older = makeScript(QStringLiteral("older"), 60);
    const Script newer = makeScript(QStringLiteral("newer"), 5);
    store->stored = {older, newer};
    auto app = makeModel();
    EXPECT_EQ(app->library().selection(), newer.id);
    EXPECT_TRUE(store->saves.isEmpty());
}

TEST_F(AppModelFixture, practiceScriptIsAddedSelectedAndSavedOnlyIntoAnEmptyLibrary) {
    // Has to come before the practice script is made, because its title, body and direction are
    // taken from the interface language at that moment.
    Localization::setLanguage(QStringLiteral("he"));
    auto app = makeModel();
    app->addSampleScriptIfEmpty();
    ASSERT_EQ(app->library().scripts().size(), 1);
    const Script sample = app->library().scripts().first();
    EXPECT_EQ(app->library().selection(), sample.id);
    EXPECT_EQ(sample.direction, TextDirection::rtl);
    EXPECT_EQ(sample.createdAt, kWallStart);
    EXPECT_EQ(sample.updatedAt, kWallStart);
    EXPECT_TRUE(sample.aliases.isEmpty());
    EXPECT_EQ(sample.title, Localization::text(QStringLiteral("sample.practice.title")));
    ASSERT_EQ(store->saves.size(), 1);
    EXPECT_EQ(store->saves.first(), sample);

    // The Hebrew practice text: four lines, 34 words, 191 characters, 323 bytes, 8 Latin letters.
    const QString body = sample.body;
    // Three line breaks make four lines, so the text must not end in a line break.
    EXPECT_EQ(body.count(QLatin1Char('\n')), 3);
    EXPECT_EQ(body.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size(), 34);
    EXPECT_EQ(body.size(), 191);
    // A Hebrew letter takes two bytes in UTF-8 and an ASCII character one, which is why the 191
    // characters grow by 132 bytes. Text decoded with the wrong encoding would miss these counts.
    EXPECT_EQ(body.toUtf8().size(), 323);
    int latin = 0;
    for (QChar c : body) latin += (c.unicode() < 128 && c.isLetter()) ? 1 : 0;
    EXPECT_EQ(latin, 8);

    // The library now holds a script, so the second call must neither add nor save.
    app->addSampleScriptIfEmpty();
    EXPECT_EQ(app->library().scripts().size(), 1);
    EXPECT_EQ(store->saves.size(), 1);
}

// The language is the English set in SetUp; the direction follows it, as it does for Hebrew in the
// test above.
TEST_F(AppModelFixture, englishInterfaceGetsTheEnglishPracticeTextLeftToRight) {
    auto app = makeModel();
    app->addSampleScriptIfEmpty();
    ASSERT_EQ(app->library().scripts().size(), 1);
    const Script sample = app->library().scripts().first();
    EXPECT_EQ(sample.direction, TextDirection::ltr);
    EXPECT_TRUE(sample.body.startsWith(QStringLiteral("Welcome to Cadenzo")));
    EXPECT_EQ(sample.title, QStringLiteral("Practice script"));
}

// A store that refuses the save does not undo the addition: the script stays in memory and
// selected, and the failure is left in lastError for the interface to show.
TEST_F(AppModelFixture, practiceScriptStaysSelectedWhenItsSaveFails) {
    store->failSave = true;
    auto app = makeModel();
    app->addSampleScriptIfEmpty();
    ASSERT_EQ(app->library().scripts().size(), 1);
    EXPECT_EQ(app->library().selection(), app->library().scripts().first().id);
    EXPECT_TRUE(app->library().lastError().has_value());
}

// The practice script stays on this computer only while it is as the first launch made it, in
// whichever language it was made; any edit makes it the user's own.
TEST_F(AppModelFixture, onlyAnUntouchedPracticeScriptIsKeptFromSync) {
    Localization::setLanguage(QStringLiteral("he"));
    auto app = makeModel();
    app->addSampleScriptIfEmpty();
    const Script practice = app->library().scripts().first();
    Localization::setLanguage(QStringLiteral("en"));  // the interface changed since
    // Made in Hebrew and checked under English, so a comparison with the current language's text
    // alone would wrongly call it edited.
    EXPECT_TRUE(AppModel::isUntouchedPracticeScript(practice));

    struct Case {
        const char* name;
        std::function<void(Script&)> change;
    };
    // Each change is applied to a fresh copy, so a case differs from the practice script in one
    // respect. For "saved again" the text is identical and the two stamps are one second apart,
    // which is already enough to count as touched.
    const Case cases[] = {
        {"body edited", [](Script& s) { s.body += QStringLiteral(" more"); }},
        {"renamed", [](Script& s) { s.title = QStringLiteral("My talk"); }},
        {"saved again", [](Script& s) { s.updatedAt = s.updatedAt.addSecs(1); }},
        {"with an alias", [](Script& s) { s.aliases.append(ScriptAlias{QStringLiteral("AI"), QStringLiteral("ay eye")}); }},
    };
    for (const Case& c : cases) {
        Script changed = practice;
        c.change(changed);
        EXPECT_FALSE(AppModel::isUntouchedPracticeScript(changed)) << c.name;
    }
}

TEST_F(AppModelFixture, practiceScriptIsNotAddedWhenTheLibraryHoldsAScript) {
    store->stored = {makeScript(QStringLiteral("mine"), 1)};
    auto app = makeModel();
    app->addSampleScriptIfEmpty();
    EXPECT_EQ(app->library().scripts().size(), 1);
    EXPECT_TRUE(store->saves.isEmpty());
}

TEST_F(AppModelFixture, selectScriptOnlySelects) {
    const Script a = makeScript(QStringLiteral("a"), 1);
    const Script b = makeScript(QStringLiteral("b"), 2);
    store->stored = {a, b};
    auto app = makeModel();
    int changes = 0;
    // Connected after the model was built, so the selection made on loading is not counted. That
    // selection is a, the newer script; moving to b gives one signal and selecting b again gives
    // none.
    QObject::connect(&app->library(), &LibraryModel::selectionChanged, [&] { ++changes; });
    app->selectScript(b.id);
    app->selectScript(b.id);
    EXPECT_EQ(app->library().selection(), b.id);
    EXPECT_EQ(changes, 1);
}

// Works down a chain: a pin whose time is running and whose script exists, then the last shown
// script if it still exists, then the selection. Each case breaks one link and expects the next
// usable one.
TEST_F(AppModelFixture, meetingScriptChoicePrefersAnActivePinThenTheLastShownThenTheSelection) {
    const Script pinned = makeScript(QStringLiteral("pinned"), 3);
    const Script last = makeScript(QStringLiteral("last"), 2);
    const Script selected = makeScript(QStringLiteral("selected"), 1);
    const QUuid deleted = QUuid::createUuid();
    const QDateTime now = kWallStart;

    struct Case {
        const char* name;
        std::optional<ScriptPin> pin;
        QString lastShown;
        QUuid expected;
    };
    // A pin includes its start and excludes its end. With now at 09:30, a pin from 09:30 to 09:31
    // is active, while one from 09:29 to 09:30 is over and the last shown script wins.
    const QList<Case> cases = {
        {"active pin", ScriptPin{pinned.id, now.addSecs(-60), now.addSecs(60)}, last.id.toString(QUuid::WithoutBraces), pinned.id},
        {"pin starting now", ScriptPin{pinned.id, now, now.addSecs(60)}, QString(), pinned.id},
        {"pin ending now", ScriptPin{pinned.id, now.addSecs(-60), now}, last.id.toString(QUuid::WithoutBraces), last.id},
        {"pin not yet begun", ScriptPin{pinned.id, now.addSecs(1), now.addSecs(60)}, QString(), selected.id},
        {"pin for a deleted script", ScriptPin{deleted, now.addSecs(-60), now.addSecs(60)}, last.id.toString(QUuid::WithoutBraces), last.id},
        {"last shown deleted", std::nullopt, deleted.toString(QUuid::WithoutBraces), selected.id},
        {"last shown malformed", std::nullopt, QStringLiteral("not-a-uuid"), selected.id},
        {"nothing stored", std::nullopt, QString(), selected.id},
    };
    store->stored = {pinned, last, selected};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings outlive a pass of the loop, so without this the pin or last shown script of the
        // previous case would leak into the next.
        clearSettings();
        ScriptPin::save(c.pin);
        // An empty lastShown leaves the key out altogether instead of storing an empty text.
        if (!c.lastShown.isEmpty()) QSettings().setValue(QStringLiteral("prompter.lastShownScript"), c.lastShown);
        auto app = makeModel();
        // The prompter is hidden, so this changes the selection without touching the last shown
        // script stored above.
        app->selectScript(selected.id);
        EXPECT_EQ(app->meetingScriptChoice(), c.expected);
    }
}

TEST_F(AppModelFixture, meetingScriptChoiceIsNoneWithAnEmptyLibraryAndNothingStored) {
    auto app = makeModel();
    EXPECT_FALSE(app->meetingScriptChoice().has_value());
}

TEST_F(AppModelFixture, importAsksForTheImportableTypesAndListsFailuresInOneAlert) {
    const QString folder = freshFolder(QStringLiteral("import"));
    const QString good = writeFile(folder, QStringLiteral("talk.txt"), "Hello there");
    // The missing files stand on either side of the good one, so the test also shows that a
    // failure does not stop the files after it.
    const QString missing1 = folder + QStringLiteral("/gone.txt");
    const QString missing2 = folder + QStringLiteral("/gone.md");

    auto app = makeModel();
    QSignalSpy finished(&app->library(), &LibraryModel::importFinished);
    // No files have been set on the dialogs yet, so the panel returns nothing and no import
    // starts, which is why importFinished must not have been sent.
    app->importScripts();  // cancelled
    EXPECT_EQ(dialogs->askedExtensions,
              (QStringList{"txt", "md", "markdown", "rtf", "docx", "pdf", "pptx"}));
    EXPECT_TRUE(finished.isEmpty());

    dialogs->filesToOpen = {missing1, good, missing2};
    app->importScripts();
    EXPECT_TRUE(app->library().scripts().isEmpty());  // read off the main thread, added on it
    ASSERT_TRUE(finished.wait(kImportWaitMs));
    ASSERT_EQ(app->library().scripts().size(), 1);
    EXPECT_EQ(app->library().scripts().first().body, QStringLiteral("Hello there"));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().title, Localization::text(QStringLiteral("import.failed.title")));
    // The alert holds one line per failed file, in the order the files were given, each beginning
    // with the file's name.
    const QStringList lines = dialogs->alerts.first().informativeText.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("gone.txt")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("gone.md")));

    // Goes around the file panel. Nothing fails this time, so the count of alerts stays at 1.
    app->importFiles({good});
    ASSERT_TRUE(finished.wait(kImportWaitMs));
    EXPECT_EQ(dialogs->alerts.size(), 1);
}

// A plain-text file near the size limit, in UTF-16 without a byte-order mark (the reading
// weighed against the detected one), is read while the main thread goes on handling events.
TEST_F(AppModelFixture, theEventLoopKeepsTurningWhileALargeFileIsImported) {
    QByteArray utf16;
    // 45 UTF-16 units with the line break, so 90 bytes. The loop passes 15 MiB (15,728,640 bytes)
    // after 174,763 copies, at 15,728,670 bytes.
    const QString line = QString::fromUtf8("שלום לכולם, today we launch the new product.\n");
    while (utf16.size() < 15 * 1024 * 1024) utf16 += QByteArray(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    const QString path = writeFile(freshFolder(QStringLiteral("largeImport")), QStringLiteral("long.txt"), utf16);

    auto app = makeModel();
    // The reading is done only once the main thread has handled an event while it ran. A
    // reading on the main thread would wait here in vain, and take its title from that.
    std::atomic<bool> reading = false;
    // Keeps the permits released while the file was being read, so a tick counts even if the
    // reader was not yet waiting for it.
    QSemaphore turnedWhileReading;
    // Wraps the real importer and runs on the reading thread, while the ticker below runs on the
    // main thread; the flag they share is atomic for that reason.
    app->library().importer = [&](const QString& filePath) {
        reading = true;
        ScriptImporter::Imported imported = ScriptImporter::import(filePath);
        // Changing the title turns a blocked event loop into a failed title check below rather
        // than a test that hangs.
        if (!turnedWhileReading.tryAcquire(1, kGoAheadWaitMs)) imported.title = QStringLiteral("read with the event loop standing");
        reading = false;
        return imported;
    };
    int ticksWhileReading = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!reading) return;
        ++ticksWhileReading;
        turnedWhileReading.release();
    });
    // An interval of zero fires on each turn of the event loop, so ticks come as fast as the main
    // thread is free to handle them.
    ticker.start(0);
    QSignalSpy finished(&app->library(), &LibraryModel::importFinished);
    app->importFiles({path});
    ASSERT_TRUE(finished.wait(kImportWaitMs));
    EXPECT_GE(ticksWhileReading, 1);
    ASSERT_EQ(app->library().scripts().size(), 1);
    EXPECT_EQ(app->library().scripts().first().title, QStringLiteral("long"));
    // Shows that the text was really recognised as UTF-16; another reading of the bytes would not
    // begin with the Hebrew words.
    EXPECT_TRUE(app->library().scripts().first().body.startsWith(line.trimmed()));
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

// Files dropped on the library window are read after it has closed, and a second import
// asked for meanwhile waits its turn; each reports its own failures.
TEST_F(AppModelFixture, importsGoOnAfterTheWindowClosesAndOneWaitsForTheOther) {
    const QString folder = freshFolder(QStringLiteral("importWhileClosing"));
    const QString first = writeFile(folder, QStringLiteral("first.txt"), "First");
    const QString second = writeFile(folder, QStringLiteral("second.md"), "Second");
    auto app = makeModel();
    // Holds back each reading until the test has closed the window and asked for the second
    // import.
    QSemaphore proceed;
    app->library().importer = [&](const QString& filePath) {
        // Thrown on the reading thread, this makes the file count as failed, so the checks of
        // titles and alerts below would not hold.
        if (!proceed.tryAcquire(1, kGoAheadWaitMs)) throw std::runtime_error("read before the window closed");
        return ScriptImporter::import(filePath);
    };
    FakePowerState power;
    auto window = std::make_unique<MainView>(app->library(), *dialogs, power, clock);
    window->attachApp(*app, nullptr);
    ASSERT_TRUE(window->sidebar()->dropFiles({QUrl::fromLocalFile(first), QUrl::fromLocalFile(folder + QStringLiteral("/gone.txt"))}));
    window.reset();
    app->importFiles({second});
    // Made after both imports were asked for, yet it misses nothing: importFinished arrives
    // through the event loop, which has not turned since.
    QSignalSpy finished(&app->library(), &LibraryModel::importFinished);
    // One permit for each file read: first.txt, the missing gone.txt and second.md.
    proceed.release(3);
    while (finished.size() < 2) ASSERT_TRUE(finished.wait(kImportWaitMs));

    QStringList titles;
    for (const Script& script : app->library().scripts()) titles.append(script.title);
    // The import that finished last stands on top and is selected, so this order also shows that
    // the second one waited.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_EQ(app->library().selection(), app->library().scripts().first().id);
    // One save for each script added; the missing file causes none, and only its own import raises
    // an alert.
    EXPECT_EQ(store->saves.size(), 2);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts.first().informativeText.startsWith(QStringLiteral("gone.txt: ")));
}

TEST_F(AppModelFixture, exportWritesTheSelectedScriptAndProposesItsDisplayTitle) {
    const QString folder = freshFolder(QStringLiteral("export"));
    auto app = makeModel();
    app->exportScript(ScriptExport::Format::text);  // nothing selected: no panel
    EXPECT_TRUE(dialogs->proposedName.isEmpty());

    store->stored = {makeScript(QString(), 1, QStringLiteral("Body text"))};
    // The store is read when a model is built, so the script stored above needs a new model to be
    // seen.
    app = makeModel();
    app->exportScript(ScriptExport::Format::markdown);  // cancelled
    // The script has no title, so the proposal uses the localized name for untitled scripts,
    // followed by the extension of the chosen format.
    EXPECT_EQ(dialogs->proposedName, Localization::text(QStringLiteral("script.untitled")) + QStringLiteral(".md"));
    EXPECT_EQ(dialogs->askedExtensions, QStringList{QStringLiteral("md")});

    dialogs->fileToSave = folder + QStringLiteral("/out.txt");
    app->exportScript(ScriptExport::Format::text);
    QFile written(*dialogs->fileToSave);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared with the exporter's own bytes, so the file must hold exactly these and nothing
    // added on the way to disk.
    EXPECT_EQ(written.readAll(), ScriptExport::data(app->library().scripts().first(), ScriptExport::Format::text));
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

// The 20,000 characters take at least as many bytes, well past the 8,192 allowed. The old content
// must survive, so the target may not be emptied before the new bytes are completely written.
TEST_F(AppModelFixture, anExportPastTheFileSizeLimitIsShownWithItsCauseAndKeepsTheOldFile) {
    store->stored = {makeScript(QStringLiteral("talk"), 1, QString(20000, u'x'))};
    auto app = makeModel();
    dialogs->fileToSave = freshFolder(QStringLiteral("exportLimit")) + QStringLiteral("/talk.txt");
    QFile old(*dialogs->fileToSave);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        // Applies only inside this block, so that just the export runs under it.
        const FileSizeLimit limit(8192);
        app->exportScript(ScriptExport::Format::text);
    }
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().informativeText.toStdString(), "The file is larger than the system allows.");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

TEST_F(AppModelFixture, exportFailureIsShownAndLeavesNoFile) {
    store->stored = {makeScript(QStringLiteral("talk"), 1)};
    auto app = makeModel();
    // The parent folders do not exist and the export does not create them, so it fails before
    // anything is written.
    dialogs->fileToSave = freshFolder(QStringLiteral("exportFail")) + QStringLiteral("/no/such/folder/talk.txt");
    app->exportScript(ScriptExport::Format::text);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_FALSE(dialogs->alerts.first().informativeText.isEmpty());
    EXPECT_FALSE(QFile::exists(*dialogs->fileToSave));
}
