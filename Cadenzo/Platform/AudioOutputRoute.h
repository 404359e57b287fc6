#pragma once

#include <QString>

#include <memory>
#include <optional>

// The system's default sound output as far as the studio cares: how the device is connected
// and, for a built-in sound card, which of its outputs is in use.
struct AudioOutputDevice {
    enum class Transport { builtIn, bluetooth, usb, hdmi, displayPort, virtualDevice, other };
    enum class DataSource { headphones, speaker, lineOut, other };

    std::optional<Transport> transport;    // none when it cannot be told
    std::optional<DataSource> dataSource;  // the output in use, when the device says

    friend bool operator==(const AudioOutputDevice&, const AudioOutputDevice&) = default;
};

class AudioOutputRoute {
public:
    virtual ~AudioOutputRoute() = default;
    // The default output device; none when there is none or the sound system cannot be asked.
    // Synchronous: it asks the sound system and waits a moment at most for its answer.
    virtual std::optional<AudioOutputDevice> defaultOutput() = 0;
};

// Linux: the default sink of PulseAudio (or of PipeWire's PulseAudio service), told by its bus,
// its API and its active port; a null or other software sink is virtual.
std::unique_ptr<AudioOutputRoute> makeSystemAudioOutputRoute();

// What PulseAudio reports of a sink, and how the Linux layer reads it into a device (apart so
// that the reading can be checked without a sound server).
struct PulseSinkFacts {
    QString bus;          // "device.bus": "pci", "usb", "bluetooth", ...
    QString api;          // "device.api": "alsa", "bluez", ...
    QString deviceClass;  // "device.class": "sound", "abstract", ...
    QString formFactor;   // "device.form_factor": "internal", "headphone", "tv", ...
    QString portName;     // the active port, empty without one
    int portType = 0;     // its pa_device_port_type_t, 0 when unknown
};
AudioOutputDevice pulseSinkDevice(const PulseSinkFacts& facts);
