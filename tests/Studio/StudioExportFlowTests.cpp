/*
 * Follows a StudioModel through an export, from captions to film to caption files, and checks what
 * it shows and logs when a stage is skipped, cancelled or fails. In the fixture, makeWithExporter
 * puts coroutine fakes into the harness and builds the model on them; run starts an export and
 * then moves the fake clock, without which the captions pause would not pass. The tests read the
 * outcome from the model's phase, the fields the fakes filled, the caption files and the tracking
 * log. That log is one file shared between tests, so a test that checks its lines removes it
 * first. The last test leaves the real exporter in place and fakes only speech and transcription.
 */
#include "ExportFixtures.h"
#include "StudioHarness.h"

#include "Platform/Localization.h"
#include "Studio/CaptionFiles.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QFile>

#include <limits>
#include <stdexcept>

namespace {

// A log that cannot be opened reads as empty text, so after a test has removed it, polling finds
// no match until a line is written again.
QString logText() {
    QFile file(TrackingLog::fileURL());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Rereads the whole log for up to two seconds, so a line that arrives after the phase has changed
// is still found. The match is a plain substring; callers end their text with a newline so that a
// longer line with the same beginning does not pass.
bool logged(const QString& text) {
    return TestSupport::waitUntil([&] { return logText().contains(text); }, 2000);
}

// A missing file gives the same empty bytes as an empty one, so comparing with text that is not
// empty also shows that the file was written.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The export flow on fakes: segments of one take, words the test sets (or a failure, or a wait
// until the test lets it go), and an exporter that records what it was given and returns a
// result without writing a film.
struct ExportFlow : ::testing::Test {
    StudioHarness h;
    QString out = TestSupport::freshFolder(QStringLiteral("export-out"));
    QList<TimedWord> words = {{"hello", 0.2, 0.5}, {"world", 0.55, 0.9}};
    // The fakes read these switches when they run, not when the model is made, so a test can
    // change one between two exports of the same model.
    bool transcriptionFails = false;
    bool exporterFails = false;
    int transcriptions = 0;
    int exports = 0;
    QList<Caption> exportedCaptions;
    QString exportedName;
    std::optional<Framing::Aspect> exportedAspect;
    std::function<void(double)> progress;
    // The flag the model handed to the latest transcription, kept so that a test can see
    // cancelExport reach it.
    std::shared_ptr<CaptionTranscriber::CancelFlag> transcriptionCancel;
    // Holds the transcription until it is set to true.
    std::shared_ptr<bool> heardAll = std::make_shared<bool>(true);
    StudioExporter::Result result;
    // Earlier models of a test that makes several, moved here so that references to them stay
    // valid. Declared after the harness, they are destroyed before it, while what they were built
    // on still exists.
    std::vector<std::unique_ptr<StudioModel>> kept;

    // The model on fakes, with an exporter that records what it was given.
    StudioModel& makeWithExporter(RecordingProject project) {
        // Gives the same single segment whatever the project holds, hence "1 segments" in the
        // expected log lines.
        h.segments = [](RecordingProject, ProjectStore) -> QCoro::Task<std::vector<StudioExporter::Segment>> {
            co_return std::vector<StudioExporter::Segment>{{QStringLiteral("/takes/a.mov"), 0.0, 2.0}};
        };
        // The captured this is used again after the wait. A lambda coroutine's captures live in
        // the closure, not in the coroutine frame, so the closure must not be destroyed or
        // replaced while a transcription waits.
        h.transcribe = [this](std::vector<StudioExporter::Segment>, QString, QString,
                              std::shared_ptr<CaptionTranscriber::CancelFlag> cancel) -> QCoro::Task<QList<TimedWord>> {
            ++transcriptions;
            transcriptionCancel = cancel;
            const auto released = heardAll;
            const auto clock = h.clock;
            while (!*released) co_await clock->sleep(0.1);
            // Checked after the wait and before the failure switch, so a transcription cancelled
            // while held ends as cancelled even if it was also set to fail.
            if (cancel && cancel->isCancelled()) throw CaptionTranscriber::Cancelled();
            if (transcriptionFails) throw CaptionTranscriber::TranscriberError::unavailable();
            co_return QList<TimedWord>(words);  // a copy: returning the member itself would move it
        };
        // Notes its arguments before it may throw, so a failed export is counted too. The URL it
        // returns is only a path: a film never appears in the folder, just the caption files the
        // model writes.
        h.exportFilm = [this](RecordingProject, ProjectStore, QString folder, QString fileName,
                              std::optional<Framing::Aspect> aspect, QList<Caption> captions,
                              std::function<void(double)> report,
                              std::shared_ptr<StudioExporter::ExportMonitor>) -> QCoro::Task<StudioExporter::Result> {
            ++exports;
            exportedCaptions = captions;
            exportedName = fileName;
            exportedAspect = aspect;
            progress = report;
            if (exporterFails) throw StudioExporter::ExportError::failed(QStringLiteral("the encoder broke"));
            StudioExporter::Result made = result;
            made.url = folder + QLatin1Char('/') + StudioExporter::safeFilmName(fileName);
            co_return made;
        };
        // Figures with a second decimal show the rounding to one: 12.34 is logged as 12.3 s, and
        // -23.04 appears in the summary as -23.0.
        result.duration = 12.34;
        result.renderSize = QSize(1080, 1080);
        result.loudnessBefore = {-23.04, -2.0};
        result.loudnessAfter = {-14.0, -1.0};
        if (h.model) kept.push_back(std::move(h.model));
        return h.make(std::move(project));
    }

    static RecordingProject project(const QString& title = QStringLiteral("Demo")) {
        RecordingProject p = StudioHarness::project({QStringLiteral("Hello world.")});
        p.title = title;
        p.steps[0].takes << StudioHarness::take(QStringLiteral("A"));
        return p;
    }

    // Runs an export until it ends (the captions pause passes on the fake clock).
    void run(StudioModel& model, StudioModel::Preset preset = StudioModel::Preset::square) {
        // The export must start before the clock moves: the pause counts from the moment the
        // export begins to wait, so time advanced earlier would not end it.
        model.exportFilm(preset, out);
        h.clock->advance(StudioModel::kCaptionsPause);
        // A failed assertion here leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !model.isExporting(); }));
    }
};

TEST_F(ExportFlow, makesCaptionsExportsAndWritesTheCaptionFilesBesideTheFilm) {
    QFile::remove(TrackingLog::fileURL());
    StudioModel& model = makeWithExporter(project());
    std::vector<StudioModel::ExportPhase::Kind> phases;
    QObject::connect(&model, &StudioModel::exportPhaseChanged, [&] { phases.push_back(model.exportPhase().kind); });
    run(model);
    using Kind = StudioModel::ExportPhase::Kind;
    EXPECT_EQ(phases, (std::vector<Kind>{Kind::transcribing, Kind::exporting, Kind::done}));
    EXPECT_EQ(exportedName, QStringLiteral("Demo 1x1.mp4"));
    EXPECT_EQ(exportedAspect, Framing::Aspect::square);
    ASSERT_EQ(exportedCaptions.size(), 1);
    // The fake heard "hello" and "world"; the capital and the full stop come from the step's text.
    EXPECT_EQ(exportedCaptions[0].lines, QStringList{"Hello world."});
    EXPECT_EQ(model.project().captions, exportedCaptions);
    // This signature decides reuse: the next run changes only the preset and hears nothing, while
    // the trim further down changes the signature and brings a second transcription.
    EXPECT_EQ(model.project().captionsMadeFrom, model.project().selectedTakesSignature());
    const QStringList files = {out + "/Demo 1x1.mp4", out + "/Demo 1x1.srt", out + "/Demo 1x1.vtt"};
    EXPECT_EQ(model.exportPhase().files, files);
    EXPECT_EQ(fileText(files[1]), srt(exportedCaptions).toUtf8());
    EXPECT_EQ(fileText(files[2]), webVTT(exportedCaptions).toUtf8());
    EXPECT_EQ(model.exportPhase().summary, Localization::format(QStringLiteral("studio.export.summary %@ %@ %@ %@"),
                                                                {"-23.0", "-2.0", "-14.0", "-1.0"}));
    EXPECT_TRUE(logged("studio: making captions\n"));
    EXPECT_TRUE(logged("studio: tracking paused for captions\n"));
    EXPECT_TRUE(logged("studio: captions heard 2 words in 1 segments\n"));
    EXPECT_TRUE(logged("studio: exported Demo 1x1.mp4 12.3 s 1080x1080, 1 captions\n"));

    // The same takes again: the captions are reused, nothing is heard.
    QFile::remove(TrackingLog::fileURL());
    run(model, StudioModel::Preset::vertical);
    EXPECT_EQ(transcriptions, 1);
    EXPECT_EQ(exportedName, QStringLiteral("Demo 9x16.mp4"));
    EXPECT_EQ(exportedAspect, Framing::Aspect::vertical);
    EXPECT_TRUE(logged("studio: captions reused (1, same takes)\n"));

    // A take trimmed since: they are made again.
    RecordingProject trimmed = model.project();
    trimmed.steps[0].takes[0].trimIn = 0.5;
    model.setProject(trimmed);
    run(model, StudioModel::Preset::landscape);
    EXPECT_EQ(transcriptions, 2);
    EXPECT_EQ(exportedName, QStringLiteral("Demo 16x9.mp4"));
}

TEST_F(ExportFlow, captionsAreMadeOnlyWhenBurnedInOrWritten) {
    struct Case {
        const char* name;
        ExportSettings::CaptionStyle style;
        bool files;
        int transcriptions;
        int writtenFiles;
    };
    // The last number counts the files listed at the end: the film alone is 1, the film with its
    // .srt and .vtt is 3.
    const Case kCases[] = {
        {"no style, no files", ExportSettings::CaptionStyle::none, false, 0, 1},
        {"no style, files", ExportSettings::CaptionStyle::none, true, 1, 3},
        {"a style, no files", ExportSettings::CaptionStyle::box, false, 1, 1},
    };
    for (const Case& c : kCases) {
        QFile::remove(TrackingLog::fileURL());
        // The cases share one fixture, so the count starts again for each; the exported captions
        // need no reset because every export overwrites them.
        transcriptions = 0;
        RecordingProject p = project();
        p.exportSettings.captionStyle = c.style;
        p.exportSettings.writeSubtitleFiles = c.files;
        StudioModel& model = makeWithExporter(p);
        run(model);
        EXPECT_EQ(transcriptions, c.transcriptions) << c.name;
        EXPECT_EQ(model.exportPhase().files.size(), c.writtenFiles) << c.name;
        EXPECT_EQ(exportedCaptions.isEmpty(), c.transcriptions == 0) << c.name;
        // Logged even in the case that transcribes nothing, so this line alone does not show that
        // the takes were heard.
        EXPECT_TRUE(logged("studio: making captions\n")) << c.name;
    }
}

TEST_F(ExportFlow, noWordsOrAFailedTranscriptionExportWithoutCaptions) {
    for (const bool fails : {false, true}) {
        QFile::remove(TrackingLog::fileURL());
        words = {};
        transcriptionFails = fails;
        RecordingProject p = project();
        StudioModel& model = makeWithExporter(p);
        run(model);
        EXPECT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::done);
        EXPECT_TRUE(exportedCaptions.isEmpty());
        // The project's default settings do write caption files, as the first test shows, so a
        // single file here means that empty captions suppress them.
        EXPECT_EQ(model.exportPhase().files.size(), 1) << "no caption files";
        EXPECT_FALSE(model.project().captionsMadeFrom.has_value()) << "the project is left as it was";
        if (fails) {
            EXPECT_TRUE(logged("studio: captions failed: " +
                               CaptionTranscriber::TranscriberError::unavailable().localizedDescription() + "\n"));
        } else {
            EXPECT_TRUE(logged("studio: captions heard 0 words in 1 segments\n"));
        }
    }
}

TEST_F(ExportFlow, aCancelWhileTheTakesAreHeardEndsIdleAndExportsNothing) {
    *heardAll = false;
    StudioModel& model = makeWithExporter(project());
    model.exportFilm(StudioModel::Preset::square, out);
    h.clock->advance(StudioModel::kCaptionsPause);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return transcriptions == 1; }));
    EXPECT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::transcribing);
    model.exportFilm(StudioModel::Preset::vertical, out);  // ignored while one runs
    model.cancelExport();
    EXPECT_TRUE(transcriptionCancel->isCancelled());
    *heardAll = true;
    // Setting the flag is not enough: the fake sleeps in steps of 0.1 s on the fake clock, and
    // needs this advance to wake, see the release and throw the cancellation.
    h.clock->advance(0.1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model.isExporting(); }));
    EXPECT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::idle);
    EXPECT_EQ(exports, 0);
    // Still one, so the second exportFilm call was neither started nor queued.
    EXPECT_EQ(transcriptions, 1);
    EXPECT_TRUE(QDir(out).isEmpty());
}

TEST_F(ExportFlow, anExporterFailureIsShownAndLogged) {
    QFile::remove(TrackingLog::fileURL());
    exporterFails = true;
    StudioModel& model = makeWithExporter(project());
    run(model);
    EXPECT_EQ(model.exportPhase(), StudioModel::ExportPhase::failed(QStringLiteral("the encoder broke")));
    EXPECT_TRUE(logged("studio: export failed: the encoder broke\n"));
    // A new export can start after a failure.
    exporterFails = false;
    run(model);
    EXPECT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::done);
}

TEST_F(ExportFlow, progressCountsOnlyWhileExporting) {
    StudioModel& model = makeWithExporter(project());
    run(model);
    ASSERT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::done);
    model.reportExportProgress(0.5);
    // Delivers the queued report before the check; without this the phase would still be done
    // merely because nothing had been applied yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::done) << "a late report is dropped";
    model.setExportPhase(StudioModel::ExportPhase::exporting(0.1));
    model.reportExportProgress(0.6);
    EXPECT_EQ(model.exportPhase().fraction, 0.1) << "applied later, on the main thread";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.exportPhase().fraction == 0.6; }));
}

TEST_F(ExportFlow, theSummaryShowsADashForSilence) {
    StudioExporter::Result silent;
    silent.loudnessBefore = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    silent.loudnessAfter = {-16.04, -1.05};
    // Infinity and NaN both become an en dash. The double nearest to 1.05 lies slightly above it,
    // so -1.05 rounds to -1.1 and not to -1.0.
    EXPECT_EQ(StudioModel::exportSummary(silent),
              Localization::format(QStringLiteral("studio.export.summary %@ %@ %@ %@"),
                                   {QStringLiteral("\u2013"), QStringLiteral("\u2013"), "-16.0", "-1.1"}));
}

TEST_F(ExportFlow, aTitleWithASeparatorStaysInsideTheChosenFolder) {
    StudioModel& model = makeWithExporter(project(QStringLiteral("../Q1/Q2 plan")));
    run(model);
    ASSERT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::done);
    for (const QString& file : model.exportPhase().files) EXPECT_EQ(QFileInfo(file).absolutePath(), out) << file.toStdString();
    // In "../Q1/Q2 plan" the leading dots are dropped and each slash becomes a dash, giving
    // "-Q1-Q2 plan". The film exists only as a path here, so a caption file is what proves the
    // writing.
    EXPECT_TRUE(QFile::exists(out + "/-Q1-Q2 plan 1x1.srt"));
}

// The real exporter once: a project titled Demo exported square.
TEST(ExportFlowEndToEnd, aDemoExportedSquareWritesTheFilmAndBothCaptionFiles) {
    ExportFixtures::Film film(QStringLiteral("export-flow"));
    film.project.title = QStringLiteral("Demo");
    ASSERT_TRUE(ExportFixtures::writeTake(film.path("takes/a.mov"), 1.0, MediaFixtures::tone(1.0)));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/a.mov")));
    film.project.steps[0].text = QStringLiteral("Hello world.");
    auto clock = std::make_shared<FakeClock>();
    StudioModel::Services services;
    services.clock = clock;
    services.tts = std::make_shared<AppleTTSEngine>(std::make_shared<FakeSpeechSynthesizer>());
    // The word times stay within the one-second take written above.
    services.transcribe = [](std::vector<StudioExporter::Segment>, QString, QString,
                             std::shared_ptr<CaptionTranscriber::CancelFlag>) -> QCoro::Task<QList<TimedWord>> {
        co_return QList<TimedWord>{{"hello", 0.1, 0.4}, {"world", 0.45, 0.8}};
    };
    StudioModel model(film.project, film.store, nullptr, std::make_shared<FakeStudioRecorder>(), services);
    const QString out = TestSupport::freshFolder(QStringLiteral("export-flow-out"));
    model.exportFilm(StudioModel::Preset::square, out);
    clock->advance(StudioModel::kCaptionsPause);
    // A real film is encoded here, so the wait allows up to a minute.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model.isExporting(); }, 60000));
    ASSERT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::done) << model.exportPhase().message.toStdString();
    for (const char* name : {"Demo 1x1.mp4", "Demo 1x1.srt", "Demo 1x1.vtt"})
        EXPECT_TRUE(QFile::exists(out + QLatin1Char('/') + QLatin1String(name))) << name;
    EXPECT_TRUE(fileText(out + "/Demo 1x1.srt").contains("Hello world."));
}

}  // namespace
