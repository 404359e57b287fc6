/*
 * Checks how microphone calibration turns measured levels into a noise floor and a speech level,
 * first on plain frame lists and then through VoiceInput::calibrate. In the flow tests each
 * reading publishes a frame and moves the fake clock on by 40 ms, so the test need not wait in
 * real time. While it runs, calibration is one of the microphone's owners, and it gives that up at
 * the end with or without a result.
 */
#include "Audio/MicrophoneCalibration.h"
#include "Audio/VoiceInput.h"
#include "Platform/ScriptedAudioBackend.h"

#include "FakeClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

VoiceFrame frameAt(double db, bool voiced = false) {
    VoiceFrame f;
    f.db = db;
    f.isVoiced = voiced;
    f.isSpeaking = voiced;
    return f;
}

std::vector<VoiceFrame> framesAt(std::initializer_list<double> levels, bool voiced) {
    std::vector<VoiceFrame> frames;
    for (double db : levels) frames.push_back(frameAt(db, voiced));
    return frames;
}

}  // namespace

TEST(MicrophoneCalibration, floorIsTheMedianAndSpeechTheEightiethPercentile) {
    // The levels are unsorted, so the result depends on ordering them: counted from -40 up to -31,
    // the value at index 8 of 10 is -32.
    const auto tenVoiced = framesAt({-31, -40, -39, -38, -37, -36, -35, -34, -33, -32}, true);
    struct Case { const char* name; std::vector<VoiceFrame> quiet, speech; double floor, speech_; };
    // Speech is at least floor + 12: for -45 that is -33, below the measured -32, but for -40 it
    // is -28 and replaces it. With four quiet levels the median is the upper middle one, -58 out
    // of -62, -60, -58, -55.
    const Case cases[] = {
        {"upper median of four", framesAt({-55, -62, -58, -60}, false), tenVoiced, -58, -32},
        {"speech well above the floor", framesAt({-45}, false), tenVoiced, -45, -32},
        {"speech raised to floor + 12", framesAt({-40}, false), tenVoiced, -40, -28},
        {"no voiced frame: floor + 30", framesAt({-55}, false), framesAt({-20, -25}, false), -55, -25},
        {"unvoiced speech frames ignored", framesAt({-50}, false),
         [] { auto f = framesAt({-10}, false); f.push_back(frameAt(-30, true)); return f; }(), -50, -30},
    };
    for (const auto& c : cases) {
        const auto result = MicrophoneCalibration::result(c.quiet, c.speech);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->floorDB, c.floor) << c.name;
        EXPECT_EQ(result->speechDB, c.speech_) << c.name;
    }
    EXPECT_EQ(MicrophoneCalibration::result({}, tenVoiced), std::nullopt);
    // NaN compares false with every number and cannot be ordered, so a quiet phase holding nothing
    // else gives no result, just like an empty one.
    EXPECT_EQ(MicrophoneCalibration::result(framesAt({std::nan("")}, false), tenVoiced), std::nullopt);
}

class CalibrationFlow : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::clearSettings();
        backend->setDevices({{1, QStringLiteral("mic"), QStringLiteral("Mic"), 1, false}}, 1u);
    }

    // Publishes `frame` as the newest one, then lets one 40 ms reading happen.
    void reading(const VoiceFrame& frame) {
        voice.shared().publish(frame);
        clock->advance(0.04);
    }

    // Members are initialised in declaration order, so the backend and the clock must stay above
    // `voice`, which is built from them.
    std::shared_ptr<ScriptedAudioBackend> backend = std::make_shared<ScriptedAudioBackend>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    VoiceInput voice{backend, clock};
};

TEST_F(CalibrationFlow, readsBothPhasesAndReleasesTheMicrophone) {
    std::vector<std::pair<double, bool>> progress;
    // At 40 ms a reading, 0.16 s makes four quiet readings and 0.08 s two speech readings, so
    // progress moves in quarters, then starts over in halves.
    auto task = voice.calibrate(0.16, 0.08, [&](double fraction, bool speaking) { progress.emplace_back(fraction, speaking); });
    EXPECT_EQ(voice.status(), VoiceInput::Status::listening());
    EXPECT_TRUE(voice.owners().contains(QStringLiteral("calibration")));

    for (double db : {-62.0, -60.0, -58.0, -55.0}) reading(frameAt(db));
    reading(frameAt(-30, true));
    EXPECT_FALSE(task.isReady());
    reading(frameAt(-35, true));
    ASSERT_TRUE(task.isReady());

    const auto result = QCoro::waitFor(task);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (MicrophoneCalibration::Result{-58.0, -30.0}));
    const std::vector<std::pair<double, bool>> expected = {{0.25, false}, {0.5, false}, {0.75, false}, {1.0, false},
                                                           {0.5, true}, {1.0, true}};
    EXPECT_EQ(progress, expected);
    EXPECT_TRUE(voice.owners().isEmpty());
    EXPECT_EQ(voice.status(), VoiceInput::Status::off());
}

TEST_F(CalibrationFlow, leavesCaptureRunningForTheOtherOwners) {
    voice.start(QStringLiteral("prompter"));
    // One quiet reading and no speech phase: the speech level falls back to floor + 30, so -50
    // gives -20.
    auto task = voice.calibrate(0.04, 0.0, {});
    reading(frameAt(-50));
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(task), (MicrophoneCalibration::Result{-50.0, -20.0}));
    EXPECT_EQ(voice.status(), VoiceInput::Status::listening());
    EXPECT_EQ(voice.owners(), QSet<QString>{QStringLiteral("prompter")});
}

TEST_F(CalibrationFlow, givesNothingWithoutMicrophoneOrQuietPhase) {
    // A quiet phase of zero length: the speech phase still runs, then no result.
    auto noQuiet = voice.calibrate(0.0, 0.04, {});
    reading(frameAt(-30, true));
    ASSERT_TRUE(noQuiet.isReady());
    EXPECT_EQ(QCoro::waitFor(noQuiet), std::nullopt);

    backend->setAuthorization(AudioBackend::Authorization::denied);
    auto denied = voice.calibrate(3.0, 4.0, {});
    ASSERT_TRUE(denied.isReady());   // at once, without a single reading
    EXPECT_EQ(QCoro::waitFor(denied), std::nullopt);
    EXPECT_TRUE(voice.owners().isEmpty());
    EXPECT_EQ(voice.status(), VoiceInput::Status::off());   // released like every other end
    // A refused microphone must leave no timer waiting on the clock.
    EXPECT_EQ(clock->pendingCount(), 0);
}
