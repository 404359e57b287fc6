/*
 * Turns the audio backend's device records into inputs a user can pick. One filter decides what
 * qualifies, and listing, lookup by id and lookup by uid pass through it, so the three agree on
 * which devices count.
 */
#include "AudioInputDevice.h"

namespace {

std::optional<AudioInputDevice> qualify(const AudioBackend::Device& device) {
    if (device.inputChannels < 1 || device.uid.isEmpty() || device.name.isEmpty()) return std::nullopt;
    return AudioInputDevice{device.id, device.uid, device.name, device.isVirtual};
}

}  // namespace

std::vector<AudioInputDevice> AudioInputDevice::all(AudioBackend& backend) {
    std::vector<AudioInputDevice> list;
    for (const auto& device : backend.devices())
        if (auto input = qualify(device)) list.push_back(std::move(*input));
    return list;
}

std::optional<AudioInputDevice> AudioInputDevice::fromId(AudioBackend& backend, std::uint32_t id) {
    // No answer from the backend and a device that fails the filter both come out as none.
    const auto device = backend.device(id);
    return device ? qualify(*device) : std::nullopt;
}

std::optional<AudioInputDevice> AudioInputDevice::find(AudioBackend& backend, const QString& uid) {
    for (auto& device : all(backend))
        if (device.uid == uid) return device;
    return std::nullopt;
}
