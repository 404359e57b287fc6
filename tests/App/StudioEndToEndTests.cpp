// The studio from end to end: a studio window opened on a script records two steps from the
// library's virtual camera and a microphone that plays a synthesised reading of the script,
// while the prompter shows each step and follows the words a speech engine hears; then the
// export sheet exports the film, which holds a picture and a sound track, with its SRT and
// WebVTT captions beside it. Real time for the recording and the export; about twenty seconds.

#include "AppTestServices.h"
#include "FakeMotionPreferences.h"
#include "FakePowerState.h"
#include "FakeSpeechSynthesizer.h"
#include "RecordingScriptStore.h"
#include "FollowingSettings.h"
#include "TestSupport.h"

#include "App/AppModel.h"
#include "App/StudioWindow.h"
#include "App/StudioWindows.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/SpeechRecognizer.h"
#include "Prompter/PrompterController.h"
#include "Studio/AppleTTSEngine.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "Studio/StudioCapture.h"
#include "StudioUI/ExportSheet.h"
#include "StudioUI/StudioView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kFirst = QStringLiteral("Hello and welcome to the recording studio.");
const QString kSecond = QStringLiteral("Thank you for watching this short film.");

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The reading of both sentences, 48 kHz mono, with a pause after each.
bool makeReading(const QString& folder, QString* path) {
    const QString spoken = folder + QStringLiteral("/spoken.wav");
    const QString first = folder + QStringLiteral("/first.wav");
    const QString second = folder + QStringLiteral("/second.wav");
    *path = folder + QStringLiteral("/reading.wav");
    return run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                             QStringLiteral("150"), QStringLiteral("-w"), first, kFirst}) &&
           run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                             QStringLiteral("150"), QStringLiteral("-w"), second, kSecond}) &&
           run(QStringLiteral("sox"), {first, second, spoken}) &&
           run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                       QStringLiteral("1"), *path, QStringLiteral("pad"), QStringLiteral("0.3"),
                                       QStringLiteral("0.6")});
}

// A microphone that plays the reading over and over in real time, in 10 ms blocks.
MediaMicrophone readingMicrophone(const QString& wav) {
    const QString graph = QStringLiteral("amovie=%1:loop=0,aresample=48000,asetnsamples=n=480,arealtime").arg(wav);
    return MediaMicrophone{QStringLiteral("reading"), QStringLiteral("Reading"), {MediaInputSpec{QStringLiteral("lavfi"), graph, {}}}};
}

// Pictures for a person to look at, when CADENZO_SCREENSHOT_DIR names a folder.
void picture(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("CADENZO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // laid out and painted as shown
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TEST(StudioEndToEnd, aScriptIsRecordedInTwoStepsAndExportedWithItsCaptions) {
    for (const char* tool : {"espeak-ng", "sox", "ffprobe"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) GTEST_SKIP() << tool << " is not installed";
    // The captions are heard by the system's recogniser, PocketSphinx for English.
    if (!systemSpeechRecognition()->recognizer(QStringLiteral("en-US"), {})->isAvailable())
        GTEST_SKIP() << "the PocketSphinx US English model is not installed";

    const QString folder = TestSupport::freshFolder(QStringLiteral("studio-end-to-end"));
    QString reading;
    ASSERT_TRUE(makeReading(folder, &reading));

    TestSupport::followEnglishByTrackedWords();
    QSettings settings;
    settings.setValue(QStringLiteral("studio.guideMode"), QStringLiteral("off"));
    settings.setValue(QStringLiteral("studio.autoStop"), false);
    settings.setValue(QStringLiteral("studio.tipShown"), true);

    AppTestServices fakes;
    // The prompter's speech engine: each tracking start takes the next one.
    QList<std::shared_ptr<FakeSpeechEngine>> engines;
    for (int i = 0; i < 8; ++i)
        engines << fakes.engines->add(TrackingEngineChoice::apple, std::make_shared<FakeSpeechEngine>(QStringLiteral("Apple")));
    auto store = std::make_shared<RecordingScriptStore>();
    Script script = makeScript(QStringLiteral("Studio demo"),
                               QStringLiteral("## Welcome\n") + kFirst + QStringLiteral("\n## Thanks\n") + kSecond);
    store->stored = {script};
    // The prompter's microphone: the scripted backend plays the same reading, in real time.
    AppModelServices appServices = fakes.services();
    auto microphone = std::make_shared<ScriptedAudioBackend>();
    const AudioBackend::Device builtIn{2, QStringLiteral("builtin"), QStringLiteral("Built-in Microphone"), 1, false};
    microphone->setDevices({builtIn}, builtIn.id);
    microphone->setAuthorization(AudioBackend::Authorization::authorized);
    QString error;
    ASSERT_TRUE(microphone->setSourceFile(reading, true, &error)) << error.toStdString();
    microphone->setPace(ScriptedAudioBackend::Pace::realTime);
    appServices.audio = microphone;
    AppModel app(store, appServices);
    app.library().setSelection(script.id);

    FakePowerState power;
    StudioWindowServices& services = app.studios().services;
    services.devices = [reading] {
        return makeFixedMediaDevices({makeVirtualCamera(QStringLiteral("cam"), QStringLiteral("Test Camera"), {{640, 360, 30.0}})},
                                     readingMicrophone(reading));
    };
    services.projectsRoot = folder + QStringLiteral("/Projects");
    services.model.clock = systemClock();  // the countdowns and the polls run in real time
    services.model.tts = std::make_shared<AppleTTSEngine>(std::make_shared<FakeSpeechSynthesizer>());
    services.model.outputPrivacy = [] { return OutputPrivacy::privateOutput; };
    services.power = &power;
    services.motion = std::make_shared<FakeMotionPreferences>();

    StudioWindow* window = app.studios().open(script.id);
    ASSERT_TRUE(TestSupport::waitUntil([window] { return window->isPrepared(); }, 15000));
    StudioModel& model = *window->model();
    ASSERT_EQ(window->capture()->state(), StudioCapture::State::running()) << window->capture()->state().message.toStdString();
    ASSERT_EQ(model.project().steps.size(), 2);

    // Each step: record, the reader's words reach the prompter, stop after a few seconds.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(model.selectedStepIndex(), step);
        model.record();
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            fakes.clock->advance(0.05);
            return model.phase().kind == StudioModel::Phase::Kind::recording;
        }, 15000));
        EXPECT_TRUE(app.prompter().isVisible());
        EXPECT_EQ(app.prompter().paragraphs(), QStringList{step == 0 ? kFirst : kSecond});
        // The speech engine hears the step; the prompter follows it to its last words.
        const QString words = step == 0 ? kFirst : kSecond;
        TestSupport::waitUntil([&] {
            fakes.clock->advance(0.05);
            for (const auto& engine : engines)
                if (engine->startCalls > engine->stopCalls) engine->send(words);
            return model.reachedEndAt().has_value();
        }, 6000);
        EXPECT_TRUE(model.reachedEndAt().has_value()) << "the prompter followed the reading to its end";
        if (step == 0) picture(*window, QStringLiteral("studio-recording"));
        QTest::qWait(4000);  // the take: one reading of the script
        model.stop();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return model.phase() == StudioModel::Phase::idle(); }, 20000));
        EXPECT_EQ(model.project().steps[step].takes.size(), 1);
    }
    for (const RecordingStep& step : model.project().steps) {
        const auto info = probeMedia(*model.url(step.takes.first()));
        ASSERT_TRUE(info.has_value());
        EXPECT_GT(info->durationSeconds, 2.0);
    }

    // The export, through the sheet the toolbar opens.
    StudioView& view = *window->view();
    ASSERT_TRUE(view.exportButton()->isEnabled());
    view.exportButton()->click();
    auto* sheet = qobject_cast<ExportSheet*>(view.sheet());
    ASSERT_NE(sheet, nullptr);
    const QString films = folder + QStringLiteral("/Films");
    QDir().mkpath(films);
    sheet->setChooseFolder([films](QWidget*, const QString&) { return std::optional<QString>(films); });
    // Captions burned into the picture, in a box.
    sheet->captionsPicker()->setCurrentIndex(sheet->captionsPicker()->findData(int(ExportSettings::CaptionStyle::box)));
    sheet->startButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto kind = model.exportPhase().kind;
        return kind == StudioModel::ExportPhase::Kind::done || kind == StudioModel::ExportPhase::Kind::failed;
    }, 240000));
    ASSERT_EQ(model.exportPhase().kind, StudioModel::ExportPhase::Kind::done) << model.exportPhase().message.toStdString();
    picture(*sheet, QStringLiteral("studio-export-sheet-done"));
    picture(*window, QStringLiteral("studio-export-done"));

    const QStringList files = model.exportPhase().files;
    ASSERT_GE(files.size(), 3);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("Studio demo 9x16.mp4"));
    const auto film = probeMedia(files[0]);
    ASSERT_TRUE(film.has_value());
    EXPECT_GT(film->durationSeconds, 4.0);
    bool video = false;
    bool audio = false;
    for (const MediaStreamInfo& stream : film->streams) {
        video = video || stream.kind == MediaStreamInfo::Kind::video;
        audio = audio || stream.kind == MediaStreamInfo::Kind::audio;
    }
    EXPECT_TRUE(video);
    EXPECT_TRUE(audio);
    for (const QString& suffix : {QStringLiteral("srt"), QStringLiteral("vtt")}) {
        const QString path = films + QStringLiteral("/Studio demo 9x16.") + suffix;
        EXPECT_TRUE(files.contains(path)) << suffix.toStdString();
        QFile captions(path);
        ASSERT_TRUE(captions.open(QIODevice::ReadOnly)) << suffix.toStdString();
        EXPECT_TRUE(captions.readAll().contains("-->")) << "at least one caption";
    }
    EXPECT_FALSE(model.project().captions.isEmpty());
    // The film and its captions beside the pictures, for a person to look at.
    if (const QString shots = qEnvironmentVariable("CADENZO_SCREENSHOT_DIR"); !shots.isEmpty())
        for (const QString& file : files) {
            QFile::remove(shots + QLatin1Char('/') + QFileInfo(file).fileName());
            QFile::copy(file, shots + QLatin1Char('/') + QFileInfo(file).fileName());
        }

    sheet->doneButton()->click();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app.prompter().isVisible());
}

}  // namespace
