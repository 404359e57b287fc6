#pragma once

#include "Platform/AudioBackend.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A microphone the user can choose. `uid` is what the user's choice stores; `id` identifies
// the device only while it stays connected.
struct AudioInputDevice {
    std::uint32_t id = 0;
    QString uid;
    QString name;
    bool isVirtual = false;

    // The devices that qualify as inputs (an input channel, an identifier and a name), in the
    // system's order. Empty when the system cannot be asked.
    static std::vector<AudioInputDevice> all(AudioBackend& backend);
    // The record for one device identifier, or none when it does not qualify as an input.
    static std::optional<AudioInputDevice> fromId(AudioBackend& backend, std::uint32_t id);
    // The first device of a fresh list with this unique identifier, or none.
    static std::optional<AudioInputDevice> find(AudioBackend& backend, const QString& uid);

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

inline size_t qHash(const AudioInputDevice& device, size_t seed = 0) {
    return qHashMulti(seed, device.id, device.uid, device.name, device.isVirtual);
}
