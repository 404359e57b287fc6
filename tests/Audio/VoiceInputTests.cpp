/*
 * Drives a VoiceInput with a scripted audio backend and a fake clock, so that captures, failures,
 * restarts and device changes happen without hardware and at exact times. A test first sets up
 * devices, settings or samples on the backend, then starts an owner, and reads back the status,
 * the active device, the current frame and the backend's capture counters. Device notifications
 * are queued, so settle() must run before their effect can be seen, while sample blocks are
 * awaited with a real-time limit. Two tests leave capture out and feed blocks straight into a
 * VoiceTapState.
 */
#include "Audio/VoiceInput.h"
#include "Platform/Localization.h"
#include "Platform/ScriptedAudioBackend.h"

#include "FakeClock.h"
#include "Signals.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using Device = AudioBackend::Device;
using Status = VoiceInput::Status;

// Backend calls name a device by its id, the stored choice names it by its uid, so both differ
// among these three devices.
const Device kUsb{1, QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), 1, false};
const Device kBuiltIn{2, QStringLiteral("builtin"), QStringLiteral("Built-in Microphone"), 2, false};
const Device kHeadset{3, QStringLiteral("headset"), QStringLiteral("Headset"), 1, false};

// GoogleTest builds a new fixture for every test, so the capture counters begin at zero. The
// members, voice included, are constructed before SetUp() runs, when the backend has no devices
// yet.
class VoiceInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::clearSettings();
        backend->setDevices({kUsb, kBuiltIn}, kBuiltIn.id);
        backend->setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
        // voice already exists here, so it learns of the two devices through a queued
        // notification. Without this call the test body would begin with that notification still
        // pending.
        settle();
    }
    // Stored settings outlive the fixture, so a device or floor left behind would change the next
    // start in a later test.
    void TearDown() override { TestSupport::clearSettings(); }

    // Writes the setting and nothing else, so call it before start().
    void chooseDevice(const QString& uid) { QSettings().setValue(QStringLiteral("voice.deviceUID"), uid); }
    void start(const char* owner) { voice.start(QString::fromLatin1(owner)); }
    // Device notifications reach voice input as queued main-thread tasks.
    static void settle() { QCoreApplication::processEvents(); }
    // The count runs on across captures: appliedSettingsAndCalibrationReachTheDetector waits for
    // 10 after its first start and for 20 after its second. Returns false when the limit passes,
    // so a stalled capture fails the test instead of hanging it.
    bool deliveredAll(long long count) {
        return TestSupport::waitUntil([&] { return backend->blocksDelivered() >= count; }, 2000);
    }

    std::shared_ptr<ScriptedAudioBackend> backend = std::make_shared<ScriptedAudioBackend>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Must stay below backend and clock: members are built in declaration order and this
    // initializer uses both.
    VoiceInput voice{backend, clock};
};

}  // namespace

// The second start joins the running capture, so neither the status signal nor the capture count
// moves again. removeOwner() tells whether the last owner has gone, and the caller answers true
// with stopEngine().
TEST_F(VoiceInputTest, ownersShareOneCapture) {
    int statusChanges = 0;
    QObject::connect(&voice, &VoiceInput::statusChanged, [&] { ++statusChanges; });
    start("prompter");
    start("settings");
    EXPECT_EQ(voice.status(), Status::listening());
    EXPECT_EQ(backend->capturesStarted(), 1);
    EXPECT_EQ(statusChanges, 1);
    // No device is stored, so capture takes the backend's default input.
    EXPECT_EQ(voice.activeDevice(), AudioInputDevice::fromId(*backend, kBuiltIn.id));

    EXPECT_FALSE(voice.removeOwner(QStringLiteral("settings")));
    EXPECT_EQ(voice.status(), Status::listening());
    EXPECT_EQ(backend->capturesRunning(), 1);

    EXPECT_TRUE(voice.removeOwner(QStringLiteral("prompter")));
    voice.stopEngine();
    EXPECT_EQ(voice.status(), Status::off());
    EXPECT_EQ(voice.activeDevice(), std::nullopt);
    EXPECT_EQ(backend->capturesRunning(), 0);
    EXPECT_EQ(voice.currentFrame(0.0), VoiceFrame::idle());
}

// The answer decides the outcome just where authorization is notDetermined. The denied and
// restricted rows answer true on purpose: a listening status there would mean the answer had
// overruled the authorization.
TEST_F(VoiceInputTest, microphoneAccessDecidesWhetherCaptureStarts) {
    using Authorization = AudioBackend::Authorization;
    struct Case { const char* name; Authorization authorization; std::optional<bool> answer; Status expected; };
    const Case cases[] = {
        {"authorised", Authorization::authorized, true, Status::listening()},
        {"denied", Authorization::denied, true, Status::denied()},
        {"restricted", Authorization::restricted, true, Status::denied()},
        {"asked and granted", Authorization::notDetermined, true, Status::listening()},
        {"asked and refused", Authorization::notDetermined, false, Status::denied()},
    };
    for (const auto& c : cases) {
        // A new backend and a new VoiceInput per case keep the counter at zero before the start,
        // so 1 or 0 captures belong to this case alone.
        auto b = std::make_shared<ScriptedAudioBackend>();
        b->setDevices({kBuiltIn}, kBuiltIn.id);
        b->setAuthorization(c.authorization);
        b->setAccessAnswer(c.answer);
        VoiceInput v(b, clock);
        v.start(QStringLiteral("prompter"));
        EXPECT_EQ(v.status(), c.expected) << c.name;
        EXPECT_EQ(b->capturesStarted(), c.expected == Status::listening() ? 1 : 0) << c.name;
    }
}

TEST_F(VoiceInputTest, anOwnerGoneBeforeAccessIsGrantedStartsNothing) {
    backend->setAuthorization(AudioBackend::Authorization::notDetermined);
    // nullopt leaves the request open until answerAccess(), which gives the owner time to go while
    // it is pending. The late grant must then find no owner and open no microphone.
    backend->setAccessAnswer(std::nullopt);
    start("prompter");
    EXPECT_EQ(backend->accessRequests(), 1);
    // True although no capture ever ran: the result depends on the owners, not on a running
    // engine.
    EXPECT_TRUE(voice.removeOwner(QStringLiteral("prompter")));
    backend->answerAccess(true);
    EXPECT_EQ(voice.status(), Status::off());
    EXPECT_EQ(backend->capturesStarted(), 0);
}

// Goes through an input format without a rate, an error from the backend and a backend without
// devices. Calling start() again with the same owner is the retry; no removeOwner() is needed in
// between.
TEST_F(VoiceInputTest, startFailuresLeaveAFailedStatusThatANewStartRetries) {
    Localization::setLanguage(QStringLiteral("en"));
    // A sample rate of 0 counts as no input. The start is refused before a capture begins, so the
    // counter stays at 0.
    backend->setInputFormat(AudioFormat{0.0, 1});
    start("prompter");
    EXPECT_EQ(voice.status(), Status::failed(QStringLiteral("No microphone input is available.")));
    EXPECT_EQ(backend->capturesStarted(), 0);

    backend->setInputFormat(std::nullopt);
    // With the format override gone, the start gets as far as the backend, whose message must
    // appear unchanged as the reason.
    backend->setStartError(QStringLiteral("Device or resource busy"));
    start("prompter");
    EXPECT_EQ(voice.status(), Status::failed(QStringLiteral("Device or resource busy")));

    backend->setStartError(std::nullopt);
    start("prompter");
    EXPECT_EQ(voice.status(), Status::listening());

    // No microphone at all: nothing to capture from.
    auto empty = std::make_shared<ScriptedAudioBackend>();
    VoiceInput lonely(empty, clock);
    lonely.start(QStringLiteral("prompter"));
    EXPECT_EQ(lonely.status(), Status::failed(QStringLiteral("No microphone input is available.")));
    // The language is set through a static call and is not part of the fixture, so the test has to
    // set it back itself.
    Localization::setLanguage(QStringLiteral("he"));
}

// Counted from the start: the change at 0.5 s is dropped, the one at 1.5 s is accepted and
// restarts capture at 1.8 s, the one at 2.0 s is dropped, and the one at 4.0 s is accepted but
// finds no owner when its 0.3 s are over.
TEST_F(VoiceInputTest, configurationChangesRestartOnceAfterTheDebounce) {
    start("prompter");
    ASSERT_EQ(backend->capturesStarted(), 1);
    clock->advance(0.5);
    backend->changeConfiguration();   // within 1 s of the start: ignored
    // Going on to 1.5 s shows that the early change was dropped rather than postponed, and it
    // leaves the window so that the next change counts.
    clock->advance(1.0);
    EXPECT_EQ(backend->capturesStarted(), 1);

    backend->changeConfiguration();   // accepted
    clock->advance(0.2);
    EXPECT_EQ(backend->capturesStarted(), 1);
    clock->advance(0.1);
    EXPECT_EQ(backend->capturesStarted(), 2);   // 0.3 s after the change
    clock->advance(0.2);
    backend->changeConfiguration();   // 0.5 s after the accepted one: ignored
    clock->advance(2.0);
    EXPECT_EQ(backend->capturesStarted(), 2);
    EXPECT_EQ(voice.status(), Status::listening());

    // A change accepted while every owner has gone restarts nothing.
    backend->changeConfiguration();
    EXPECT_TRUE(voice.removeOwner(QStringLiteral("prompter")));
    voice.stopEngine();
    clock->advance(1.0);
    EXPECT_EQ(voice.status(), Status::off());
    EXPECT_EQ(backend->capturesStarted(), 2);
}

// The sound server goes away while capture runs (its stream breaks, every input vanishes) and
// comes back later or at once: readers see silence at once, the start meanwhile is refused with
// a reason, and capture resumes by itself once the inputs are back, at most once a second.
TEST_F(VoiceInputTest, captureResumesByItselfWhenTheSoundServerComesBack) {
    // Both times count from the loss. Inputs back at 2.0 s are past the one-second window, so just
    // the 0.3 s debounce is added: 2.3 s. Inputs back at 0.4 s must wait for the window to end at
    // 1.0 s, which gives 1.3 s.
    struct Case { const char* name; double awaySeconds; double resumesAfterSeconds; };
    const Case kCases[] = {
        {"back after two seconds", 2.0, 2.0 + 0.3},
        {"back at once", 0.4, 1.0 + 0.3},   // waits for the window after the loss
    };
    Localization::setLanguage(QStringLiteral("en"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<ScriptedAudioBackend>();
        b->setDevices({kUsb, kBuiltIn}, kBuiltIn.id);
        b->setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
        b->setSource(Signals::voice(48000, 1024, -20), AudioFormat{48000, 1}, true);
        VoiceInput v(b, clock);
        v.start(QStringLiteral("prompter"));
        // The source plays at -20 dB, so a level above -40 shows that audio has arrived before the
        // stream is broken.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return v.currentFrame().db > -40.0; }, 2000));
        // Gets well past the window that follows the start, so the one that matters below begins
        // with the loss.
        clock->advance(5.0);

        b->interruptCaptures();
        // No queued task has run and the clock has not moved since the interruption, so the idle
        // frame must come from the break itself.
        EXPECT_EQ(v.currentFrame(), VoiceFrame::idle()) << "a dead stream must not keep its last frame";
        b->setDevices({}, std::nullopt);
        settle();
        clock->advance(0.3);
        // The debounced restart is due 0.3 s after the loss. It finds no inputs and leaves a
        // failed status with its reason.
        EXPECT_EQ(v.status(), Status::failed(QStringLiteral("No microphone input is available.")));
        EXPECT_EQ(v.currentFrame(), VoiceFrame::idle());

        // 0.3 s have gone by since the loss. In the second case 0.4 - 0.3 = 0.1 s remain until the
        // inputs return.
        clock->advance(c.awaySeconds - 0.3);
        const int starts = b->capturesStarted();
        b->setDevices({kUsb, kBuiltIn}, kBuiltIn.id);
        settle();
        // Stops 0.01 s before the restart is due: 0.29 s after the return in the first case, 0.89
        // s in the second. The 0.02 s step below then crosses the due time.
        clock->advance(c.resumesAfterSeconds - c.awaySeconds - 0.01);
        EXPECT_EQ(b->capturesStarted(), starts) << "restarted early";
        clock->advance(0.02);
        EXPECT_EQ(b->capturesStarted(), starts + 1);
        EXPECT_EQ(v.status(), Status::listening());
        EXPECT_EQ(v.activeDevice()->uid, kBuiltIn.uid);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return v.currentFrame().db > -40.0; }, 2000)) << "heard nothing after";
        // Ten more seconds would bring out a second restart still waiting from the same return.
        clock->advance(10.0);
        EXPECT_EQ(b->capturesStarted(), starts + 1) << "one restart for one return";
    }
    Localization::setLanguage(QStringLiteral("he"));
}

// A stream that breaks right after a start (within the window in which changes are dropped
// while capture runs) is not forgotten: capture starts again when the window ends.
TEST_F(VoiceInputTest, aCaptureThatBreaksSoonAfterItsStartIsStartedAgainAfterTheWindow) {
    backend->setSource(Signals::voice(48000, 1024, -20), AudioFormat{48000, 1}, true);
    start("prompter");
    clock->advance(0.5);
    backend->interruptCaptures();
    EXPECT_EQ(voice.currentFrame(), VoiceFrame::idle());
    // 0.5 + 0.79 = 1.29 s after the start, just short of the 1.3 s at which the restart is due.
    clock->advance(0.79);
    EXPECT_EQ(backend->capturesStarted(), 1);
    clock->advance(0.02);   // 1.0 s after the start, then 0.3 s
    EXPECT_EQ(backend->capturesStarted(), 2);
    EXPECT_EQ(voice.status(), Status::listening());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return voice.currentFrame().db > -40.0; }, 2000));
}

// The fallback leaves the stored choice in place, which is why a later start can return to the
// chosen device.
TEST_F(VoiceInputTest, aVanishedChosenDeviceFallsBackToTheDefaultUntilTheNextStart) {
    chooseDevice(kUsb.uid);
    std::vector<std::pair<QString, QString>> fallbacks;
    // The callback gets display names, the lost device first and its replacement second.
    voice.setOnDeviceFallback([&](const QString& from, const QString& to) { fallbacks.emplace_back(from, to); });
    start("prompter");
    ASSERT_EQ(voice.activeDevice()->uid, kUsb.uid);
    // Leaves the window after the start in which configuration changes are dropped.
    clock->advance(2.0);

    backend->removeDevice(kUsb.id);
    settle();
    EXPECT_EQ(voice.devices(), AudioInputDevice::all(*backend));
    EXPECT_EQ(voice.devices().size(), 1u);
    // The clock has not moved since the removal, so the switch happens while the notification is
    // handled and does not wait for the 0.3 s debounce.
    EXPECT_EQ(voice.status(), Status::listening());
    EXPECT_EQ(voice.activeDevice()->uid, kBuiltIn.uid);
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(fallbacks[0], std::make_pair(kUsb.name, kBuiltIn.name));
    // The broken stream's own report of the change is answered by the same restart.
    clock->advance(1.0);
    EXPECT_EQ(backend->capturesStarted(), 2) << "one restart for one unplugging";

    // Plugging it back in changes nothing until the next start, which takes it again.
    const int starts = backend->capturesStarted();
    backend->addDevice(kUsb);
    settle();
    EXPECT_EQ(voice.devices().size(), 2u);
    EXPECT_EQ(backend->capturesStarted(), starts);
    EXPECT_EQ(voice.activeDevice()->uid, kBuiltIn.uid);
    EXPECT_EQ(fallbacks.size(), 1u);
    // The owner has to leave and the engine has to stop first. Otherwise start() would join the
    // running capture and stay on the built-in microphone.
    if (voice.removeOwner(QStringLiteral("prompter"))) voice.stopEngine();
    start("prompter");
    EXPECT_EQ(voice.activeDevice()->uid, kUsb.uid);
}

TEST_F(VoiceInputTest, followsTheDefaultInputWhenNoDeviceIsChosen) {
    start("prompter");
    ASSERT_EQ(voice.activeDevice()->uid, kBuiltIn.uid);

    backend->addDevice(kHeadset);   // the default stays as it was
    settle();
    EXPECT_EQ(voice.devices().size(), 3u);
    EXPECT_EQ(backend->capturesStarted(), 1);

    // The clock stands still throughout this test, so following the default is held back neither
    // by the one-second window after a start nor by the debounce.
    backend->setDefaultInput(kHeadset.id);
    settle();
    EXPECT_EQ(backend->capturesStarted(), 2);
    EXPECT_EQ(voice.activeDevice()->uid, kHeadset.uid);

    // The default vanishes and nothing replaces it: a defined failure, not a silent capture.
    Localization::setLanguage(QStringLiteral("en"));
    backend->setDevices({}, std::nullopt);
    settle();
    EXPECT_EQ(voice.status(), Status::failed(QStringLiteral("No microphone input is available.")));
    EXPECT_EQ(voice.activeDevice(), std::nullopt);
    Localization::setLanguage(QStringLiteral("he"));
}

TEST_F(VoiceInputTest, deviceChangesWhileOffOnlyRefreshTheList) {
    int listChanges = 0;
    QObject::connect(&voice, &VoiceInput::devicesChanged, [&] { ++listChanges; });
    backend->addDevice(kHeadset);
    backend->setDefaultInput(kHeadset.id);
    settle();
    EXPECT_EQ(voice.devices().size(), 3u);
    // One signal for two backend changes: adding the headset alters the list of inputs, making it
    // the default does not.
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(voice.status(), Status::off());
    EXPECT_EQ(backend->capturesStarted(), 0);
}

// While the sink handles block i, the published frame must still be that of block i - 1. The
// levels seen there run idle, -60, -59 and so on up to -22, and the last block's -21 shows after
// delivery.
TEST_F(VoiceInputTest, theSinkGetsEveryBlockBeforeItsFrameIsPublished) {
    // Every block its own level, so the published frame tells which block it came from.
    constexpr int kBlocks = 40;
    std::vector<ScriptedAudioBackend::Block> blocks;
    // Steps of 1 dB are five times the 0.2 tolerance used below, so neighbouring blocks cannot be
    // mistaken for each other.
    for (int i = 0; i < kBlocks; ++i)
        blocks.push_back({Signals::voice(48000, 1024, -60.0 + i), AudioFormat{48000, 1}});
    backend->setBlocks(blocks);

    // Guards both vectors, which the sink fills during capture and the test reads afterwards.
    std::mutex mutex;
    std::vector<double> publishedAtSink;
    std::vector<std::size_t> sizes;
    // Set before the start, because the test expects one call for every block, the first included.
    voice.shared().setSink(std::make_shared<VoiceAudioSink>(VoiceAudioSink{[&](std::vector<float> samples, double rate) {
        const double published = voice.currentFrame().db;
        std::lock_guard lock(mutex);
        publishedAtSink.push_back(published);
        // A wrong rate is recorded as size 0, so the single comparison at the end checks both the
        // rate and the block length.
        sizes.push_back(rate == 48000 ? samples.size() : 0);
    }}));
    start("prompter");
    ASSERT_TRUE(deliveredAll(kBlocks));

    std::lock_guard lock(mutex);
    ASSERT_EQ(publishedAtSink.size(), std::size_t(kBlocks));
    EXPECT_EQ(publishedAtSink[0], VoiceFrame::idle().db);
    for (int i = 1; i < kBlocks; ++i) EXPECT_NEAR(publishedAtSink[i], -60.0 + (i - 1), 0.2) << i;
    EXPECT_NEAR(voice.currentFrame().db, -60.0 + (kBlocks - 1), 0.2);
    EXPECT_EQ(sizes, std::vector<std::size_t>(kBlocks, 1024));
}

TEST_F(VoiceInputTest, theLouderChannelFeedsDetectorAndSink) {
    struct Case { const char* name; double leftDb, rightDb; double expectedDb; };
    for (const Case c : {Case{"right louder", -40, -20, -20}, Case{"equal", -30, -30, -30}, Case{"left louder", -25, -45, -25}}) {
        const auto left = Signals::voice(48000, 1024, c.leftDb);
        auto right = Signals::voice(48000, 1024, c.rightDb, 210.0);
        // At equal levels both channels hold the same samples, so the tie case checks the level
        // and leaves open which channel is taken.
        if (c.leftDb == c.rightDb) right = left;
        std::vector<float> stereo;
        // Interleaves the channels as left, right, left, right. The block's 1024 counts frames, so
        // the buffer holds 2048 floats.
        for (std::size_t i = 0; i < left.size(); ++i) stereo.insert(stereo.end(), {left[i], right[i]});

        VoiceTapState tap;
        tap.configure(VoiceActivityDetector::Settings{});
        std::vector<float> received;
        tap.setSink(std::make_shared<VoiceAudioSink>(VoiceAudioSink{[&](std::vector<float> s, double) { received = s; }}));
        // The sink has been called by the time process() returns, so received can be read without
        // waiting or locking.
        tap.process(AudioBlock{stereo.data(), 1024, AudioFormat{48000, 2}});
        EXPECT_NEAR(tap.output().db, c.expectedDb, 0.2) << c.name;
        // Compared sample for sample: the sink must get one channel as it was, not a mix of the
        // two.
        EXPECT_EQ(received, c.leftDb >= c.rightDb ? left : right) << c.name;
    }
}

TEST_F(VoiceInputTest, pendingSettingsAndSampleRateChangesReachTheDetectorInOrder) {
    const auto voice48 = Signals::voice(48000, 1024, -20);
    const auto voice16 = Signals::voice(16000, 512, -20);
    // Analyses one mono block and returns the frame published right after it, so each expectation
    // belongs to exactly one block.
    auto feed = [](VoiceTapState& tap, const std::vector<float>& s, double rate) {
        tap.process(AudioBlock{s.data(), static_cast<int>(s.size()), AudioFormat{rate, 1}});
        return tap.output();
    };
    VoiceActivityDetector::Settings deaf;
    deaf.margin = 200.0;   // nothing is loud enough

    VoiceTapState tap;
    tap.configure(VoiceActivityDetector::Settings{});
    EXPECT_TRUE(feed(tap, voice48, 48000).isVoiced);
    // Two settings before the next block: only the second arrives.
    tap.setPendingSettings(deaf);
    tap.setPendingSettings(VoiceActivityDetector::Settings{});
    EXPECT_TRUE(feed(tap, voice48, 48000).isVoiced);
    tap.setPendingSettings(deaf);
    EXPECT_FALSE(feed(tap, voice48, 48000).isVoiced);
    // A new rate builds a fresh detector from the initial settings before analysing the block:
    // 512 samples make a whole frame at 16 kHz, and the deaf settings are gone.
    const VoiceFrame first16 = feed(tap, voice16, 16000);
    EXPECT_TRUE(first16.isVoiced);
    // A single voiced frame is not yet speech, which fits a detector that has just begun.
    EXPECT_FALSE(first16.isSpeaking);
}

TEST_F(VoiceInputTest, brokenBlocksLeaveCaptureListeningAndTheFrameSane) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Five of these nine count at the sink: the short block, the single sample, the NaN block, the
    // infinite block and the three stereo samples. The empty block and those with rate 0, rate NaN
    // or no channel do not.
    std::vector<ScriptedAudioBackend::Block> blocks = {
        {{}, AudioFormat{48000, 1}},                                  // no samples
        {Signals::voice(48000, 1000, -30), AudioFormat{48000, 1}},   // shorter than a frame
        {Signals::voice(48000, 1, -30), AudioFormat{48000, 1}},      // a single sample
        {std::vector<float>(1024, nan), AudioFormat{48000, 1}},
        {std::vector<float>(2048, inf), AudioFormat{48000, 1}},
        {std::vector<float>(3, 0.1f), AudioFormat{48000, 2}},        // half a frame over
        {Signals::voice(48000, 1024, -30), AudioFormat{0.0, 1}},     // no sample rate
        {Signals::voice(48000, 1024, -30), AudioFormat{nan, 1}},
        {Signals::voice(48000, 1024, -30), AudioFormat{48000, 0}},   // no channel
    };
    // Ten ordinary blocks follow, so a NaN or infinity kept in the detector's running state would
    // show in the last frame.
    for (int i = 0; i < 10; ++i) blocks.push_back({Signals::voice(48000, 1024, -30), AudioFormat{48000, 1}});
    backend->setBlocks(blocks);
    std::atomic<int> sinkCalls = 0;
    voice.shared().setSink(std::make_shared<VoiceAudioSink>(VoiceAudioSink{[&](std::vector<float> s, double rate) {
        // A NaN rate fails this comparison as well, so it is not counted.
        if (!s.empty() && rate > 0) ++sinkCalls;
    }}));
    start("prompter");
    // Broken blocks count as delivered too, so the wait is for 9 + 10 = 19.
    ASSERT_TRUE(deliveredAll(static_cast<long long>(blocks.size())));
    EXPECT_EQ(voice.status(), Status::listening());
    const VoiceFrame last = voice.currentFrame();
    EXPECT_TRUE(last.isSpeaking);
    EXPECT_TRUE(std::isfinite(last.floorDB));
    EXPECT_NEAR(last.db, -30.0, 0.2);
    EXPECT_EQ(sinkCalls.load(), 5 + 10);   // every block with samples, a rate and a channel
    voice.stopEngine();
    EXPECT_EQ(voice.currentFrame(), VoiceFrame::idle());
}

TEST_F(VoiceInputTest, appliedSettingsAndCalibrationReachTheDetector) {
    // A calibrated floor far above the signal: nothing counts as voiced.
    QSettings().setValue(QStringLiteral("voice.calibratedFloorDB"), -10.0);
    // The 10 * 1024 samples match the ten blocks awaited after each start.
    backend->setSource(Signals::voice(48000, 10 * 1024, -30), AudioFormat{48000, 1});
    start("prompter");
    ASSERT_TRUE(deliveredAll(10));
    // The signal at -30 dB lies 20 dB below the stored floor of -10.
    EXPECT_FALSE(voice.currentFrame().isVoiced);
    EXPECT_EQ(voice.currentFrame().floorDB, -10.0);
    voice.stopEngine();
    EXPECT_EQ(voice.currentFrame(), VoiceFrame::idle());

    QSettings().remove(QStringLiteral("voice.calibratedFloorDB"));
    // The removed floor takes effect with this start. The owner was never removed, yet start()
    // captures again because the engine had been stopped.
    start("prompter");
    ASSERT_TRUE(deliveredAll(20));
    EXPECT_TRUE(voice.currentFrame().isSpeaking);
}
