/*
 * Checks the script stores, chiefly the one that keeps a JSON file per script: the exact bytes it
 * writes, which files it loads or skips, and what is left on disk after a failed save. fixture()
 * and kFixtureFile are the same script as a value and as a file, and most tests start from one of
 * them and change a single thing. The tests work on real folders and put back the permissions and
 * the language they change. The last test runs the basic operations on the store held in memory.
 */
#include "Scripts/JSONScriptStore.h"
#include "Scripts/MemoryScriptStore.h"
#include "Scripts/ScriptCoding.h"

#include "FileLimits.h"
#include "TestSupport.h"

#include "Platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it has to stay outside. It prints the id and title alone: two scripts that
// differ just in a date or the body look the same in a failure message.
void PrintTo(const Script& script, std::ostream* out) {
    *out << "Script " << script.id.toString().toStdString() << " \"" << script.title.toStdString() << "\"";
}

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

const QString kFixtureId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Returns a new value at each call, so a test can change its copy freely and still compare with an
// untouched one.
Script fixture() {
    Script script;
    // QUuid keeps no letter case, so the capitals expected in the file name and in the JSON have
    // to come from the encoder, not from this string.
    script.id = QUuid::fromString(kFixtureId.toLower());
    script.title = u8("Launch / Q3 \"draft\"");
    // Mixes what a JSON writer may treat differently: a line break, a tab, a backslash, a slash,
    // Hebrew and a control character. The \x01 stands last because a hex escape takes in every hex
    // digit that follows it.
    script.body = u8("## Opening [[slide 1]]\nשלום {NASA|nasa} and/or\ttab \\ end\x01");
    script.direction = TextDirection::ltr;
    script.aliases = {{u8("GPU"), u8("gee pee you")}, {u8("צה״ל"), u8("צָהַל")}};
    script.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0), Qt::UTC);
    // 10:00:05.750 at +02:00: written in UTC, the fraction dropped.
    script.updatedAt = QDateTime(QDate(2025, 3, 2), QTime(10, 0, 5, 750), Qt::OffsetFromUTC, 2 * 3600);
    return script;
}

const char kFixtureFile[] = R"({
  "aliases": [
    {
      "display": "GPU",
      "spoken": "gee pee you"
    },
    {
      "display": "צה״ל",
      "spoken": "צָהַל"
    }
  ],
  "body": "## Opening [[slide 1]]\nשלום {NASA|nasa} and/or\ttab \\ end\u0001",
  "createdAt": "2025-03-01T09:30:00Z",
  "direction": "ltr",
  "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
  "title": "Launch / Q3 \"draft\"",
  "updatedAt": "2025-03-02T08:00:05Z"
}
)";

// A file that is missing or cannot be opened reads as empty bytes, the same as an empty file, so a
// comparison proves that a file is there just when the expected bytes are not empty.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it. A failed open leaves this helper alone, and the
// calling test runs on. The QFile closes on return, so the bytes are written out before the caller
// goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Asks for the effective user id, because file access is judged by that one and not by the real
// id. Root passes the permission bits, so a failure forced through them would not happen.
bool runningAsRoot() { return ::geteuid() == 0; }

TEST(JSONScriptStore, writesTheExactFileLayout) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("layout"));
    JSONScriptStore store(folder);
    store.save(fixture());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{kFixtureId + QStringLiteral(".json")});
    EXPECT_EQ(readBytes(store.filePath(fixture().id)), QByteArray(kFixtureFile));

    // Empty values are still written, as [] and "", instead of their keys being left out. The id
    // is unchanged, so this save replaces the first file.
    Script bare = fixture();
    bare.aliases.clear();
    bare.title.clear();
    bare.body = u8("a/b");
    bare.direction = TextDirection::rtl;
    store.save(bare);
    EXPECT_EQ(readBytes(store.filePath(bare.id)), QByteArray(R"({
  "aliases": [],
  "body": "a/b",
  "createdAt": "2025-03-01T09:30:00Z",
  "direction": "rtl",
  "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
  "title": "",
  "updatedAt": "2025-03-02T08:00:05Z"
}
)"));
}

TEST(JSONScriptStore, droppedFractionsMakeASecondSaveIdentical) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("fractions"));
    JSONScriptStore store(folder);
    const Script saved = fixture();
    store.save(saved);
    const QByteArray firstBytes = readBytes(store.filePath(saved.id));

    const QList<Script> loaded = store.loadAll();
    ASSERT_EQ(loaded.size(), 1);
    // Equality covers the milliseconds, so the loaded script differs from the saved one although
    // the other fields checked below came back whole.
    EXPECT_NE(loaded[0], saved);  // the 750 ms are gone
    EXPECT_EQ(loaded[0].updatedAt, QDateTime(QDate(2025, 3, 2), QTime(8, 0, 5), Qt::UTC));
    EXPECT_EQ(loaded[0].aliases, saved.aliases);
    EXPECT_EQ(loaded[0].body, saved.body);

    // The loaded script has whole seconds in UTC, so writing it loses nothing more: the bytes and
    // the next load stay the same from here on.
    store.save(loaded[0]);
    EXPECT_EQ(readBytes(store.filePath(saved.id)), firstBytes);
    EXPECT_EQ(store.loadAll(), loaded);
}

// Every reading rule: the file either loads (and `check` holds) or is skipped, while a good
// file beside it always loads and the skipped file stays byte for byte on disk.
TEST(JSONScriptStore, readingRules) {
    const QByteArray good = QByteArray(kFixtureFile);
    // Edits a copy of the good file and replaces each occurrence. A search text that is not found
    // leaves the file good: a case meant to be skipped then fails, but one with a loose check,
    // such as "unknown keys", would pass without testing anything.
    auto with = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::function<void(const Script&)> check;  // empty: the file must be skipped
    };
    // A missing direction reads as rtl and missing aliases as none, but either one present with a
    // wrong type skips the file. Offsets are turned into UTC before the range is judged: 04:00 at
    // -05:30 is 09:30Z, while 23:59:59 at -01:00 on the last day of 9999 is 00:59:59Z in year
    // 10000 and is refused. "aliases as object" takes two replacements so that the text stays
    // valid JSON and just the type is wrong.
    const QList<Case> cases = {
        {"no direction", with("\"direction\": \"ltr\",", ""), [](const Script& s) { EXPECT_EQ(s.direction, TextDirection::rtl); }},
        {"no aliases", R"({"body":"b","createdAt":"2025-01-01T00:00:00Z","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"t","updatedAt":"2025-01-01T00:00:00Z"})",
         [](const Script& s) { EXPECT_TRUE(s.aliases.isEmpty()); }},
        {"lower-case id", with("6F9619FF-8B86-D011-B42D-00C04FC964FF", "6f9619ff-8b86-d011-b42d-00c04fc964ff"),
         [](const Script& s) { EXPECT_EQ(ScriptCoding::canonicalId(s.id), kFixtureId); }},
        {"zone offset", with("2025-03-01T09:30:00Z", "2025-03-01T11:30:00+02:00"),
         [](const Script& s) { EXPECT_EQ(s.createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC)); }},
        {"negative offset", with("2025-03-01T09:30:00Z", "2025-03-01T04:00:00-05:30"),
         [](const Script& s) { EXPECT_EQ(s.createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC)); }},
        // Whatever date reads must also write, or the script could never be saved again.
        {"offset to the first second", with("2025-03-01T09:30:00Z", "0001-01-01T00:30:00+00:30"),
         [](const Script& s) {
             // 00:30 at +00:30 is 00:00:00Z on the first day of year 1, the earliest moment a
             // four-digit year from 0001 can give.
             EXPECT_EQ(s.createdAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
             EXPECT_TRUE(ScriptCoding::encode(s).has_value());
         }},
        {"offset to the last second", with("2025-03-02T08:00:05Z", "9999-12-31T22:59:59-01:00"),
         [](const Script& s) { EXPECT_TRUE(ScriptCoding::encode(s).has_value()); }},
        {"offset before year 1", with("2025-03-01T09:30:00Z", "0001-01-01T00:00:00+00:30"), {}},
        {"offset past year 9999", with("2025-03-02T08:00:05Z", "9999-12-31T23:59:59-01:00"), {}},
        {"unknown keys", with("\"body\"", "\"extra\": {\"x\": [1, null]}, \"body\""), [](const Script&) {}},
        {"any layout", QByteArray::fromStdString(std::string(kFixtureFile)).replace("\n", " ").replace("  ", ""),
         [](const Script& s) { EXPECT_EQ(s.title, u8("Launch / Q3 \"draft\"")); }},
        {"no title", with("\"title\": \"Launch / Q3 \\\"draft\\\"\",", ""), {}},
        {"no body", R"({"createdAt":"2025-01-01T00:00:00Z","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"t","updatedAt":"2025-01-01T00:00:00Z"})", {}},
        {"no id", R"({"body":"b","createdAt":"2025-01-01T00:00:00Z","title":"t","updatedAt":"2025-01-01T00:00:00Z"})", {}},
        {"no createdAt", R"({"body":"b","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"t","updatedAt":"2025-01-01T00:00:00Z"})", {}},
        {"no updatedAt", R"({"body":"b","createdAt":"2025-01-01T00:00:00Z","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","title":"t"})", {}},
        {"milliseconds", with("2025-03-02T08:00:05Z", "2025-03-02T08:00:05.123Z"), {}},
        {"no zone", with("2025-03-02T08:00:05Z", "2025-03-02T08:00:05"), {}},
        {"space for T", with("2025-03-02T08:00:05Z", "2025-03-02 08:00:05Z"), {}},
        {"no seconds", with("2025-03-02T08:00:05Z", "2025-03-02T08:00Z"), {}},
        {"date only", with("2025-03-02T08:00:05Z", "2025-03-02"), {}},
        {"no such day", with("2025-03-02T08:00:05Z", "2025-02-30T08:00:05Z"), {}},
        {"hour 24", with("2025-03-02T08:00:05Z", "2025-03-02T24:00:00Z"), {}},
        {"compact offset", with("2025-03-02T08:00:05Z", "2025-03-02T08:00:05+0200"), {}},
        {"date as number", with("\"2025-03-01T09:30:00Z\"", "1740821400"), {}},
        {"title as number", with("\"title\": \"Launch / Q3 \\\"draft\\\"\"", "\"title\": 7"), {}},
        {"body as null", with("\"body\": \"## Opening [[slide 1]]\\nשלום {NASA|nasa} and/or\\ttab \\\\ end\\u0001\"", "\"body\": null"), {}},
        {"direction as null", with("\"direction\": \"ltr\"", "\"direction\": null"), {}},
        {"direction in capitals", with("\"ltr\"", "\"LTR\""), {}},
        {"direction as number", with("\"ltr\"", "1"), {}},
        {"aliases as object", with("\"aliases\": [", "\"aliases\": {\"a\": [").replace("],\n  \"body\"", "]},\n  \"body\""), {}},
        {"alias as text", with("\"aliases\": [", "\"aliases\": [\"GPU\", "), {}},
        {"alias without spoken", with("\"spoken\": \"gee pee you\"", "\"said\": \"gee pee you\""), {}},
        {"alias display as number", with("\"display\": \"GPU\"", "\"display\": 1"), {}},
        {"id with braces", with("\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"", "\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\""), {}},
        {"id without hyphens", with("\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"", "\"6F9619FF8B86D011B42D00C04FC964FF\""), {}},
        {"id not hexadecimal", with("6F9619FF-8B86", "6F9619FG-8B86"), {}},
        {"top-level array", QByteArray("[") + good + "]", {}},
        {"truncated", good.left(good.size() / 2), {}},
        {"empty", QByteArray(), {}},
        {"trailing garbage", good + "}", {}},
        {"not UTF-8", with("Launch", "L\xff\xfeunch"), {}},
        {"lone surrogate", with("Launch", "\\ud800unch"), {}},
        {"binary", QByteArray("\x00\x01\x02\xff", 4), {}},
    };

    const QString otherId = QStringLiteral("11111111-2222-3333-4444-555555555555");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestSupport::freshFolder(QStringLiteral("rules"));
        JSONScriptStore store(folder);
        // The good file beside the case has the same content under another id, so a search for
        // kFixtureId cannot find it by mistake.
        Script other = fixture();
        other.id = QUuid::fromString(otherId);
        store.save(other);
        // The name is unrelated to the id inside, so the file store.save writes for the other
        // script is never overwritten, and skippedFiles can be compared with one fixed name.
        const QString path = folder + QStringLiteral("/case.json");
        writeBytes(path, c.bytes);

        const JSONScriptStore::Loaded loaded = store.load();
        // Compares canonical ids, so the lower-case case is found as well. Some skipped cases hold
        // no readable id and would be absent here anyway; for them the skippedFiles check below is
        // the real proof.
        const auto found = std::find_if(loaded.scripts.begin(), loaded.scripts.end(),
                                        [](const Script& s) { return ScriptCoding::canonicalId(s.id) == kFixtureId; });
        const bool hasOther = std::any_of(loaded.scripts.begin(), loaded.scripts.end(),
                                          [&](const Script& s) { return s.id == other.id; });
        EXPECT_TRUE(hasOther);
        if (c.check) {
            // Has to be an ASSERT, since the next line dereferences found. It ends the whole test,
            // so later cases do not run after it fails.
            ASSERT_NE(found, loaded.scripts.end());
            c.check(*found);
            EXPECT_TRUE(loaded.skippedFiles.isEmpty());
        } else {
            EXPECT_EQ(found, loaded.scripts.end());
            EXPECT_EQ(loaded.skippedFiles, QStringList{QStringLiteral("case.json")});
        }
        EXPECT_EQ(readBytes(path), c.bytes);
    }
}

TEST(JSONScriptStore, folderRules) {
    const QString folder = TestSupport::processFolder() + QStringLiteral("/new/nested/Scripts");
    JSONScriptStore store(folder);
    // Loading an absent folder creates it, with the levels above it, and gives an empty list
    // instead of an error.
    EXPECT_TRUE(store.loadAll().isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());

    Script script = fixture();
    const QByteArray bytes = ScriptCoding::encode(script).value();
    writeBytes(folder + QStringLiteral("/upper.JSON"), bytes);
    writeBytes(folder + QStringLiteral("/notes.txt"), bytes);
    writeBytes(folder + QStringLiteral("/.hidden.json"), bytes);
    writeBytes(folder + QStringLiteral("/renamed.json"), bytes);  // name differs from the id inside
    QDir(folder).mkdir(QStringLiteral("folder.json"));
    // Opening a pipe for reading waits for a writer, and /dev/zero never comes to an end. A store
    // that read either one would hang here and not just fail, so the kind of file has to be
    // checked before its content is read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.json")).constData(), 0600), 0);
    QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.json"));
    QFile::link(folder + QStringLiteral("/missing"), folder + QStringLiteral("/dangling.json"));

    JSONScriptStore::Loaded loaded = store.load();
    ASSERT_EQ(loaded.scripts.size(), 2);  // .hidden.json and renamed.json hold the same id: both load
    EXPECT_EQ(loaded.scripts[0].id, script.id);
    EXPECT_EQ(loaded.scripts[1].id, script.id);
    // Sorted because the test does not fix the order in which the folder is read.
    loaded.skippedFiles.sort();
    // upper.JSON and notes.txt are in neither list: the ending is matched with its letter case,
    // and other files are ignored without being reported. What is reported has a .json name but is
    // not a regular file.
    EXPECT_EQ(loaded.skippedFiles, (QStringList{QStringLiteral("dangling.json"), QStringLiteral("folder.json"),
                                                QStringLiteral("pipe.json"), QStringLiteral("zero.json")}));

    // The next save writes only the file named after the id.
    script.title = QStringLiteral("changed");
    store.save(script);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/renamed.json")), bytes);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/.hidden.json")), bytes);
    // The two older copies and the new file named after the id, all three with the same id.
    EXPECT_EQ(store.loadAll().size(), 3);
}

TEST(JSONScriptStore, unreadableFilesAreSkipped) {
    if (runningAsRoot()) GTEST_SKIP() << "file permissions do not bind root";
    const QString folder = TestSupport::freshFolder(QStringLiteral("unreadable"));
    JSONScriptStore store(folder);
    store.save(fixture());
    const QString locked = folder + QStringLiteral("/locked.json");
    // The content is a valid script, so the permissions set next are the one reason for skipping
    // it.
    writeBytes(locked, ScriptCoding::encode(fixture()).value());
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    const JSONScriptStore::Loaded loaded = store.load();
    EXPECT_EQ(loaded.scripts.size(), 1);
    EXPECT_EQ(loaded.skippedFiles, QStringList{QStringLiteral("locked.json")});
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(JSONScriptStore, folderFailuresReachTheCaller) {
    const QString base = TestSupport::freshFolder(QStringLiteral("folder-failures"));
    writeBytes(base + QStringLiteral("/file"), "x");
    // A regular file stands where the folder should be, so it can be neither listed nor created.
    // Loading has to throw here, because an empty list would look like a user without scripts.
    JSONScriptStore onAFile(base + QStringLiteral("/file"));
    EXPECT_THROW(onAFile.loadAll(), ScriptStoreError);
    EXPECT_THROW(onAFile.save(fixture()), ScriptStoreError);
    EXPECT_NO_THROW(onAFile.deleteScript(fixture().id));  // the folder is never created for a delete

    if (runningAsRoot()) return;
    const QString closed = base + QStringLiteral("/closed");
    QDir().mkdir(closed);
    // Without the read permission the folder exists and can be entered but not listed, a different
    // failure from the path that is a file.
    QFile::setPermissions(closed, QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_THROW(JSONScriptStore(closed).loadAll(), ScriptStoreError);
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(JSONScriptStore, aFailedSaveLeavesTheOldFileWhole) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("failed-save"));
    JSONScriptStore store(folder);
    Script script = fixture();
    store.save(script);
    const QString path = store.filePath(script.id);
    const QByteArray before = readBytes(path);

    // A date that RFC 3339 cannot hold is refused before anything is written.
    Script farFuture = script;
    farFuture.updatedAt = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_THROW(store.save(farFuture), ScriptStoreError);
    Script noDate = script;
    noDate.createdAt = QDateTime();
    EXPECT_THROW(store.save(noDate), ScriptStoreError);
    EXPECT_EQ(readBytes(path), before);

    if (!runningAsRoot()) {
        // Takes away the right to create files in the folder, while the script's own file stays
        // writable. Overwriting in place would still work; the save fails because it first makes a
        // temporary beside the file.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        script.body = QStringLiteral("new text");
        EXPECT_THROW(store.save(script), ScriptStoreError);
        // Needed before the end of the test, which creates a folder in here.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(readBytes(path), before);
    }
    // Hidden entries are listed too, so a temporary left by one of the failed saves would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

    // A folder standing where the file should go is not replaced.
    Script blocked = fixture();
    blocked.id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    QDir(folder).mkdir(QFileInfo(store.filePath(blocked.id)).fileName());
    EXPECT_THROW(store.save(blocked), ScriptStoreError);
    EXPECT_TRUE(QFileInfo(store.filePath(blocked.id)).isDir());
}

// A disk that takes no more must fail the save loudly and leave the script as it was; a
// save that "succeeds" with an empty or cut-off file loses the script at the next start.
TEST(JSONScriptStore, aFullDiskOrAFileSizeLimitFailsTheSaveAndKeepsTheScript) {
    // message is the English text the error must end with, and tmpfs chooses how the write is made
    // to fail: a small full file system, or a limit on the size of one file.
    struct Case {
        const char* name;
        const char* message;
        bool tmpfs;
    };
    const Case cases[] = {
        {"full disk", "There is no space left on the disk.", true},
        {"file-size limit", "The file is larger than the system allows.", false},
    };
    // The error texts below are compared in English; Hebrew is set again after the loop.
    Localization::setLanguage(QStringLiteral("en"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestSupport::freshFolder(QStringLiteral("store-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        // Declared outside the if so that the object lives until the end of this case.
        std::unique_ptr<TestSupport::SmallTmpfs> tmpfs;
        if (c.tmpfs) {
            tmpfs = std::make_unique<TestSupport::SmallTmpfs>(folder, 64 * 1024);
            if (!tmpfs->mounted()) {
                // Prints a note and goes on to the next case. GTEST_SKIP would leave the whole
                // test, and the file-size case, which needs no mount, would not run.
                std::cout << "[  SKIPPED ] " << c.name << ": " << tmpfs->whyNot().toStdString() << '\n';
                continue;
            }
        }
        JSONScriptStore store(folder);
        Script script = fixture();
        // Has to come before the disk is filled, so that there is an old file for the failed save
        // to spare.
        store.save(script);
        const QByteArray before = readBytes(store.filePath(script.id));
        if (tmpfs) tmpfs->fill();

        // 10 * 1024 ASCII characters are 10240 bytes in UTF-8, so the body alone is over the limit
        // of 8192 set below.
        script.body = QString(10 * 1024, u'x');
        std::optional<QString> error;
        {
            // The inner block ends the FileSizeLimit object right after the save, before the
            // checks run.
            std::unique_ptr<TestSupport::FileSizeLimit> limit;
            if (!c.tmpfs) limit = std::make_unique<TestSupport::FileSizeLimit>(8192);
            try {
                store.save(script);
            } catch (const ScriptStoreError& failure) {
                error = failure.description();
            }
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->endsWith(QString::fromLatin1(c.message))) << error->toStdString();
        // The message also has to name the file, so the user can tell which script was not saved.
        EXPECT_TRUE(error->contains(store.filePath(script.id))) << error->toStdString();
        EXPECT_EQ(readBytes(store.filePath(script.id)), before);
        // A cut-off file under the script's name would be reported here as skipped.
        EXPECT_EQ(store.load().skippedFiles, QStringList());
        // Goes first so that the listing below, hidden files included, can hold the script's file
        // alone.
        if (tmpfs) QFile::remove(folder + QStringLiteral("/filler"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{kFixtureId + QStringLiteral(".json")});
    }
    Localization::setLanguage(QStringLiteral("he"));
}

// A save killed between creating its temporary and renaming it leaves a whole copy beside the
// script; loading the folder removes such copies, and nothing else.
TEST(JSONScriptStore, loadRemovesStaleTemporariesOfScriptFilesOnly) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("stale"));
    JSONScriptStore store(folder);
    store.save(fixture());
    const QByteArray bytes = ScriptCoding::encode(fixture()).value();
    const QString deletedId = QStringLiteral("11111111-2222-3333-4444-555555555555");
    // A temporary is an id in either letter case, then .json, a dot and six letters or digits. It
    // is removed even when no script with that id is left, as for deletedId.
    const QStringList stale = {kFixtureId + QStringLiteral(".json.Ab12Cd"), deletedId + QStringLiteral(".json.zz99QQ"),
                               deletedId.toLower() + QStringLiteral(".json.aaaaaa")};
    // Each name misses the pattern in one place: not .json, no id in front, five characters at the
    // end instead of six, or .JSON in capitals.
    const QStringList kept = {QStringLiteral("notes.txt.Ab12Cd"), QStringLiteral("draft.json.Ab12Cd"),
                              deletedId + QStringLiteral(".json.Ab12C"), deletedId + QStringLiteral(".JSON.Ab12Cd")};
    for (const QString& name : stale + kept) writeBytes(folder + QLatin1Char('/') + name, bytes);
    // The ending "folder" has six letters, so this name does fit the pattern, and being a
    // directory is what keeps it.
    QDir(folder).mkdir(deletedId + QStringLiteral(".json.folder"));

    const JSONScriptStore::Loaded loaded = store.load();
    EXPECT_EQ(loaded.scripts.size(), 1);
    QStringList expected = kept + QStringList{kFixtureId + QStringLiteral(".json"), deletedId + QStringLiteral(".json.folder")};
    // QDir::Name gives the listing in name order, so the expected names are sorted as well. Both
    // are joined into one string so that a failure shows them in full.
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name).join(u' ').toStdString(),
              expected.join(u' ').toStdString());
}

TEST(JSONScriptStore, aLooseFolderIsMadeOwnerOnly) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("loose"));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    JSONScriptStore store(folder);
    // Loading alone has to tighten the folder, before anything is saved: 0755 becomes 0700.
    store.loadAll();
    // The User flags say what the user running the test may do, which depends on who that is, so
    // they are masked out. What remains must be the owner's flags with nothing for group or
    // others.
    EXPECT_EQ(QFileInfo(folder).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    store.save(fixture());
    EXPECT_EQ(QFileInfo(store.filePath(fixture().id)).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(JSONScriptStore, deleteRemovesOnlyTheScriptsFile) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("delete"));
    JSONScriptStore store(folder);
    Script first = fixture();
    first.updatedAt = first.createdAt;  // no fraction to lose, so loaded copies compare equal
    Script second = first;
    second.id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    store.save(first);
    store.save(second);

    store.deleteScript(first.id);
    EXPECT_EQ(store.loadAll(), QList<Script>{second});
    EXPECT_NO_THROW(store.deleteScript(first.id));  // nothing there: no error, no change
    EXPECT_EQ(store.loadAll(), QList<Script>{second});

    // A folder under the script's file name cannot be removed as a file. Unlike a missing file,
    // this has to reach the caller, since something still stands there after the delete.
    QDir(folder).mkdir(QFileInfo(store.filePath(first.id)).fileName());
    EXPECT_THROW(store.deleteScript(first.id), ScriptStoreError);
}

TEST(JSONScriptStore, defaultFolderIsInTheApplicationData) {
    // Needs XDG_DATA_HOME to be set: unset, it reads as an empty string and the expected path
    // would start at the root.
    EXPECT_EQ(JSONScriptStore().directory(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Cadenzo/Scripts"));
}

TEST(MemoryScriptStore, savesReplacesAndDeletes) {
    MemoryScriptStore store;
    EXPECT_TRUE(store.loadAll().isEmpty());
    Script script = fixture();
    store.save(script);
    script.title = QStringLiteral("second");
    store.save(script);
    // The second save replaced the first, as both have one id. The scripts are equal with the 750
    // ms included, which the JSON store would have dropped.
    EXPECT_EQ(store.loadAll(), QList<Script>{script});
    // A new random id matches nothing in the store, so this must change nothing and raise no
    // error.
    store.deleteScript(QUuid::createUuid());
    EXPECT_EQ(store.loadAll().size(), 1);
    store.deleteScript(script.id);
    EXPECT_TRUE(store.loadAll().isEmpty());
}

}  // namespace
