/*
 * Runs whole exports of small generated films and checks the finished file by probing its streams,
 * reading its bytes and looking at the colours of decoded pictures. Most cases build a Film in a
 * fresh folder, write takes into it, add them as steps and go through exportOf, which turns a
 * throw into an Outcome the test can inspect. Progress is covered twice: through the asynchronous
 * export on an event loop, and through a ProgressPoll driven by hand. The failure cases also
 * compare folder contents, since an export that fails must leave the target folder as it found it.
 * Output folders are separate from the project's, so a stray file shows up in a plain listing.
 */
#include "ExportFixtures.h"
#include "FilmFixtures.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaProbe.h"
#include "Studio/ExportPipeline.h"
#include "Studio/ExportVideo.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// libx265 loses about a kilobyte of its own for every encoder it opens and closes (the leak
// lies inside the library: libavcodec closes the encoder and frees its parameters); the leak
// checker is told to leave that library alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

namespace {

using namespace FilmFixtures;
using ExportFixtures::Film;
using StudioExporter::ExportError;
using StudioExporter::ExportMonitor;

// The integrated loudness of a film with no sound at all. Infinities compare equal to themselves,
// so EXPECT_EQ works on it without a tolerance.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// What an export threw, or its result.
struct Outcome {
    // After exportOf exactly one of the three is set: a result, an ExportError, or the flag for an
    // exception of another type.
    std::optional<StudioExporter::Result> result;
    std::optional<ExportError> exportError;
    bool otherError = false;
};

// Runs the blocking export on the calling thread. Without an aspect the project's own framing
// decides; a given one takes its place for this export. A caller passes a monitor when it needs to
// cancel or to read the encoded share from another thread.
Outcome exportOf(const Film& film, const QString& folder, const QString& name, const QList<Caption>& captions = {},
                 std::optional<Framing::Aspect> aspect = std::nullopt, ExportMonitor* monitor = nullptr) {
    // Stands in when the caller gave no monitor. It lives on this stack frame, which is enough
    // because the export has ended by the time the function returns.
    ExportMonitor own;
    Outcome outcome;
    try {
        outcome.result = StudioExporter::exportFilm(film.project, film.store, folder, name, aspect, captions,
                                                    monitor ? *monitor : own);
    } catch (const ExportError& error) {
        outcome.exportError = error;
    } catch (...) {
        // Anything that is not an ExportError is recorded instead of escaping, which matters in
        // the cancelling test: an exception leaving a std::thread ends the process.
        outcome.otherError = true;
    }
    return outcome;
}

QStringList entries(const QString& folder) {
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would also
    // make the comparisons fail. Sorting by name makes the order predictable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString cancelledText() { return Localization::text(QStringLiteral("studio.export.error.cancelled")); }

// Takes of two sizes and one recorded turned: each is cut by its own picture, all three with
// the red half on the left of the film (the turned one shows it on the right, as it was held).
TEST(ExportPipeline, takesOfTwoSizesMakeAnH264AacFilmOfTheirLength) {
    Film film(QStringLiteral("export-film"));
    const QString out = TestSupport::freshFolder(QStringLiteral("export-film-out"));
    const auto sound = MediaFixtures::tone(1.0);
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/a.mov")), halves(320, 180, "red", "lime", true, 1.0), sound));
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/b.mov")), halves(640, 480, "red", "lime", true, 1.0), sound));
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/c.mov")), halves(320, 180, "red", "lime", false, 1.0), sound, 90));
    for (const char* name : {"takes/a.mov", "takes/b.mov", "takes/c.mov"}) film.addStep(ExportFixtures::take(QLatin1String(name)));
    // A 9:16 cut of a picture 180 high would be 101.25 wide; the film comes out at the even width
    // of 102, checked below as 102 × 180.
    film.project.framing.aspect = Framing::Aspect::vertical;

    // A name that reaches out of the folder stays in it.
    const Outcome outcome = exportOf(film, out, QStringLiteral("../Film 9x16.mp4"));
    ASSERT_TRUE(outcome.result) << (outcome.exportError ? outcome.exportError->text().toStdString() : "another failure");
    const StudioExporter::Result& result = *outcome.result;
    // The slash turns into a dash, giving "..-Film 9x16.mp4", and then the leading dots go, which
    // leaves "-Film 9x16.mp4" inside the chosen folder.
    EXPECT_EQ(result.url, out + QStringLiteral("/-Film 9x16.mp4"));
    EXPECT_EQ(entries(out), QStringList{QStringLiteral("-Film 9x16.mp4")});
    EXPECT_FALSE(QFile::exists(QFileInfo(out).absolutePath() + QStringLiteral("/Film 9x16.mp4")));
    EXPECT_EQ(result.renderSize, QSize(102, 180));
    // The expected length comes from the same segments and stage the exporter offers, not from a
    // fixed 3.0, so the check follows the way takes are laid out in the film.
    const auto stage = StudioExporter::videoStage(StudioExporter::segments(film.project, film.store));
    const double expected = stage.totalSeconds();
    EXPECT_DOUBLE_EQ(result.duration, expected);
    EXPECT_NEAR(result.loudnessAfter.integrated, -14.0, 0.5);
    // The tone has to start well below the target; otherwise the film could measure near -14
    // without the export having changed its level.
    EXPECT_LT(result.loudnessBefore.integrated, -18.0);

    const auto info = probeMedia(result.url);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->firstVideo() && info->firstAudio());
    EXPECT_EQ(info->firstVideo()->codec, QStringLiteral("h264"));
    EXPECT_EQ(info->firstAudio()->codec, QStringLiteral("aac"));
    EXPECT_EQ(QSize(info->firstVideo()->width, info->firstVideo()->height), QSize(102, 180));
    EXPECT_NEAR(info->durationSeconds, expected, 0.05);
    // The index comes before the media data.
    QFile file(result.url);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // indexOf gives -1 for a missing mark, and -1 would pass the "comes before" check below, so
    // the presence of "moov" is asserted first.
    ASSERT_GE(bytes.indexOf("moov"), 0);
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));

    const std::vector<QImage> frames = pictures(result.url);
    // Rounds up to whole pictures at 30 per second, with filmLength in 1/600 s: 1800 gives 54599 /
    // 600 = 90, while 1810, which is 90.5 pictures, gives 54899 / 600 = 91.
    EXPECT_EQ(std::int64_t(frames.size()), (stage.filmLength * 30 + 599) / 600);
    ASSERT_GE(frames.size(), 80u);
    struct Look {
        int frame;
        ColourTest left;
        ColourTest right;
    };
    // Two pictures for each second of film, and so for each one-second take: 5 and 25, 35 and 55,
    // 65 and 85. The last pair expects the colours swapped because the third take was recorded
    // turned.
    const Look looks[] = {{5, isRed, isGreen}, {25, isRed, isGreen}, {35, isRed, isGreen},
                          {55, isRed, isGreen}, {65, isGreen, isRed}, {85, isGreen, isRed}};
    for (const Look& look : looks) {
        const QImage& image = frames[std::size_t(look.frame)];
        // Columns 25 and 76 are about the middle of the left and right halves of a picture 102
        // wide, far from the edge where scaling and compression blend the two colours.
        EXPECT_TRUE(look.left(image.pixelColor(25, 90))) << look.frame;
        EXPECT_TRUE(look.right(image.pixelColor(76, 90))) << look.frame;
    }
}

TEST(ExportPipeline, captionsShowOnlyInTheirTimeAndTheBrandStyleWordByWord) {
    Film film(QStringLiteral("export-captions"));
    const QString out = TestSupport::freshFolder(QStringLiteral("export-captions-out"));
    // The picture is black throughout, so any white or magenta found later must come from a
    // caption.
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/dark.mov")), QStringLiteral("color=c=black:s=320x180:r=30:d=2.5"),
                          MediaFixtures::tone(2.5)));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/dark.mov")));
    film.project.framing.aspect = Framing::Aspect::landscape;
    film.project.exportSettings.captionStyle = ExportSettings::CaptionStyle::brand;
    Caption plain;
    plain.start = 0.5;
    plain.end = 1.0;
    plain.lines = {QStringLiteral("Hello there")};  // no word times: drawn whole, without a highlight
    Caption words;
    words.start = 1.2;
    words.end = 2.0;
    words.lines = {QStringLiteral("one two")};
    // Word times count from the start of the film, like the caption's own start, with one entry
    // per word: "one" at 1.2 s and "two" at 1.6 s.
    words.wordStarts = {1.2, 1.6};

    const Outcome outcome = exportOf(film, out, QStringLiteral("Captions.mp4"), {plain, words});
    ASSERT_TRUE(outcome.result);
    const std::vector<QImage> frames = pictures(outcome.result->url);
    ASSERT_GE(frames.size(), 70u);
    // The lower 80 of the film's 180 rows, where captions belong; the 100 rows above must stay
    // free of white.
    const QRect band(0, 100, 320, 80);
    struct Look {
        int frame;  // at 30 per second
        bool white;
        bool magenta;
    };
    // In seconds: 0.33 is before the first caption, 0.67 and 0.97 are inside it, 1.03 is in the
    // gap, 1.33 and 1.73 fall on the first and second word, and 2.07 is after the end. Pictures 29
    // and 31 lie one picture either side of the 1.0 s end.
    const Look looks[] = {{10, false, false}, {20, true, false}, {29, true, false}, {31, false, false},
                          {40, true, true},   {52, true, true},  {62, false, false}};
    for (const Look& look : looks) {
        const QImage& image = frames[std::size_t(look.frame)];
        // More than 30 pixels count as drawn text, so a few pixels altered by compression don't
        // decide the outcome.
        EXPECT_EQ(count(image, band, isWhite).pixels > 30, look.white) << look.frame;
        EXPECT_EQ(count(image, band, isMagenta).pixels > 30, look.magenta) << look.frame;
        EXPECT_EQ(count(image, QRect(0, 0, 320, 100), isWhite).pixels, 0) << look.frame;
    }
    // The highlight moves from the first word to the second.
    EXPECT_LT(count(frames[40], band, isMagenta).meanX + 20.0, count(frames[52], band, isMagenta).meanX);

    film.project.exportSettings.captionStyle = ExportSettings::CaptionStyle::none;
    const Outcome bare = exportOf(film, out, QStringLiteral("Bare.mp4"), {plain, words});
    ASSERT_TRUE(bare.result);
    // Picture 20 showed white in the film above, so its absence here is due to the style alone,
    // the captions passed being the same.
    EXPECT_EQ(count(pictures(bare.result->url)[20], band, isWhite).pixels, 0);
}

// The outcome of the asynchronous export, awaited on this thread's event loop.
struct AsyncOutcome {
    std::optional<StudioExporter::Result> result;
    std::exception_ptr error;
    // Set last, after the result or the error, so whoever sees it true can read the other two.
    bool done = false;
};

// Both parameters are taken by value because a coroutine outlives the call that started it: they
// are kept in its frame, where references to the caller's temporaries would dangle. The shared
// outcome also stays valid if the test returns early at a failed ASSERT.
QCoro::Task<> awaitExport(QCoro::Task<StudioExporter::Result> task, std::shared_ptr<AsyncOutcome> outcome) {
    try {
        // Awaiting the task rethrows what the export threw, so the catch below receives failures
        // as well.
        outcome->result = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

TEST(ExportPipeline, progressArrivesOnTheCallingThreadAndOnlyGrows) {
    Film film(QStringLiteral("export-progress"));
    const QString out = TestSupport::freshFolder(QStringLiteral("export-progress-out"));
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/a.mov")), QStringLiteral("testsrc2=s=320x180:r=30:d=2"),
                          MediaFixtures::tone(2.0)));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/a.mov")));
    std::vector<double> fractions;
    bool elsewhere = false;
    auto outcome = std::make_shared<AsyncOutcome>();
    auto waiting = awaitExport(StudioExporter::exportFilm(film.project, film.store, out, QStringLiteral("Film.mp4"),
                                                          std::nullopt, {},
                                                          [&](double fraction) {
                                                              // Sticky: one call on a thread other than the
                                                              // application's keeps it true to the end.
                                                              elsewhere |= QThread::currentThread() != qApp->thread();
                                                              fractions.push_back(fraction);
                                                          }),
                               outcome);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }, 60000));
    ASSERT_FALSE(outcome->error);
    ASSERT_TRUE(outcome->result);
    EXPECT_FALSE(elsewhere);
    ASSERT_GE(fractions.size(), 3u);
    // The exact values 0.1, 0.3 and 1.0 are stages that are passed on unchanged; the encoded share
    // fills the range between 0.3 and 1.0.
    EXPECT_EQ(fractions.front(), 0.1);
    EXPECT_NE(std::find(fractions.begin(), fractions.end(), 0.3), fractions.end());
    EXPECT_EQ(fractions.back(), 1.0);
    // Equal neighbours count as sorted, which is needed because the same fraction may be reported
    // again while encoding.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // A failed export reports nothing more after its failure.
    fractions.clear();
    auto failed = std::make_shared<AsyncOutcome>();
    // This project has no steps, so the export fails before its first stage and the list stays
    // empty altogether.
    Film empty(QStringLiteral("export-progress-empty"));
    auto waitingEmpty = awaitExport(StudioExporter::exportFilm(empty.project, empty.store, out, QStringLiteral("Empty.mp4"),
                                                               std::nullopt, {}, [&](double f) { fractions.push_back(f); }),
                                    failed);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return failed->done; }, 20000));
    ASSERT_TRUE(failed->error);
    EXPECT_TRUE(fractions.empty());
}

TEST(ProgressPoll, passesStagesThenTheEncodedShareAndNeverGoesBack) {
    auto monitor = std::make_shared<ExportMonitor>();
    std::vector<double> fractions;
    // The test calls pollProgress itself and runs no event loop in between, so the number of
    // reports after each call is exact and doesn't depend on timing.
    StudioExporter::ProgressPoll poll(monitor, [&](double f) { fractions.push_back(f); });
    monitor->reportStage(0.1);
    poll.start();
    EXPECT_TRUE(poll.isActive());
    // start() passes on the current stage at once instead of waiting for the first interval.
    EXPECT_EQ(fractions, std::vector<double>{0.1});
    monitor->reportStage(0.3);
    monitor->reportEncoded(0.5);
    // A single pass delivers both the new stage and the encoded share, which is why the list grows
    // from one entry to three.
    poll.pollProgress();
    ASSERT_EQ(fractions.size(), 3u);
    EXPECT_EQ(fractions[1], 0.3);
    // The share is scaled into what is left after the 0.3 stage: 0.3 + 0.7 × 0.5 = 0.65.
    EXPECT_DOUBLE_EQ(fractions[2], 0.65);
    poll.pollProgress();  // every pass while encoding
    EXPECT_EQ(fractions.size(), 4u);
    // A share of 0.25 would come to 0.475, below the 0.65 already reported, so the pass adds
    // nothing.
    monitor->reportEncoded(0.25);
    poll.pollProgress();
    EXPECT_EQ(fractions.size(), 4u);
    monitor->reportEncoded(1.0);
    monitor->reportStage(1.0);
    poll.pollProgress();
    EXPECT_EQ(fractions.back(), 1.0);
    // Once 1.0 has been passed on, further passes are silent, unlike the repeats seen while
    // encoding.
    const std::size_t done = fractions.size();
    poll.pollProgress();
    EXPECT_EQ(fractions.size(), done);
    poll.stop();
    EXPECT_FALSE(poll.isActive());
}

// Sets TMPDIR to a folder of the test's own while it lives.
class OwnTemporaryFolder {
public:
    // The members are initialised in the order they are declared, so the old value is saved and
    // the folder made before the body changes the variable for the whole process.
    explicit OwnTemporaryFolder(const QString& name)
        : m_previous(qgetenv("TMPDIR")), m_folder(TestSupport::freshFolder(name)) {
        qputenv("TMPDIR", QFile::encodeName(m_folder));
    }
    ~OwnTemporaryFolder() {
        // qgetenv returns an empty array both for an unset variable and for an empty one, so
        // either case ends with the variable unset.
        if (m_previous.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", m_previous);
    }
    QString path() const { return m_folder; }

private:
    QByteArray m_previous;
    QString m_folder;
};

TEST(ExportPipeline, cancellingFailsAndLeavesTheOldFilmAndNoFiles) {
    // Must exist before the exports start, so that temporary files placed by TMPDIR land in a
    // folder that can be checked for leftovers at the end.
    const OwnTemporaryFolder temporary(QStringLiteral("export-cancel-tmp"));
    Film film(QStringLiteral("export-cancel"));
    const QString out = TestSupport::freshFolder(QStringLiteral("export-cancel-out"));
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/a.mov")), QStringLiteral("testsrc2=s=320x180:r=30:d=2"),
                          MediaFixtures::tone(2.0)));
    // Ten steps of the same two-second take make a film of about 20 seconds, long enough for the
    // loop below to catch the encoder at work.
    for (int i = 0; i < 10; ++i) film.addStep(ExportFixtures::take(QStringLiteral("takes/a.mov")));
    const QString old = out + QStringLiteral("/Film.mp4");
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the film exported yesterday");
    }

    // Before it starts, and while it encodes.
    ExportMonitor early;
    // Cancelled before the export sees it: the request has to be honoured from the start and not
    // be reset.
    early.cancel();
    const Outcome before = exportOf(film, out, QStringLiteral("Film.mp4"), {}, std::nullopt, &early);
    ASSERT_TRUE(before.exportError);
    EXPECT_EQ(*before.exportError, ExportError::failed(cancelledText()));

    ExportMonitor monitor;
    Outcome during;
    // Lets the loop below stop if the export ends or fails without encoding anything; otherwise it
    // would wait forever for a share above zero. It is atomic because two threads use it.
    std::atomic<bool> ended{false};
    std::thread exporting([&] {
        during = exportOf(film, out, QStringLiteral("Film.mp4"), {}, std::nullopt, &monitor);
        ended = true;
    });
    while (!monitor.isCancelled() && !ended) {
        // The first encoded share above zero proves that the encoder is running, so the cancel
        // falls in the middle of the work and not in the preparation.
        if (monitor.encoded() > 0.0) monitor.cancel();
        else std::this_thread::yield();
    }
    // The other thread writes `during`, so it may be read only after this join.
    exporting.join();
    ASSERT_TRUE(during.exportError) << "the export ended before it could be cancelled";
    EXPECT_EQ(*during.exportError, ExportError::failed(cancelledText()));
    // A share below 1.0 shows that the export stopped midway and did not encode to the end first.
    EXPECT_LT(monitor.encoded(), 1.0);

    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the film exported yesterday"));
    // The old film is the sole entry: no half-written file, hidden or not, remains beside it.
    EXPECT_EQ(entries(out), QStringList{QStringLiteral("Film.mp4")});
    EXPECT_TRUE(entries(temporary.path()).isEmpty()) << entries(temporary.path()).join(u' ').toStdString();
}

TEST(ExportPipeline, aFilmThatCannotBePutInPlaceLeavesWhatWasThere) {
    Film film(QStringLiteral("export-blocked"));
    const QString out = TestSupport::freshFolder(QStringLiteral("export-blocked-out"));
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/a.mov")), QStringLiteral("testsrc2=s=160x90:r=30:d=1"),
                          MediaFixtures::tone(1.0)));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/a.mov")));
    // A folder, not empty, where the film would go.
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/Film.mp4")));
    {
        // A file cannot be renamed over a folder, and the file inside keeps that folder from being
        // removed as an empty one. The export therefore gets as far as putting the film in place
        // and fails there.
        QFile inside(out + QStringLiteral("/Film.mp4/notes.txt"));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write("kept");
    }
    const Outcome outcome = exportOf(film, out, QStringLiteral("Film.mp4"));
    ASSERT_TRUE(outcome.exportError);
    EXPECT_EQ(outcome.exportError->kind(), ExportError::Kind::failed);
    // The message has to name the film, so that the user can tell what stands in the way.
    EXPECT_TRUE(outcome.exportError->text().contains(QStringLiteral("Film.mp4"))) << outcome.exportError->text().toStdString();
    EXPECT_EQ(entries(out), QStringList{QStringLiteral("Film.mp4")});
    EXPECT_EQ(entries(out + QStringLiteral("/Film.mp4")), QStringList{QStringLiteral("notes.txt")});
}

TEST(ExportPipeline, whatCannotBeExportedFailsBeforeAnythingIsWritten) {
    Film film(QStringLiteral("export-refused"));
    const QString out = TestSupport::freshFolder(QStringLiteral("export-refused-out"));
    // The project has no steps yet.
    const Outcome empty = exportOf(film, out, QStringLiteral("Film.mp4"));
    ASSERT_TRUE(empty.exportError);
    EXPECT_EQ(*empty.exportError, ExportError::nothingToExport());

    // A take with a sound track and no pictures: there is something to export, but nothing to
    // show, which is a different error from an empty project.
    ASSERT_TRUE(ExportFixtures::writeTake(film.path(QStringLiteral("takes/sound.mov")), 1.0, MediaFixtures::tone(1.0), false));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/sound.mov")));
    const Outcome soundOnly = exportOf(film, out, QStringLiteral("Film.mp4"));
    ASSERT_TRUE(soundOnly.exportError);
    EXPECT_EQ(*soundOnly.exportError, ExportError::noVideo());

    // Spaces and dots at the front are dropped, so nothing is left of this name. The project still
    // holds just the sound-only take, so getting the name error here shows that the name is
    // checked before the pictures.
    const Outcome unnamed = exportOf(film, out, QStringLiteral(" ..."));
    ASSERT_TRUE(unnamed.exportError);
    EXPECT_EQ(*unnamed.exportError, ExportError::failed(Localization::text(QStringLiteral("studio.export.error.name"))));
    const Outcome nowhere = exportOf(film, out + QStringLiteral("/missing"), QStringLiteral("Film.mp4"));
    ASSERT_TRUE(nowhere.exportError);
    EXPECT_EQ(nowhere.exportError->kind(), ExportError::Kind::failed);
    // Checked once after all four refusals, so a file left by any of them would be found.
    EXPECT_TRUE(entries(out).isEmpty());
}

TEST(ExportPipeline, hevcFilmOfTakesWithoutSoundHasASilentTrack) {
    Film film(QStringLiteral("export-hevc"));
    const QString out = TestSupport::freshFolder(QStringLiteral("export-hevc-out"));
    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/a.mov")), QStringLiteral("testsrc2=s=320x180:r=30:d=1"), std::nullopt));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/a.mov")));
    film.project.exportSettings.codec = ExportSettings::Codec::hevc;
    // The aspect passed here decides the shape: the largest square in a 320 × 180 picture is 180 ×
    // 180.
    const Outcome outcome = exportOf(film, out, QStringLiteral("Film.mp4"), {}, Framing::Aspect::square);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->renderSize, QSize(180, 180));
    // Silence has no loudness to raise, so it must stay at minus infinity after levelling too, and
    // not turn into NaN or a finite number.
    EXPECT_EQ(outcome.result->loudnessBefore.integrated, kMinusInfinity);
    EXPECT_EQ(outcome.result->loudnessAfter.integrated, kMinusInfinity);
    const auto info = probeMedia(outcome.result->url);
    ASSERT_TRUE(info && info->firstVideo() && info->firstAudio());
    EXPECT_EQ(info->firstVideo()->codec, QStringLiteral("hevc"));
    EXPECT_EQ(info->firstAudio()->codec, QStringLiteral("aac"));
}

TEST(ExportPipeline, filmNamesAreMadeSafe) {
    struct Case {
        const char* name;
        const char* safe;
    };
    // Slashes and backslashes become dashes, control characters vanish, and spaces, tabs and dots
    // at the front are dropped. For "../../etc/film.mp4" that gives "..-..-etc-film.mp4" and then
    // "-..-etc-film.mp4": dots after the first dash stay. A name with nothing left becomes empty,
    // which the export refuses.
    const Case cases[] = {
        {"Launch 9x16.mp4", "Launch 9x16.mp4"},
        {"השקה 9x16.mp4", "השקה 9x16.mp4"},
        {"A/B 9x16.mp4", "A-B 9x16.mp4"},
        {"back\\slash.mp4", "back-slash.mp4"},
        {"../../etc/film.mp4", "-..-etc-film.mp4"},
        {".hidden 1x1.mp4", "hidden 1x1.mp4"},
        {" \t. spaced.mp4", "spaced.mp4"},
        {"line\nbreak\x7f.mp4", "linebreak.mp4"},
        {"...", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StudioExporter::safeFilmName(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;

    // A name too long for the file system loses characters before its extension.
    const QString longName = QString(200, QChar(0x05D0)) + QStringLiteral(" 9x16.mp4");
    // The letter takes two bytes in UTF-8, so the name has 209 characters but 409 bytes. A limit
    // counted in characters would let it through, while file systems commonly allow 255 bytes.
    const QString shortened = StudioExporter::safeFilmName(longName);
    EXPECT_LE(shortened.toUtf8().size(), 255);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".mp4")));
    // Guards against cutting far too much: 100 letters take 200 bytes, well within the limit even
    // with the extension.
    EXPECT_TRUE(shortened.startsWith(QString(100, QChar(0x05D0))));
}

}  // namespace
