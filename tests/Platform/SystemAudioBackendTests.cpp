/*
 * Runs the system's audio backend against a private sound server and checks what it lists, what a
 * capture delivers and how both behave when the server dies and returns. The fixture starts the
 * server, has it prepare a speech recording and only then creates the backend; if either of the
 * first two steps fails, the test is skipped. Captures hand their blocks to a handler on an audio
 * thread, which keeps its counts in atomics, while the test's own thread waits for those counts
 * with time-outs.
 */
#include "Platform/AudioBackend.h"

#include "BlockArrivals.h"
#include "PrivateSoundServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using TestSupport::waitUntil;

// The Linux backend against a PulseAudio server of the test's own; skipped where none can run.
namespace {

// Counts what a capture hands over, on its audio thread.
struct Listener {
    std::atomic<int> blocks = 0;
    std::atomic<int> loudBlocks = 0;   // with more than a whisper in them
    std::atomic<bool> wholeBlocks = true;
    // The handler keeps a pointer to this Listener, so the Listener must live as long as a capture
    // may call it. `blocks` goes up last, so a thread that sees the new count also sees what that
    // block did to the other two.
    AudioBackend::Capture::BlockHandler handler() {
        return [this](const AudioBlock& block) {
            if (block.frames != AudioBackend::kBlockFrames) wholeBlocks = false;
            double energy = 0.0;
            const int samples = block.frames * block.format.channels;
            for (int i = 0; i < samples; ++i) energy += double(block.samples[i]) * block.samples[i];
            // The root mean square over the samples of all channels, with 0.01 being 1 % of a full
            // scale of 1. The check on `samples` keeps an empty block from dividing by zero.
            if (samples > 0 && std::sqrt(energy / samples) > 0.01) ++loudBlocks;
            ++blocks;
        };
    }
};

class SystemAudioBackend : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        server = PrivateSoundServer::start(TestSupport::freshFolder(QStringLiteral("sound-server")), &why);
        if (!server) GTEST_SKIP() << why.toStdString();
        speech = server->speech(QStringLiteral("Good evening and welcome. Tonight we read a short script aloud."));
        if (speech.isEmpty()) GTEST_SKIP() << "flite is not installed (tools/deps/test-tools.txt)";
        backend = makeSystemAudioBackend();
    }

    std::optional<AudioBackend::Device> named(const QString& uid) {
        for (const auto& device : backend->devices())
            if (device.uid == uid) return device;
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the backend goes before the server it talks to.
    std::unique_ptr<PrivateSoundServer> server;
    QString speech;
    std::unique_ptr<AudioBackend> backend;
};

}  // namespace

TEST_F(SystemAudioBackend, listsTheServersInputsWithTheOutputsMonitorMarkedVirtual) {
    EXPECT_EQ(backend->authorization(), AudioBackend::Authorization::authorized);
    const auto microphone = named(QStringLiteral("mic"));
    const auto monitor = named(QStringLiteral("speaker.monitor"));
    ASSERT_TRUE(microphone) << "the default input is not listed";
    ASSERT_TRUE(monitor) << "the speaker's monitor is not listed";
    EXPECT_EQ(microphone->name, QStringLiteral("Microphone"));
    EXPECT_TRUE(monitor->isVirtual);
    EXPECT_GE(monitor->inputChannels, 1);
    for (const auto& d : backend->devices()) {
        EXPECT_NE(d.id, 0u);
        // Looking a device up by its id must give the same entry as the list does.
        EXPECT_EQ(backend->device(d.id), d);
    }
    EXPECT_EQ(backend->defaultInputId(), microphone->id);
}

TEST_F(SystemAudioBackend, aKilledSoundServerInterruptsTheCaptureAndOneStartedAgainIsHeardAgain) {
    int deviceChanges = 0;
    auto devicesWatch = backend->observeDevices([&] { ++deviceChanges; });
    const auto defaultId = backend->defaultInputId();
    ASSERT_TRUE(defaultId);

    auto capture = backend->makeCapture();
    ASSERT_TRUE(capture->setDevice(*defaultId));
    ASSERT_TRUE(capture->inputFormat().usable());
    int changes = 0;
    auto changesWatch = capture->observeConfigurationChanges([&] { ++changes; });
    Listener first;
    ASSERT_EQ(capture->start(first.handler()), std::nullopt);
    server->play(speech);
    ASSERT_TRUE(waitUntil([&] { return first.loudBlocks > 5; }, 10000)) << "the speech never reached the capture";
    EXPECT_TRUE(first.wholeBlocks);
    EXPECT_FALSE(capture->interrupted());

    // The server goes: the capture is told, stops delivering, and the inputs are gone.
    server->kill();
    // The capture's own notice and the emptied device list are separate signals and need not
    // arrive together, so the wait is for both.
    ASSERT_TRUE(waitUntil([&] { return changes > 0 && backend->devices().empty(); }, 5000));
    EXPECT_TRUE(capture->interrupted());
    EXPECT_GE(deviceChanges, 1);
    EXPECT_EQ(backend->defaultInputId(), std::nullopt);
    const int heard = first.blocks;
    // A condition that is never true makes this a plain delay of 200 ms, in which the count taken
    // just before must not move.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(first.blocks, heard) << "a dead stream delivered blocks";
    auto refused = backend->makeCapture();
    EXPECT_FALSE(refused->inputFormat().usable());
    EXPECT_NE(refused->start(Listener().handler()), std::nullopt) << "a start without a server must fail";
    capture->stop();

    // It comes back on the same socket: the inputs return by themselves, and a new capture
    // hears the speech again.
    const int changesBefore = deviceChanges;
    ASSERT_TRUE(server->start());
    // A default input alone is not enough: the device observer must also have been called since
    // the restart.
    ASSERT_TRUE(waitUntil([&] { return backend->defaultInputId() && deviceChanges > changesBefore; }, 15000))
        << "the backend never reconnected";
    auto again = backend->makeCapture();
    ASSERT_TRUE(again->setDevice(*backend->defaultInputId()));
    Listener second;
    ASSERT_EQ(again->start(second.handler()), std::nullopt);
    server->play(speech);
    EXPECT_TRUE(waitUntil([&] { return second.loudBlocks > 5; }, 10000)) << "nothing heard after the server came back";
    again->stop();
}

TEST_F(SystemAudioBackend, aCaptureThatNeedNotBePromptGetsLongPiecesAndLosesNoSound) {
    auto capture = backend->makeCapture();
    ASSERT_TRUE(capture->setDevice(*backend->defaultInputId()));
    // For example, 48000 Hz with blocks of 480 frames would give 100 blocks a second. The 2 s
    // pause below must then bring at least 160 blocks and the 1 s pause at least 80, which is 80 %
    // of real time in both.
    const double blocksASecond = capture->inputFormat().sampleRate / AudioBackend::kBlockFrames;
    BlockArrivals arrivals;
    std::atomic<bool> prompt = false;
    // setPrompt() is called from within the handler on each block, so a change of `prompt` reaches
    // the capture with the next block delivered.
    ASSERT_EQ(capture->start([&](const AudioBlock&) {
        arrivals.note();
        capture->setPrompt(prompt);
    }), std::nullopt);
    const auto pause = [](int ms) { waitUntil([] { return false; }, ms); };
    // A server just started takes a moment before its sink plays.
    ASSERT_TRUE(waitUntil([&] { return arrivals.count() >= 12; }, 10000)) << "no sound arrived";

    const auto relaxedFrom = BlockArrivals::Clock::now();
    pause(2000);
    EXPECT_GE(arrivals.medianPieceSince(relaxedFrom), 6) << "no longer pieces";
    EXPECT_GE(arrivals.blocksSince(relaxedFrom), int(1.6 * blocksASecond)) << "sound was lost or held back";

    prompt = true;
    // Pieces already under way may still be long, so the measurement starts half a second after
    // the switch.
    pause(500);
    const auto promptFrom = BlockArrivals::Clock::now();
    pause(1000);
    EXPECT_LE(arrivals.medianPieceSince(promptFrom), 3) << "still long pieces";
    EXPECT_GE(arrivals.blocksSince(promptFrom), int(0.8 * blocksASecond)) << "sound was lost or held back";
    // The handler refers to `arrivals` and `prompt`, which are destroyed before `capture` because
    // they are declared after it, so the stop comes while both still exist.
    capture->stop();
}
