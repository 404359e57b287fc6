/*
 * Takes the system audio backend from authorization through the device list to a short capture,
 * checking that each listed device can be looked up again by its id and that captured blocks have
 * the fixed frame count.
 */
#include "Platform/AudioBackend.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

// The Linux backend against the machine's real sound server; skipped where it has no input.
TEST(SystemAudioBackend, listsInputsAndCapturesFromTheDefault) {
    auto backend = makeSystemAudioBackend();
    EXPECT_EQ(backend->authorization(), AudioBackend::Authorization::authorized);
    const auto devices = backend->devices();
    if (devices.empty()) GTEST_SKIP() << "no audio input device on this machine (no sound server or microphone)";

    for (const auto& d : devices) {
        EXPECT_NE(d.id, 0u);
        EXPECT_FALSE(d.uid.isEmpty());
        EXPECT_EQ(backend->device(d.id), d);
    }
    const auto defaultId = backend->defaultInputId();
    if (!defaultId) GTEST_SKIP() << "the sound server names no default input";

    auto capture = backend->makeCapture();
    ASSERT_TRUE(capture->setDevice(*defaultId));
    ASSERT_TRUE(capture->inputFormat().usable());
    // Atomic because the callback may run on another thread than the one polling below.
    std::atomic<int> blocks = 0;
    std::atomic<bool> wholeBlocks = true;
    const auto error = capture->start([&](const AudioBlock& block) {
        // The flag only ever goes to false, so a single odd block is remembered. It would also
        // stay true with no block at all, which is why the arrival of blocks is checked
        // separately.
        if (block.frames != AudioBackend::kBlockFrames) wholeBlocks = false;
        ++blocks;
    });
    if (error) GTEST_SKIP() << "the default input cannot be opened: " << error->toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return blocks > 0; }, 2000));
    capture->stop();
    EXPECT_TRUE(wholeBlocks);
}
