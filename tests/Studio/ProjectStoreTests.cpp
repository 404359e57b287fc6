/*
 * Runs the project store against real folders: saving, listing, deleting a take's files and
 * turning relative take paths into full ones. Most tests make a store on a folder of their own,
 * save a project from the fixtures, then disturb the disk by hand and compare the files with what
 * they were before. Two promises run through them: a failed save leaves the old file as it was,
 * and a path from a project file never leads out of that project's folder. The last test checks
 * the translated texts of the store's errors.
 */
#include "ProjectFixtures.h"

#include "Studio/ProjectCoding.h"
#include "Studio/ProjectStore.h"

#include "Platform/AppPaths.h"
#include "Platform/Localization.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ProjectFixtures;
using Json = nlohmann::json;

// A file that cannot be opened reads as empty, so a comparison with content that is not empty also
// proves that the file exists.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the missing folders first, so callers can name a path at any depth. The function has to
// return void for ASSERT_TRUE, which on failure leaves this helper but not the test that called
// it.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Root passes over permission bits, so a folder made read-only would not stop a save.
bool runningAsRoot() { return ::geteuid() == 0; }

// A small project of its own with the given update time.
RecordingProject project(const char* title, const QDateTime& updatedAt) {
    // Everything but the title and the update time is the same for each call. Tests that save
    // several of these rely on make() giving each its own id, because the id names the folder.
    RecordingProject made = RecordingProject::make(u8(title), at(1, 8, 0, 0));
    made.updatedAt = updatedAt;
    made.steps = {RecordingStep::make(u8("Step 1"), u8("Hello."))};
    return made;
}

QStringList titles(const QList<RecordingProject>& projects) {
    QStringList list;
    for (const RecordingProject& p : projects) list.append(p.title);
    return list;
}

TEST(ProjectStore, theApplicationsStoreLivesInTheDataFolder) {
    EXPECT_EQ(ProjectStore().root(), AppPaths::applicationDataFolder() + u8("/Projects"));
    // These folders need not exist: the paths are put together from the root and the id, in upper
    // case and without the braces QUuid adds by default.
    const ProjectStore store(u8("/data/Projects"));
    const QUuid id = fullProject().id;
    EXPECT_EQ(store.takesFolder(id), u8("/data/Projects/6F9619FF-8B86-D011-B42D-00C04FC964FF/takes"));
    EXPECT_EQ(store.projectFile(id), u8("/data/Projects/6F9619FF-8B86-D011-B42D-00C04FC964FF/project.json"));
}

TEST(ProjectStore, withoutARootThereIsNothingAndTheFirstSaveMakesTheFolders) {
    // The root is a folder below the fresh one that nobody has made yet, as on the first start of
    // the application.
    const ProjectStore store(TestSupport::freshFolder(u8("first")) + u8("/Projects"));
    EXPECT_TRUE(store.loadAll().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store.root()));  // listing makes nothing

    const RecordingProject saved = fullProject();
    store.save(saved);
    EXPECT_TRUE(QFileInfo(store.takesFolder(saved.id)).isDir());
    // The file holds exactly what encode gives, so the coding tests speak for the store's files
    // too.
    EXPECT_EQ(readBytes(store.projectFile(saved.id)), ProjectCoding::encode(saved).value());
    EXPECT_EQ(store.loadAll(), QList<RecordingProject>{saved});

    // The last of two saves in a row wins; saving stamps no time.
    RecordingProject renamed = saved;
    renamed.title = u8("Renamed");
    // Both saves carry the same id and so go to the same file; listing must then show one project,
    // not two.
    store.save(saved);
    store.save(renamed);
    EXPECT_EQ(store.loadAll(), QList<RecordingProject>{renamed});
}

TEST(ProjectStore, loadAllLeavesOutWhatItCannotReadAndKeepsTheRest) {
    const ProjectStore store(TestSupport::freshFolder(u8("skips")));
    // The update times differ, day 3 and day 2, so the expected order of the two titles is fixed.
    const RecordingProject good = project("good", at(3, 8, 0, 0));
    RecordingProject alsoGood = project("also good", at(2, 8, 0, 0));
    alsoGood.captionsMadeFrom.reset();
    store.save(good);
    store.save(alsoGood);

    // Dated day 4, later than both good projects, so it would head the list if it were read. It is
    // a complete project except for the captions, which shows that one missing member is enough to
    // leave it out.
    Json withoutCaptions = Json::parse(ProjectCoding::encode(project("no captions", at(4, 8, 0, 0)))->toStdString());
    withoutCaptions.erase("captions");
    Json nullCaptions = withoutCaptions;
    nullCaptions["captions"] = nullptr;
    const struct {
        const char* path;
        QByteArray content;
    } kBad[] = {
        {"stray.txt", "not a project"},
        {"empty/notes.txt", "no project.json here"},
        {"no-captions/project.json", QByteArray::fromStdString(withoutCaptions.dump())},
        {"null-captions/project.json", QByteArray::fromStdString(nullCaptions.dump())},
        {"garbage/project.json", "{\"id\": "},
        {".hidden/project.json", QByteArray::fromStdString(withoutCaptions.dump())},
    };
    for (const auto& bad : kBad) writeBytes(store.root() + u8("/") + QLatin1String(bad.path), bad.content);
    // A folder with the name of the project file: it exists, but there is nothing to read in it.
    QDir(store.root()).mkpath(u8("folder-named/project.json"));
    // A pipe in place of the file must be skipped, never opened (opening it would block).
    QDir(store.root()).mkpath(u8("pipe"));
    // A pipe without a writer makes an ordinary open for reading wait for one, so a mistake here
    // shows up as a test that hangs, not one that fails.
    ASSERT_EQ(::mkfifo(QFile::encodeName(store.root() + u8("/pipe/project.json")).constData(), 0600), 0);

    EXPECT_EQ(titles(store.loadAll()), (QStringList{u8("good"), u8("also good")}));
    for (const auto& bad : kBad) {
        EXPECT_EQ(readBytes(store.root() + u8("/") + QLatin1String(bad.path)), bad.content) << bad.path;  // untouched
    }
}

// Equal update times keep the order in which the file system lists the folders. That order is not
// the order of saving and may differ between machines, so the test cannot write it down and has to
// read it from the disk.
TEST(ProjectStore, loadAllListsNewestFirstAndKeepsTheListingOrderForEqualTimes) {
    const ProjectStore store(TestSupport::freshFolder(u8("order")));
    const QDateTime same = at(5, 12, 0, 0);
    const char* const kTitles[] = {"a", "b", "c", "d", "e", "f"};
    for (const char* title : kTitles) store.save(project(title, same));
    store.save(project("newest", at(6, 0, 0, 0)));
    store.save(project("oldest", at(1, 0, 0, 0)));

    // A project is listed with the id in its file, whatever its folder is called.
    const RecordingProject moved = project("moved", same);
    // Written by hand because save() would name the folder after the id.
    writeBytes(store.root() + u8("/renamed folder/project.json"), ProjectCoding::encode(moved).value());

    QStringList expected{u8("newest")};
    QStringList equalTimes;
    std::error_code error;
    // Nothing may be saved between this walk and loadAll(), or the two listings could differ. If
    // the folder cannot be opened, error is set and the loop does not run, which the count below
    // then catches.
    for (const auto& entry : std::filesystem::directory_iterator(QFile::encodeName(store.root()).toStdString(), error)) {
        const QByteArray content = readBytes(QFile::decodeName(entry.path().c_str()) + u8("/project.json"));
        const RecordingProject listed = ProjectCoding::decode(content).value();
        if (listed.updatedAt == same) equalTimes.append(listed.title);
    }
    // The six saved titles and "moved"; without this check an incomplete walk would make the
    // expected list wrong.
    ASSERT_EQ(equalTimes.size(), 7);
    expected += equalTimes;
    expected.append(u8("oldest"));
    const QList<RecordingProject> loaded = store.loadAll();
    EXPECT_EQ(titles(loaded), expected);
    // The project must come back under the id from its file, although its folder is called
    // something else.
    EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [&](const RecordingProject& p) { return p.id == moved.id; }));
}

// Goes through the kinds of failure: no folder can be made, the project cannot be encoded, the
// file cannot be written. Each save must throw, so the line after it reports a failure if it is
// ever reached.
TEST(ProjectStore, aFailedSaveIsReportedAndLeavesTheOldFileWhole) {
    using Kind = ProjectStoreError::Kind;
    const RecordingProject saved = fullProject();

    // The root is a file: no folder can be made.
    const QString blocked = TestSupport::freshFolder(u8("blocked")) + u8("/Projects");
    writeBytes(blocked, "a file");
    try {
        ProjectStore(blocked).save(saved);
        ADD_FAILURE() << "a save under a file succeeded";
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.kind(), Kind::folder);
        EXPECT_TRUE(error.localizedDescription().contains(error.path()));
    }

    const ProjectStore store(TestSupport::freshFolder(u8("failures")));
    store.save(saved);
    // Taken after a good save and compared after each failed one on this store; the project file
    // must not change by a byte.
    const QByteArray before = readBytes(store.projectFile(saved.id));

    // A number that is not finite: nothing is written, the takes folder stays.
    RecordingProject spoiled = saved;
    // Not a number is the one value encode refuses here, and the path it reports must arrive
    // unchanged as the reason of the error.
    spoiled.steps[0].takes[0].duration = std::numeric_limits<double>::quiet_NaN();
    try {
        store.save(spoiled);
        ADD_FAILURE() << "a project with NaN was saved";
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.kind(), Kind::encoding);
        EXPECT_EQ(error.reason(), u8("steps[0].takes[0].duration"));
    }
    EXPECT_EQ(readBytes(store.projectFile(saved.id)), before);
    EXPECT_TRUE(QFileInfo(store.takesFolder(saved.id)).isDir());

    // A folder stands where the file goes: nothing can replace it, not even for root.
    const ProjectStore occupied(TestSupport::freshFolder(u8("occupied")));
    // Makes a folder called project.json, along with the project's folder above it.
    QDir().mkpath(occupied.projectFile(saved.id));
    try {
        occupied.save(saved);
        ADD_FAILURE() << "a save over a folder succeeded";
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.kind(), Kind::write);
        EXPECT_EQ(error.path(), occupied.projectFile(saved.id));
    }
    EXPECT_TRUE(QFileInfo(occupied.projectFile(saved.id)).isDir());
    // Hidden files are listed as well, so a temporary file left behind by the failed save would
    // show.
    EXPECT_EQ(QDir(occupied.projectFolder(saved.id)).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The file cannot be replaced.
    if (!runningAsRoot()) {
        const QString folder = store.projectFolder(saved.id);
        // Without write permission on the folder no entry can be added or renamed in it, though
        // project.json itself stays writable. The takes folder exists from the first save, so the
        // failure comes from writing and not from making folders.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        RecordingProject renamed = saved;
        renamed.title = u8("Renamed");
        try {
            store.save(renamed);
            ADD_FAILURE() << "a save into a read-only folder succeeded";
        } catch (const ProjectStoreError& error) {
            EXPECT_EQ(error.kind(), Kind::write);
            // The text comes from the system and may vary, so it only has to be there.
            EXPECT_FALSE(error.reason().isEmpty());
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // Read once the permissions are back. The checks in between do not leave the test when
        // they fail, so the folder does not stay locked because of them.
        EXPECT_EQ(readBytes(store.projectFile(saved.id)), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u8("project.json")});  // no temporary left
    }
}

// The second take is used because it has clips. Its movie is never written, so the first call
// meets a missing file before or after the clips it has to remove.
TEST(ProjectStore, deleteFilesRemovesTheMovieAndItsClipsWhateverIsMissing) {
    const ProjectStore store(TestSupport::freshFolder(u8("delete")));
    const RecordingProject saved = fullProject();
    store.save(saved);
    const Take& take = saved.steps[0].takes[1];
    const QString folder = store.projectFolder(saved.id);
    // A file of the other take in the same folder, to show that deleting goes by the paths in the
    // take and does not empty the folder.
    const QString other = folder + u8("/") + saved.steps[0].takes[0].file;
    for (const QString& path : take.subclips) writeBytes(folder + u8("/") + path, "clip");
    writeBytes(other, "another take");

    // The movie file is already gone: the clips go all the same, and nothing is reported.
    store.deleteFiles(take, saved.id);
    for (const QString& path : take.subclips) EXPECT_FALSE(QFileInfo::exists(folder + u8("/") + path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(store.projectFile(saved.id)));

    // This take has no clips, so its movie is all there is to remove.
    store.deleteFiles(saved.steps[0].takes[0], saved.id);
    EXPECT_FALSE(QFileInfo::exists(other));
    store.deleteFiles(saved.steps[0].takes[0], QUuid::createUuid());  // no such project: nothing happens
}

// A project file may come from anywhere; its take paths must never reach outside the folder.
TEST(ProjectStore, takePathsLeadingOutOfTheProjectFolderAreNeverTouched) {
    // Holds both the store and the files that must survive, so "../../victim.mov" from the
    // project's folder, base/Projects/<id>, arrives exactly at the victim.
    const QString base = TestSupport::freshFolder(u8("escape"));
    const ProjectStore store(base + u8("/Projects"));
    const RecordingProject saved = fullProject();
    store.save(saved);
    const QString folder = store.projectFolder(saved.id);
    const QString victim = base + u8("/victim.mov");
    writeBytes(victim, "precious");
    writeBytes(base + u8("/outside/victim.mov"), "precious");
    writeBytes(folder + u8("/takes/kept.mov"), "take");
    // Three links that look like plain paths under takes: a folder outside, a file outside, and
    // the project's own file. Checking the text of a path would let them through, so links have to
    // be followed too.
    ASSERT_TRUE(QFile::link(base + u8("/outside"), folder + u8("/takes/linked")));
    ASSERT_TRUE(QFile::link(victim, folder + u8("/takes/alias.mov")));
    ASSERT_TRUE(QFile::link(folder + u8("/project.json"), folder + u8("/takes/file.mov")));

    // Refused are paths that climb out, absolute ones, the project folder itself ("takes/.."), the
    // project file by any route, and everything that passes through one of the links.
    const char* const kRefused[] = {
        "../../victim.mov", "takes/../../../victim.mov", "/etc/hostname", "", ".", "takes/..", "project.json",
        "takes/../project.json", "takes/linked/victim.mov", "takes/alias.mov", "takes/file.mov",
    };
    for (const char* path : kRefused) EXPECT_EQ(store.filePath(saved.id, u8(path)), std::nullopt) << path;
    // A QString can hold a zero character, where a C string ends. The system would see "takes/a"
    // while Qt sees a longer path that climbs out, so such a path is refused altogether.
    EXPECT_EQ(store.filePath(saved.id, u8("takes/a") + QChar(0) + u8("/../../../victim.mov")), std::nullopt);
    // An accepted path comes back without its "." part. The next one shows that neither the file
    // nor its folder has to exist yet, so paths for new clips can be asked for as well.
    EXPECT_EQ(store.filePath(saved.id, u8("takes/./kept.mov")), folder + u8("/takes/kept.mov"));
    EXPECT_EQ(store.filePath(saved.id, u8("takes/new/clip.mov")), folder + u8("/takes/new/clip.mov"));
    EXPECT_EQ(store.filePath(QUuid::createUuid(), u8("takes/x.mov")).has_value(), true);  // nothing there to follow

    Take hostile;
    hostile.file = u8("../../victim.mov");
    hostile.subclips.clear();
    for (const char* path : kRefused) hostile.subclips.append(u8(path));
    // Added last, so it is deleted only if the refused paths before it are skipped and do not end
    // the work.
    hostile.subclips.append(u8("takes/kept.mov"));
    store.deleteFiles(hostile, saved.id);
    EXPECT_EQ(readBytes(victim), "precious");
    EXPECT_EQ(readBytes(base + u8("/outside/victim.mov")), "precious");
    EXPECT_TRUE(QFileInfo::exists(store.projectFile(saved.id)));
    // The link itself must remain, not just the file it points to.
    EXPECT_TRUE(QFileInfo(folder + u8("/takes/alias.mov")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder + u8("/takes/kept.mov")));  // the one real take path went
}

}  // namespace

namespace {

// The keys of the tables are texts with placeholders, and both translations must contain the same
// number of each, or a value would be lost or asked for twice.
TEST(StudioProjectTexts, bothLanguagesHaveEveryKeyWithItsValues) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. A file that
    // does not open gives an empty object.
    auto table = [](const char* language) {
        QFile file(QStringLiteral(":/Translations/%1/StudioProjects.json").arg(QLatin1String(language)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject english = table("en");
    const QJsonObject hebrew = table("he");
    // Two missing tables would have equal keys, so this check has to go with the next one.
    EXPECT_FALSE(english.isEmpty());
    EXPECT_EQ(english.keys(), hebrew.keys());
    for (const QString& key : english.keys()) {
        // Counted as literal text: a key with one "%@" needs exactly one in each language, and a
        // numbered form such as "%1$@" would count as none.
        for (const QString& specifier : {QStringLiteral("%lld"), QStringLiteral("%@")}) {
            EXPECT_EQ(english.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
            EXPECT_EQ(hebrew.value(key).toString().count(specifier), key.count(specifier)) << key.toStdString();
        }
    }

    // The language is shared by the whole test program, so it is put back at the end; tests run
    // later would otherwise see English texts.
    const QString language = Localization::language();
    Localization::setLanguage(u8("en"));
    // The path fills the first placeholder and the reason the second; swapped arguments would show
    // in the sentence expected here.
    const ProjectStoreError error(ProjectStoreError::Kind::write, u8("/p/project.json"), u8("Permission denied"));
    EXPECT_EQ(error.localizedDescription(), u8("Could not write /p/project.json: Permission denied"));
    Localization::setLanguage(language);
}

}  // namespace
