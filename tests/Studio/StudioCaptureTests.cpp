#include "FakeClock.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaDevices.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"
#include "Studio/StudioCapture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace MediaFixtures;
using Kind = StudioCapture::State::Kind;


// Virtual devices stand in for the camera and the microphone, so everything from the device
// threads to the written file runs as in the application.
MediaCamera cameraA() {
    return makeVirtualCamera(QStringLiteral("cam-a"), QStringLiteral("Camera A"),
                             {{320, 240, 30.0}, {640, 360, 30.0}, {4096, 2160, 30.0}});
}

MediaCamera cameraB() {
    return makeVirtualCamera(QStringLiteral("cam-b"), QStringLiteral("Camera B"), {{320, 180, 30.0}});
}

// A camera (or microphone) that delivers for `seconds` and then stops, as when it is unplugged.
MediaCamera vanishingCamera(double seconds) {
    MediaCamera camera = makeVirtualCamera(QStringLiteral("cam-v"), QStringLiteral("Camera V"), {});
    camera.input.url = QStringLiteral("testsrc2=size=320x240:rate=30:duration=%1,format=yuyv422,realtime").arg(seconds);
    return camera;
}

MediaMicrophone vanishingMicrophone(double seconds) {
    MediaMicrophone microphone = makeVirtualMicrophone(QStringLiteral("mic-v"));
    microphone.inputs[0].url =
        QStringLiteral("sine=frequency=440:sample_rate=48000:samples_per_frame=480:duration=%1,arealtime").arg(seconds);
    return microphone;
}

class StudioCaptureTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QString folder = TestSupport::freshFolder(QStringLiteral("capture"));

    std::unique_ptr<StudioCapture> makeCapture(std::vector<MediaCamera> cameras,
                                               std::optional<MediaMicrophone> microphone = makeVirtualMicrophone(
                                                   QStringLiteral("mic")),
                                               std::optional<QString> defaultCamera = std::nullopt) {
        return std::make_unique<StudioCapture>(
            makeFixedMediaDevices(std::move(cameras), std::move(microphone), std::move(defaultCamera)), clock);
    }

    QString takePath() const {
        return folder + QStringLiteral("/project/takes/") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
               QStringLiteral(".mov");
    }

    static std::optional<QString> stopRecording(StudioCapture& capture) {
        return QCoro::waitFor(capture.stopRecording());
    }

    // Waits until the camera has shown a picture captured `seconds` after `from` (capture clock):
    // a busy machine may deliver late, but the pictures up to then have been captured.
    static void awaitPictureCapturedAfter(StudioCapture& capture, double from, double seconds) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return capture.previewCapturedAt() >= from + seconds; }, kPatienceMs))
            << "no picture captured " << seconds << " s after the start";
    }

    struct Recorded {
        std::optional<QString> file;
        double wallSeconds = 0.0;  // from the start of the take to its stop
    };

    // Records until the camera has captured `seconds` of the take, and stops.
    Recorded record(StudioCapture& capture, double seconds) {
        const QString path = takePath();
        const double start = MediaInput::clockSeconds();
        const auto refusal = capture.startRecording(path);
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_EQ(capture.state(), StudioCapture::State::recording());
        awaitPictureCapturedAfter(capture, start, seconds);
        const double wall = MediaInput::clockSeconds() - start;
        const auto file = stopRecording(capture);
        EXPECT_EQ(file, std::optional<QString>(path));
        return {file, wall};
    }

    // The take lasts what the camera captured before it was stopped, and has every picture of
    // that: 30 a second.
    static void expectWholeTake(const MediaInfo& info, double capturedSeconds, double wallSeconds) {
        const MediaStreamInfo* video = info.firstVideo();
        ASSERT_TRUE(video);
        EXPECT_GE(info.durationSeconds, capturedSeconds - 0.1);
        EXPECT_LE(info.durationSeconds, wallSeconds + 0.1);
        EXPECT_NEAR(double(video->frameCount), video->durationSeconds * 30.0, 2.0) << "pictures are missing";
    }
};

// The whole road of a take: start, preview, meter, three seconds recorded, stop, and a file
// that plays both streams in step at the camera's chosen size.
TEST_F(StudioCaptureTest, recordsATakeFromTheCameraAndMicrophone) {
    auto capture = makeCapture({cameraA()});
    const double started = MediaInput::clockSeconds();
    QCoro::waitFor(capture->start());
    ASSERT_EQ(capture->state(), StudioCapture::State::running());
    ASSERT_EQ(capture->cameras().size(), 1u);
    ASSERT_TRUE(capture->camera());
    EXPECT_EQ(capture->camera()->id, QStringLiteral("cam-a"));

    // Pictures arrive at the camera's chosen format, the largest up to 3,840 wide.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !capture->preview().isNull(); }, kPatienceMs));
    EXPECT_EQ(capture->preview().size(), QSize(640, 360));
    EXPECT_GE(capture->previewCapturedAt(), started) << "a preview stamped on another clock";
    EXPECT_LE(capture->previewCapturedAt(), MediaInput::clockSeconds());

    // The tone (one eighth of full scale, about -21 dB) brings the meter up towards 0.76.
    QSignalSpy levels(capture.get(), &StudioCapture::levelChanged);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        clock->advance(0.05);
        return capture->level() > 0.7;
    }, kPatienceMs));
    EXPECT_LT(capture->level(), 0.78);
    EXPECT_GE(levels.count(), 4);

    const Recorded take = record(*capture, 3.0);
    const auto& file = take.file;
    ASSERT_TRUE(file);
    EXPECT_EQ(capture->state(), StudioCapture::State::running());

    MediaError error;
    const auto info = probeMedia(*file, &error);
    ASSERT_TRUE(info) << error.message.toStdString();
    const MediaStreamInfo* video = info->firstVideo();
    const MediaStreamInfo* audio = info->firstAudio();
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codec, QStringLiteral("h264"));
    EXPECT_EQ(audio->codec, QStringLiteral("aac"));
    EXPECT_EQ(QSize(video->width, video->height), QSize(640, 360));
    expectWholeTake(*info, 3.0, take.wallSeconds);
    EXPECT_NEAR(video->durationSeconds, audio->durationSeconds, 0.1);
    EXPECT_LE(std::abs(video->startSeconds - audio->startSeconds), 1.0 / 30.0) << "the streams do not start together";

    const auto sound = decodeAudioSamples(*file, 48000, 1);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(rms(*sound, 0.2, 2.5), 0.125 / std::sqrt(2.0), 0.015);
}

// A camera that flashes white and a microphone that beeps, both every half second of the wall
// clock: in the take, each flash and its beep begin together, and keep the same distance
// (within a picture), wherever the take began. Each virtual device counts its own time from
// the moment its pacing filter lets the first picture or sound through, and the two threads
// reach that moment a busy machine sets apart by a tenth of a second and more; so each pattern
// is laid on the wall clock's half seconds from where its device's time began, noted by the
// filter right behind the pacing one (a conversion between them, as the camera's pixel format
// had, let a loaded machine stall there and note a moment 0.17 s off).
TEST_F(StudioCaptureTest, soundAndPicturesStayInStep) {
    // Register 0 holds the wall-clock time at which the device's own time began.
    const QString onTheWallClock =
        QStringLiteral("lt(mod(t+if(eq(ld(0),0)*not(isnan(t)),st(0,time(0)-t),ld(0))+0.001,0.5),0.1)");
    MediaCamera flashing = makeVirtualCamera(QStringLiteral("flash"), QStringLiteral("Flash"), {});
    flashing.input.url = QStringLiteral("color=c=black:size=160x120:rate=30,format=yuv420p,realtime,"
                                        "drawbox=c=white:t=fill:enable='%1',format=yuyv422")
                             .arg(onTheWallClock);
    MediaMicrophone beeping = makeVirtualMicrophone(QStringLiteral("beep"));
    beeping.inputs[0].url =
        QStringLiteral("aevalsrc=exprs='0.5*sin(2*PI*1000*t)':s=48000:n=480,arealtime,volume=eval=frame:volume='%1'").arg(onTheWallClock);
    auto capture = makeCapture({flashing}, beeping);
    QCoro::waitFor(capture->start());
    ASSERT_EQ(capture->state(), StudioCapture::State::running());
    QTest::qWait(230);  // the take begins somewhere between two flashes
    const auto file = record(*capture, 1.8).file;
    ASSERT_TRUE(file);

    // When each flash and each beep begins, in seconds from the start of the take.
    std::vector<double> flashes;
    MediaInput::Options picturesOnly;
    picturesOnly.audio = false;
    auto input = MediaInput::open(MediaInputSpec{QString(), *file, {}}, picturesOnly);
    ASSERT_TRUE(input);
    MediaImageScaler scaler;
    bool lit = false;
    double lastPicture = 0.0;
    for (MediaFrame frame = input->read(); !frame.isNull(); frame = input->read()) {
        const bool white = qGray(scaler.toImage(frame).pixel(80, 60)) > 128;
        if (white && !lit) flashes.push_back(frame.timeSeconds());
        lit = white;
        lastPicture = frame.timeSeconds();
    }
    const auto sound = decodeAudioSamples(*file, 48000, 1);
    ASSERT_TRUE(sound);
    std::vector<double> beeps;
    bool loud = false;
    for (std::size_t at = 0; at + 48 <= sound->size(); at += 48) {
        const bool now = rms(*sound, at / 48000.0, (at + 48) / 48000.0) > 0.1;
        if (now && !loud) beeps.push_back(at / 48000.0);
        loud = now;
    }
    // A flash or beep already under way when the take began, or cut by its end, does not count.
    const double end = std::min(lastPicture, double(sound->size()) / 48000.0);
    std::vector<double> apart;
    for (double flash : flashes) {
        if (flash < 0.05 || flash > end - 0.15) continue;
        const auto nearest = std::min_element(beeps.begin(), beeps.end(), [flash](double a, double b) {
            return std::abs(a - flash) < std::abs(b - flash);
        });
        ASSERT_NE(nearest, beeps.end());
        apart.push_back(*nearest - flash);
    }
    ASSERT_GE(apart.size(), 2u);
    EXPECT_LT(std::abs(apart[0]), 0.1) << "the streams do not start together";
    for (std::size_t i = 1; i < apart.size(); ++i) EXPECT_NEAR(apart[i], apart[0], 1.0 / 30.0) << "flash " << i;
}

TEST_F(StudioCaptureTest, recordsTakesOneAfterAnother) {
    auto capture = makeCapture({cameraB()});
    capture->setPreviewBounds(QSize(160, 160));
    QCoro::waitFor(capture->start());
    ASSERT_EQ(capture->state(), StudioCapture::State::running());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !capture->preview().isNull(); }, kPatienceMs));
    EXPECT_EQ(capture->preview().size(), QSize(160, 90));

    const Recorded first = record(*capture, 0.6);
    const Recorded second = record(*capture, 0.6);
    ASSERT_TRUE(first.file && second.file);
    EXPECT_NE(*first.file, *second.file);
    for (const Recorded& take : {first, second}) {
        const auto info = probeMedia(*take.file);
        ASSERT_TRUE(info && info->firstVideo() && info->firstAudio()) << take.file->toStdString();
        expectWholeTake(*info, 0.6, take.wallSeconds);
    }
    EXPECT_EQ(capture->state(), StudioCapture::State::running());
}

TEST_F(StudioCaptureTest, stopDuringStartLeavesItIdle) {
    auto capture = makeCapture({cameraA()});
    QSignalSpy states(capture.get(), &StudioCapture::stateChanged);
    auto starting = capture->start();
    capture->stop();
    EXPECT_EQ(capture->state(), StudioCapture::State::idle());
    QCoro::waitFor(starting);
    EXPECT_EQ(capture->state(), StudioCapture::State::idle());
    EXPECT_FALSE(capture->camera());
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(capture->startRecording(takePath()), Localization::text(QStringLiteral("studio.capture.notRunning")));

    // It starts again as usual.
    QCoro::waitFor(capture->start());
    EXPECT_EQ(capture->state(), StudioCapture::State::running());
}

TEST_F(StudioCaptureTest, switchingCamerasKeepsRunningWithoutAStateChange) {
    auto capture = makeCapture({cameraA(), cameraB()}, makeVirtualMicrophone(QStringLiteral("mic")), QStringLiteral("cam-b"));
    QCoro::waitFor(capture->start(QStringLiteral("no longer there")));
    ASSERT_EQ(capture->state(), StudioCapture::State::running());
    EXPECT_EQ(capture->camera()->id, QStringLiteral("cam-b")) << "a stored camera that is gone falls back to the default";

    QSignalSpy states(capture.get(), &StudioCapture::stateChanged);
    QSignalSpy cameras(capture.get(), &StudioCapture::cameraChanged);
    QCoro::waitFor(capture->start(QStringLiteral("cam-a")));
    EXPECT_EQ(capture->state(), StudioCapture::State::running());
    EXPECT_EQ(capture->camera()->id, QStringLiteral("cam-a"));
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(cameras.count(), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return capture->preview().size() == QSize(640, 360); }, kPatienceMs));
}

TEST_F(StudioCaptureTest, devicesThatCannotBeOpenedGiveTheirStates) {
    UnreadableNode locked(QStringLiteral("video0"));
    MediaCamera unplugged = cameraA();
    unplugged.name = QStringLiteral("Webcam");
    unplugged.formats.clear();
    unplugged.input = MediaInputSpec{QStringLiteral("video4linux2"), folder + QStringLiteral("/video7"), {}};
    MediaMicrophone brokenMicrophone = makeVirtualMicrophone(QStringLiteral("mic"));
    brokenMicrophone.inputs[0].url = QStringLiteral("no_such_source");

    struct Case {
        const char* what;
        std::shared_ptr<MediaDevices> devices;
        bool asOrdinaryUser;
        StudioCapture::State expected;
    };
    const Case cases[] = {
        {"no camera at all", makeFixedMediaDevices({}, makeVirtualMicrophone(QStringLiteral("mic"))), false,
         StudioCapture::State::failed(Localization::text(QStringLiteral("studio.capture.noCamera")))},
        {"a camera whose device is gone", makeFixedMediaDevices({unplugged}, std::nullopt), false,
         StudioCapture::State::failed(
             Localization::format(QStringLiteral("studio.capture.cameraMissing %@"), QStringLiteral("Webcam")))},
        {"a camera this user may not open", makeSystemMediaDevices(locked.folder.path()), true,
         StudioCapture::State::denied()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StudioCapture capture(c.devices, clock);
        {
            std::optional<AsOrdinaryUser> user;
            if (c.asOrdinaryUser) user.emplace();
            QCoro::waitFor(capture.start());
        }
        EXPECT_EQ(capture.state(), c.expected) << capture.state().message.toStdString();
        EXPECT_FALSE(capture.camera());
        EXPECT_EQ(stopRecording(capture), std::nullopt);
    }

    StudioCapture capture(makeFixedMediaDevices({cameraB()}, brokenMicrophone), clock);
    QCoro::waitFor(capture.start());
    EXPECT_EQ(capture.state().kind, Kind::failed) << "a microphone that cannot be opened";
    EXPECT_TRUE(capture.state().message.startsWith(
        Localization::format(QStringLiteral("studio.capture.microphoneUnavailable %@"), QString())))
        << capture.state().message.toStdString();
}

// Recording needs a running capture: anything else is refused with a text to show, instead of
// a take that records nothing while the studio says it records.
TEST_F(StudioCaptureTest, recordingIsRefusedUnlessRunning) {
    const QString refusal = Localization::text(QStringLiteral("studio.capture.notRunning"));
    auto capture = makeCapture({});
    EXPECT_EQ(capture->startRecording(takePath()), refusal);
    EXPECT_EQ(capture->state(), StudioCapture::State::idle());

    QCoro::waitFor(capture->start());
    ASSERT_EQ(capture->state().kind, Kind::failed);
    EXPECT_EQ(capture->startRecording(takePath()), refusal);
    EXPECT_EQ(capture->state().kind, Kind::failed);
    EXPECT_EQ(stopRecording(*capture), std::nullopt);
}

// A device that goes away during a take ends the take with what was captured so far, in a
// file that plays, and the failure shows in the state.
TEST_F(StudioCaptureTest, aDeviceThatGoesAwayKeepsTheTakeSoFar) {
    struct Case {
        const char* what;
        MediaCamera camera;
        MediaMicrophone microphone;
        QString message;
    };
    const Case cases[] = {
        {"camera", vanishingCamera(1.2), makeVirtualMicrophone(QStringLiteral("mic")),
         Localization::format(QStringLiteral("studio.capture.cameraLost %@"), QStringLiteral("Camera V"))},
        {"microphone", cameraB(), vanishingMicrophone(1.2),
         Localization::text(QStringLiteral("studio.capture.microphoneLost"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto capture = makeCapture({c.camera}, c.microphone);
        QCoro::waitFor(capture->start());
        ASSERT_EQ(capture->state(), StudioCapture::State::running());
        const QString path = takePath();
        ASSERT_EQ(capture->startRecording(path), std::nullopt);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return capture->state().kind == Kind::failed; }, kPatienceMs));
        EXPECT_EQ(capture->state().message, c.message);

        EXPECT_EQ(stopRecording(*capture), std::optional<QString>(path));
        EXPECT_EQ(capture->state().kind, Kind::failed);
        const auto info = probeMedia(path);
        ASSERT_TRUE(info && info->firstVideo() && info->firstAudio());
        EXPECT_GT(info->durationSeconds, 0.5);
        EXPECT_LT(info->durationSeconds, 1.6);
        // Every picture decodes: the file was closed properly.
        MediaInput::Options picturesOnly;
        picturesOnly.audio = false;
        auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, picturesOnly);
        ASSERT_TRUE(input);
        int pictures = 0;
        MediaError error;
        while (!input->read(&error).isNull()) ++pictures;
        EXPECT_TRUE(error.isEnd()) << error.message.toStdString();
        EXPECT_EQ(pictures, info->firstVideo()->frameCount);
    }
}

TEST_F(StudioCaptureTest, aCameraThatDeliversNothingHasNotStarted) {
    auto capture = makeCapture({vanishingCamera(0)});
    QCoro::waitFor(capture->start());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return capture->state().kind == Kind::failed; }, kPatienceMs));
    EXPECT_EQ(capture->state().message, Localization::text(QStringLiteral("studio.capture.failed")));
    EXPECT_EQ(capture->startRecording(takePath()), Localization::text(QStringLiteral("studio.capture.notRunning")));
}

TEST_F(StudioCaptureTest, stopDuringATakeKeepsItsFile) {
    auto capture = makeCapture({cameraB()});
    QCoro::waitFor(capture->start());
    const QString path = takePath();
    const double start = MediaInput::clockSeconds();
    ASSERT_EQ(capture->startRecording(path), std::nullopt);
    awaitPictureCapturedAfter(*capture, start, 0.5);
    const double wall = MediaInput::clockSeconds() - start;
    capture->stop();
    EXPECT_EQ(capture->state(), StudioCapture::State::idle());
    EXPECT_EQ(stopRecording(*capture), std::optional<QString>(path));
    EXPECT_EQ(capture->state(), StudioCapture::State::idle());
    const auto info = probeMedia(path);
    ASSERT_TRUE(info && info->firstVideo());
    // The pictures captured until the stop, every one of them decoding: the file was closed.
    expectWholeTake(*info, 0.5, wall);
    MediaInput::Options picturesOnly;
    picturesOnly.audio = false;
    auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, picturesOnly);
    ASSERT_TRUE(input);
    std::int64_t pictures = 0;
    MediaError error;
    while (!input->read(&error).isNull()) ++pictures;
    EXPECT_TRUE(error.isEnd()) << error.message.toStdString();
    EXPECT_EQ(pictures, info->firstVideo()->frameCount);
}

TEST_F(StudioCaptureTest, aTakeThatCannotBeWrittenGivesNoFile) {
    auto capture = makeCapture({cameraB()});
    QCoro::waitFor(capture->start());
    const QString blocker = folder + QStringLiteral("/takes");
    {
        QFile file(blocker);  // a file where the takes folder should be
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(capture->startRecording(blocker + QStringLiteral("/take.mov")), std::nullopt);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return capture->state() == StudioCapture::State::running(); }, kPatienceMs));
    EXPECT_EQ(stopRecording(*capture), std::nullopt);
    EXPECT_EQ(stopRecording(*capture), std::nullopt) << "nothing is recording";
}

}  // namespace
