// Two steps recorded with the real parts: a virtual camera and microphone captured into take
// files, the prompter in studio mode on the real stage following a synthesised English reading
// through the scripted microphone and PocketSphinx, and the studio model stopping each clip by
// itself once the last words were read and the reader fell silent. The clock is stepped one
// audio block at a time, so the reading, the countdowns and the silence all run on it; the
// capture and its take files run in real time, and the clock waits while a take is closed.

#include "../../bench/FollowingEndToEnd/FollowingFixtures.h"

#include "FakeSpeechSynthesizer.h"
#include "FollowingPrompter.h"
#include "StudioPrinting.h"
#include "TestSupport.h"

#include "Platform/Media/MediaDevices.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/WavFile.h"
#include "Studio/AppleTTSEngine.h"
#include "Studio/StudioCapture.h"
#include "Studio/StepSplitter.h"
#include "Studio/StudioModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The capture as the studio model uses it, telling while a take's file is being closed. The
// capture closes it in real time: a clock stepped meanwhile would play the reading on past a
// clip that has not ended yet.
class ClosingWatch final : public StudioRecorder {
public:
    explicit ClosingWatch(std::shared_ptr<StudioRecorder> recorder) : m_recorder(std::move(recorder)) {}

    bool closing() const { return m_closing; }

    std::optional<QString> startRecording(const QString& file) override { return m_recorder->startRecording(file); }
    QCoro::Task<std::optional<QString>> stopRecording() override {
        m_closing = true;
        std::optional<QString> file = co_await m_recorder->stopRecording();
        m_closing = false;
        co_return file;
    }

private:
    std::shared_ptr<StudioRecorder> m_recorder;
    bool m_closing = false;
};

// The reading with silence before, between and after its two sentences (48 kHz mono).
std::vector<float> spaced(const WavFile& audio, double cutSeconds, double leadSeconds, double gapSeconds,
                          double tailSeconds) {
    const double rate = audio.format.sampleRate;
    const auto cut = std::size_t(cutSeconds * rate);
    std::vector<float> out(std::size_t(leadSeconds * rate), 0.0f);
    out.insert(out.end(), audio.samples.begin(), audio.samples.begin() + std::ptrdiff_t(cut));
    out.insert(out.end(), std::size_t(gapSeconds * rate), 0.0f);
    out.insert(out.end(), audio.samples.begin() + std::ptrdiff_t(cut), audio.samples.end());
    out.insert(out.end(), std::size_t(tailSeconds * rate), 0.0f);
    return out;
}

TEST(StudioRecordingEndToEnd, twoStepsAreRecordedFollowedAndStoppedByThemselves) {
    if (!systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), {})->isAvailable())
        GTEST_SKIP() << "the PocketSphinx US English model is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) GTEST_SKIP() << "sox is not installed";

    // The reader says the two steps' sentences, with room for the countdowns in between.
    const FollowingFixtures::Reading reading{QStringLiteral("studio"), {{0, {}}, {1, {}}}};
    const QString folder = TestSupport::freshFolder(QStringLiteral("studioEndToEnd"));
    QString error;
    ASSERT_TRUE(FollowingFixtures::make(reading, folder, &error)) << error.toStdString();
    const auto truth = FollowingFixtures::readTable(folder + QStringLiteral("/studio.tsv"), &error);
    ASSERT_TRUE(truth) << error.toStdString();
    const auto audio = WavFile::read(folder + QStringLiteral("/studio.wav"), &error);
    ASSERT_TRUE(audio) << error.toStdString();
    const int firstWords = int(FollowingFixtures::scriptSentences()[0].split(u8(" ")).size());
    const double cut = ((*truth)[firstWords - 1].end + (*truth)[firstWords].start) / 2.0;
    const std::vector<float> samples = spaced(*audio, cut, 4.0, 7.0, 3.0);

    FollowingPrompter::prepareSettings();
    QSettings settings;
    settings.setValue(QStringLiteral("studio.guideMode"), QStringLiteral("off"));

    // The prompter and its voice following, as the application assembles them.
    WavFile spacedAudio = *audio;
    spacedAudio.samples = samples;
    FollowingPrompter following(spacedAudio);
    const auto& scripted = following.microphone.scripted;
    const auto& gated = following.microphone.gated;
    const auto& clock = following.clock;
    const auto& recognition = following.recognition;
    WordTracker& tracker = *following.tracker;
    PrompterController& prompter = *following.controller;
    prompter.enterStudioMode();
    EXPECT_EQ(prompter.mode(), PrompterMode::floating);

    // The camera and microphone of the studio: the library's test pictures and a tone.
    auto capture = std::make_shared<StudioCapture>(
        makeFixedMediaDevices({makeVirtualCamera(u8("cam"), u8("Camera"), {{320, 240, 30.0}})},
                              makeVirtualMicrophone(u8("mic"))),
        clock);
    QCoro::waitFor(capture->start());
    ASSERT_EQ(capture->state(), StudioCapture::State::running()) << capture->state().message.toStdString();

    // A two-step project; the guide stays silent (it is off).
    RecordingProject project = RecordingProject::make(u8("Studio demo"), clock->wallNow());
    project.scriptText = FollowingFixtures::scriptSentences()[0] + u8("\n") + FollowingFixtures::scriptSentences()[1];
    project.splitBefore = QStringList{FollowingFixtures::scriptSentences()[1]};
    project.steps = StepSplitter::steps(*project.scriptText, *project.splitBefore);
    ASSERT_EQ(project.steps.size(), 2);
    const QString root = folder + u8("/Projects");
    StudioModel::Services services;
    services.clock = clock;
    services.tts = std::make_shared<AppleTTSEngine>(std::make_shared<FakeSpeechSynthesizer>());
    services.outputPrivacy = [] { return OutputPrivacy::privateOutput; };
    const auto recorder = std::make_shared<ClosingWatch>(capture);
    StudioModel model(project, ProjectStore(root), &prompter, recorder, services);
    model.setAdvancesAfterTake(true);
    std::vector<StudioModel::Phase> phases;
    QObject::connect(&model, &StudioModel::phaseChanged, [&] { phases.push_back(model.phase()); });
    std::vector<double> reachedEnd;  // when each clip saw its last words

    // Steps the clock with the microphone: a block of the reading at a time while it is
    // captured, a display frame at a time otherwise; the tracker's engine loads, and a take's
    // file closes, in real time.
    const double blockSeconds = double(AudioBackend::kBlockFrames) / audio->format.sampleRate;
    const auto blocks = (static_cast<long long>(samples.size()) + AudioBackend::kBlockFrames - 1) / AudioBackend::kBlockFrames;
    long long next = 1;
    bool secondStarted = false;
    model.record();
    while (clock->now() < double(samples.size()) / audio->format.sampleRate + 10.0) {
        const auto busy = [&] { return tracker.status() == WordTracker::Status::loading || recorder->closing(); };
        if (busy()) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy(); }, 30000));
            continue;
        }
        const bool capturing = scripted->capturesRunning() > 0 && scripted->blocksDelivered() < blocks;
        if (capturing && gated->waitForBlocks(next, [&] {
                return scripted->capturesRunning() == 0 || scripted->blocksDelivered() >= blocks;
            })) {
            clock->advance(blockSeconds);
            recognition->waitUntilIdle();
            for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
            gated->allow(++next);
        } else {
            clock->advance(1.0 / 30.0);
            QCoreApplication::processEvents();
        }
        if (model.reachedEndAt() && (reachedEnd.empty() || reachedEnd.back() != *model.reachedEndAt()))
            reachedEnd.push_back(*model.reachedEndAt());
        if (model.phase() == StudioModel::Phase::idle()) {
            if (!secondStarted && model.project().steps[0].takes.size() == 1) {
                ASSERT_EQ(model.selectedStepIndex(), 1) << "the selection moved on to the second step";
                model.record();
                secondStarted = true;
            } else if (secondStarted) {
                break;
            }
        }
    }
    gated->open();

    // Each clip ended by itself, after its last words.
    ASSERT_EQ(model.phase(), StudioModel::Phase::idle());
    const auto& steps = model.project().steps;
    ASSERT_EQ(steps[0].takes.size(), 1);
    ASSERT_EQ(steps[1].takes.size(), 1) << "the second step was recorded";
    EXPECT_EQ(reachedEnd.size(), 2u);
    const auto recordingPhases = std::count(phases.begin(), phases.end(), StudioModel::Phase::recording(std::nullopt));
    EXPECT_EQ(recordingPhases, 2);
    EXPECT_FALSE(model.errorMessage()) << model.errorMessage().value_or(QString()).toStdString();

    // Two playable takes on disk, and the project saved with both.
    for (const RecordingStep& step : steps) {
        const Take& take = step.takes.front();
        EXPECT_TRUE(take.subclips.isEmpty());
        const auto file = model.url(take);
        ASSERT_TRUE(file && QFile::exists(*file)) << take.file.toStdString();
        const auto info = probeMedia(*file);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->firstVideo() && info->firstAudio());
        EXPECT_GT(take.duration, 0.0);
        EXPECT_NEAR(take.duration, info->durationSeconds, 1e-6);
    }
    const QList<RecordingProject> stored = ProjectStore(root).loadAll();
    ASSERT_EQ(stored.size(), 1);
    ASSERT_EQ(stored[0].steps.size(), 2);
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(stored[0].steps[s].takes.size(), 1);
        const Take& saved = stored[0].steps[s].takes.front();
        EXPECT_EQ(saved.id, steps[s].takes.front().id);
        EXPECT_EQ(saved.file, steps[s].takes.front().file);
        EXPECT_DOUBLE_EQ(saved.duration, steps[s].takes.front().duration);
    }

    // For a look at the result: CADENZO_STUDIO_DEMO names a folder to copy the project into.
    if (const QString demo = qEnvironmentVariable("CADENZO_STUDIO_DEMO"); !demo.isEmpty()) {
        const QString from = ProjectStore(root).projectFolder(project.id);
        QDir().mkpath(demo + u8("/takes"));
        QFile::copy(from + u8("/project.json"), demo + u8("/project.json"));
        for (const RecordingStep& step : steps)
            QFile::copy(from + u8("/") + step.takes.front().file, demo + u8("/") + step.takes.front().file);
    }

    prompter.hide();
    capture->stop();
    for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
    TestSupport::clearSettings();
}

}  // namespace
