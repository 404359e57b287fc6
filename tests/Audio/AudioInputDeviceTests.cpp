/*
 * Checks, against a scripted audio backend, which devices are offered as inputs and how long
 * change notices last. Look-up by id applies the same rule as the list, so output-only device 7 is
 * missing from both.
 */
#include "Audio/AudioInputDevice.h"
#include "Audio/DeviceObserver.h"
#include "Platform/ScriptedAudioBackend.h"

#include <gtest/gtest.h>

TEST(AudioInputDevice, listsOnlyDevicesThatQualifyAsInputsInSystemOrder) {
    ScriptedAudioBackend backend;
    // Devices 7, 4 and 5 fail for one reason each: no inputs, no identifier, no name. Being a
    // monitor or repeating an identifier is no ground for exclusion, so 3, 6 and 8 stay.
    backend.setDevices({{7, "speakers", "Speakers", 0, false},
                        {3, "usb", "USB Mic", 2, false},
                        {4, "", "No Identifier", 1, false},
                        {5, "nameless", "", 1, false},
                        {6, "alsa_output.hdmi.monitor", "Monitor of HDMI", 2, true},
                        {8, "usb", "Second With Same UID", 1, false}},
                       3u);
    const auto all = AudioInputDevice::all(backend);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (AudioInputDevice{3, "usb", "USB Mic", false}));
    EXPECT_EQ(all[1], (AudioInputDevice{6, "alsa_output.hdmi.monitor", "Monitor of HDMI", true}));
    EXPECT_EQ(all[2].id, 8u);

    EXPECT_EQ(AudioInputDevice::find(backend, "usb")->id, 3u);   // the first of two
    EXPECT_EQ(AudioInputDevice::find(backend, "gone"), std::nullopt);
    EXPECT_EQ(AudioInputDevice::fromId(backend, 6)->name, "Monitor of HDMI");
    EXPECT_EQ(AudioInputDevice::fromId(backend, 7), std::nullopt);   // output only
    EXPECT_EQ(AudioInputDevice::fromId(backend, 99), std::nullopt);
}

TEST(DeviceObserver, reportsListAndDefaultChangesUntilDestroyed) {
    ScriptedAudioBackend backend;
    int calls = 0;
    auto observer = std::make_unique<DeviceObserver>(backend, [&] { ++calls; });
    backend.addDevice({1, "mic", "Mic", 1, false});
    backend.setDefaultInput(1u);
    // Device 1 is the default input at this point, yet its removal brings a single call: 1 + 1 + 1
    // = 3.
    backend.removeDevice(1);
    EXPECT_EQ(calls, 3);
    observer.reset();
    backend.addDevice({1, "mic", "Mic", 1, false});
    EXPECT_EQ(calls, 3);
}
