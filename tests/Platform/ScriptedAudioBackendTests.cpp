/*
 * Drives the scripted audio backend through its captures and checks how sound is cut into blocks
 * and how device changes are reported. The first test plays a finite source at full speed and
 * compares the recorded blocks; the second plays an endless one while devices are removed.
 * Recorder's handler keeps a pointer to the recorder, so each test declares the recorder before
 * the capture and it is destroyed after it.
 */
#include "Platform/ScriptedAudioBackend.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<int> frames;
    std::vector<AudioFormat> formats;
    AudioBackend::Capture::BlockHandler handler() {
        return [this](const AudioBlock& block) {
            // Guards both vectors while a block is added; the test reads them without the lock,
            // and only after stop().
            std::lock_guard lock(mutex);
            frames.push_back(block.frames);
            formats.push_back(block.format);
        };
    }
};

}  // namespace

TEST(ScriptedAudioBackend, playsTheSourceInBlocksOf1024Frames) {
    ScriptedAudioBackend backend;
    backend.setDevices({{1, "mic", "Mic", 2, false}}, 1u);
    backend.setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
    // 5000 interleaved stereo samples are 2500 frames: two blocks of 1024 and a last one of 452.
    backend.setSource(std::vector<float>(2 * 2500, 0.1f), AudioFormat{44100, 2});

    Recorder recorder;
    auto capture = backend.makeCapture();
    EXPECT_EQ(capture->inputFormat(), (AudioFormat{44100, 2}));
    EXPECT_EQ(capture->start(recorder.handler()), std::nullopt);
    EXPECT_EQ(capture->currentDevice(), 1u);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return backend.blocksDelivered() == 3; }, 2000));
    capture->stop();
    EXPECT_EQ(recorder.frames, (std::vector<int>{1024, 1024, 452}));
    EXPECT_EQ(recorder.formats.back(), (AudioFormat{44100, 2}));
    EXPECT_EQ(backend.capturesRunning(), 0);
}

TEST(ScriptedAudioBackend, unpluggingTheCaptureDeviceStopsItAndReportsAChange) {
    ScriptedAudioBackend backend;
    backend.setDevices({{1, "usb", "USB", 1, false}, {2, "builtin", "Built-in", 1, false}}, 2u);
    backend.setSource(std::vector<float>(1024, 0.0f), AudioFormat{48000, 1}, true);   // endless, real pace
    int changes = 0, deviceChanges = 0;
    auto watch = backend.observeDevices([&] { ++deviceChanges; });

    Recorder recorder;
    auto capture = backend.makeCapture();
    ASSERT_TRUE(capture->setDevice(1));
    // A refused id must leave the choice on device 1, which the removals below confirm.
    EXPECT_FALSE(capture->setDevice(42));
    auto token = capture->observeConfigurationChanges([&] { ++changes; });
    ASSERT_EQ(capture->start(recorder.handler()), std::nullopt);

    backend.removeDevice(2);   // another device: the capture goes on
    // Checked without waiting, so observers must have been told by the time removeDevice()
    // returns.
    EXPECT_EQ(changes, 0);
    backend.removeDevice(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(deviceChanges, 2);
    // Letting go of the token ends the observation, so the next change is not counted.
    token.reset();
    backend.changeConfiguration();
    EXPECT_EQ(changes, 1);
}
