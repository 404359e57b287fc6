// The temporaries of exports and captions: what a process killed during an export leaves is
// removed at the next start, and nothing else.

#include "ExportFixtures.h"
#include "TestSupport.h"

#include "Studio/CaptionTranscriber.h"
#include "Studio/ExportPipeline.h"
#include "Studio/StudioTemporary.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// The places a killed export works in, handed to the process that runs it: its temporary and
// data folders, the projects folder and the folder the film goes to.
const char* const kKilledExport = "CADENZO_EXPORT_TO_KILL";

QStringList namesIn(const QString& folder, const QString& pattern) {
    QStringList found;
    const QRegularExpression match(pattern);
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (match.match(name).hasMatch()) found << name;
    return found;
}

const QString kUuid = QStringLiteral("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}");
const QString kFilmPattern = QStringLiteral("^\\.cadenzo-") + kUuid + QStringLiteral("\\.mp4$");

// Where the hidden films being written are noted.
QString notesFolder() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Cadenzo/Studio/Temporary Films"); }

// Starts this program's disabled test `name` in a process of its own, with `places` (one a line)
// in the environment variable `variable`.
void startOnItsOwn(QProcess& process, const char* name, const char* variable, const QStringList& places) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(variable), places.join(QLatin1Char('\n')));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=StudioTemporary.") + QLatin1String(name)});
}

// Run by the test below in a process of its own, which it kills during the export: the
// captions of the take are prepared, then the film is exported.
TEST(StudioTemporary, DISABLED_anExportToBeKilled) {
    const QStringList places = qEnvironmentVariable(kKilledExport).split(QLatin1Char('\n'));
    ASSERT_EQ(places.size(), 4);
    qputenv("TMPDIR", QFile::encodeName(places[0]));
    qputenv("XDG_DATA_HOME", QFile::encodeName(places[1]));
    const ProjectStore store(places[2]);
    const QList<RecordingProject> projects = store.loadAll();
    ASSERT_EQ(projects.size(), 1);
    const auto captions = CaptionTranscriber::prepareAudio(StudioExporter::segments(projects[0], store).front().url);
    StudioExporter::ExportMonitor monitor;
    StudioExporter::exportFilm(projects[0], store, places[3], QStringLiteral("film.mp4"), std::nullopt, {}, monitor);
}

TEST(StudioTemporary, whatAKilledExportLeftIsRemovedAtTheNextStartAndNothingElse) {
    ExportFixtures::Film film(QStringLiteral("killed-export"));
    ASSERT_TRUE(ExportFixtures::writeTake(film.path(QStringLiteral("takes/long.mov")), 20.0, MediaFixtures::tone(20.0)));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/long.mov")));
    film.store.save(film.project);
    const QString out = TestSupport::freshFolder(QStringLiteral("killed-export-out"));
    const QString temporary = QDir::tempPath();

    QProcess exporter;
    startOnItsOwn(exporter, "DISABLED_anExportToBeKilled", kKilledExport,
                  {temporary, qEnvironmentVariable("XDG_DATA_HOME"), film.root, out});
    const QString soundPattern = QStringLiteral("^(cadenzo|captions)-") + kUuid + QStringLiteral("\\.caf$");
    // kill -9 while the film is being written.
    const bool writing = TestSupport::waitUntil(
        [&] { return namesIn(temporary, soundPattern).size() == 2 && namesIn(out, kFilmPattern).size() == 1; }, 60000);
    exporter.kill();
    exporter.waitForFinished();
    ASSERT_TRUE(writing) << exporter.readAllStandardOutput().toStdString();
    const QStringList leftSounds = namesIn(temporary, soundPattern);
    const QStringList leftFilm = namesIn(out, kFilmPattern);

    // Files of other names, and a temporary that this running process holds, stay.
    const QStringList others = {QStringLiteral("cadenzo-notes.caf"), QStringLiteral("captions-1.caf"),
                                QStringLiteral("cadenzo-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                    QStringLiteral(".caf")};
    for (const QString& name : others) {
        QFile file(temporary + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const StudioTemporary held(StudioTemporary::Kind::exportSound);
    ASSERT_TRUE(QFile::exists(held.path()));

    EXPECT_EQ(StudioTemporary::removeLeftovers(), 3);
    for (const QString& name : leftSounds) EXPECT_FALSE(QFile::exists(temporary + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_FALSE(QFile::exists(out + QLatin1Char('/') + leftFilm.first()));
    for (const QString& name : others) EXPECT_TRUE(QFile::exists(temporary + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFile::exists(held.path()));
    EXPECT_EQ(StudioTemporary::removeLeftovers(), 0) << "the notes of the removed film went with it";
}

// Run by the test below in a process of its own: makes a hidden film in the folder it is given
// and ends at once, leaving the film and its note behind as a killed export does.
const char* const kLeftFilm = "CADENZO_FILM_TO_LEAVE";

TEST(StudioTemporary, DISABLED_aFilmToLeaveBehind) {
    const QStringList places = qEnvironmentVariable(kLeftFilm).split(QLatin1Char('\n'));
    ASSERT_EQ(places.size(), 2);
    qputenv("XDG_DATA_HOME", QFile::encodeName(places[0]));
    const StudioTemporary film(StudioTemporary::Kind::film, places[1]);
    ASSERT_FALSE(film.path().isEmpty()) << film.error();
    std::_Exit(0);
}

// A link on the way to a film: an export to a folder reached through a link leaves a film that
// the next start removes; a note that names a link to a folder of the user's, with the hidden
// film name of the note, removes nothing there (not the user's file of that very name).
TEST(StudioTemporary, aLinkedFolderOnTheWayRemovesOnlyTheFilmOfTheNote) {
    const QString films = TestSupport::freshFolder(QStringLiteral("user-films"));
    const QString linked = TestSupport::freshFolder(QStringLiteral("linked-films")) + QStringLiteral("/films");
    ASSERT_TRUE(QFile::link(films, linked));

    QProcess exporter;
    startOnItsOwn(exporter, "DISABLED_aFilmToLeaveBehind", kLeftFilm, {qEnvironmentVariable("XDG_DATA_HOME"), linked});
    ASSERT_TRUE(exporter.waitForFinished(60000));
    ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardOutput().toStdString();
    const QStringList left = namesIn(films, kFilmPattern);
    ASSERT_EQ(left.size(), 1);

    // The forged note: its own film's name, in the linked folder, where the user has a file of
    // exactly that name.
    const QString uuid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000F00D");
    const QString usersFile = films + QStringLiteral("/.cadenzo-") + uuid + QStringLiteral(".mp4");
    {
        QFile file(usersFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a film of the user's");
    }
    const QString note = notesFolder() + QLatin1Char('/') + uuid;
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        file.write(QFile::encodeName(linked + QStringLiteral("/.cadenzo-") + uuid + QStringLiteral(".mp4")));
    }

    EXPECT_EQ(StudioTemporary::removeLeftovers(), 1);
    EXPECT_FALSE(QFile::exists(films + QLatin1Char('/') + left.first())) << "the film the export left";
    EXPECT_TRUE(QFile::exists(usersFile)) << "the user's file";
    EXPECT_FALSE(QFile::exists(note)) << "a note that names no film of ours";
    EXPECT_EQ(StudioTemporary::removeLeftovers(), 0) << "the note of the removed film went with it";
}

// A note left in the temporary films folder may have been put there by anyone: one that names
// any file but the hidden film of its own name (a film of the user's elsewhere, another note's
// film, its own film's name in a relative path or behind a link) removes nothing.
TEST(StudioTemporary, aLeftoverNoteThatNamesAnotherFileRemovesNothing) {
    const QString notes = notesFolder();
    ASSERT_TRUE(QDir().mkpath(notes));
    const QString films = TestSupport::freshFolder(QStringLiteral("user-films"));
    const QString uuid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000CAFE");
    const QString ownName = QStringLiteral(".cadenzo-") + uuid + QStringLiteral(".mp4");
    const QString otherFilm = films + QStringLiteral("/.cadenzo-0A1B2C3D-0000-4000-8000-00000000BEEF.mp4");
    // A relative name is taken from where the process happens to be.
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(films));
    const auto back = qScopeGuard([&] { QDir::setCurrent(working); });

    struct Case {
        const char* what;
        QString file;   // a film of the user's, unlocked as a killed export's would be
        QString named;  // what the note says
        bool link;      // `named` is a link to `file`
        bool noteGoes;  // a note that names no film of ours goes; one whose film is there stays
    };
    const Case cases[] = {
        {"a film elsewhere", films + QStringLiteral("/holiday.mp4"), films + QStringLiteral("/holiday.mp4"), false, true},
        {"another note's film", otherFilm, otherFilm, false, true},
        {"its own name, relative", films + QLatin1Char('/') + ownName, ownName, false, true},
        {"its own name, a link to a film", films + QStringLiteral("/wedding.mp4"), films + QLatin1Char('/') + ownName,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile film(c.file);
            ASSERT_TRUE(film.open(QIODevice::WriteOnly));
            film.write("a film of the user's");
        }
        if (c.link) ASSERT_TRUE(QFile::link(c.file, c.named));
        const QString note = notes + QLatin1Char('/') + uuid;
        {
            QFile file(note);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QFile::encodeName(c.named));
        }
        EXPECT_EQ(StudioTemporary::removeLeftovers(), 0);
        EXPECT_TRUE(QFile::exists(c.file));
        EXPECT_EQ(QFile::exists(note), !c.noteGoes);
        QFile::remove(note);
        if (c.link) QFile::remove(c.named);
        QFile::remove(c.file);
    }
}

}  // namespace
