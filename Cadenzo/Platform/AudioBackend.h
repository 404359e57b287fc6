#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The sample rate and channel count of captured audio. A rate that is not above 0 or no
// channel means the input has no usable format.
struct AudioFormat {
    double sampleRate = 0.0;
    int channels = 0;

    bool usable() const { return sampleRate > 0.0 && channels > 0; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// One block of captured audio: `frames` frames of `format.channels` interleaved 32-bit float
// samples. Valid only for the duration of the call that hands it over.
struct AudioBlock {
    const float* samples = nullptr;
    int frames = 0;
    AudioFormat format;
};

// The system's audio input: its devices, their changes, microphone access and capture.
// Every operation except the capture's block handler runs on the main thread.
class AudioBackend {
public:
    // Frames per block that a capture delivers (the last block of a finite source may be shorter).
    static constexpr int kBlockFrames = 1024;

    enum class Authorization { notDetermined, authorized, denied, restricted };

    // A device as the system reports it; which of them count as microphones is decided above
    // this layer (at least one input channel, an identifier and a name).
    struct Device {
        std::uint32_t id = 0;    // identifies the device while it stays connected (never 0)
        QString uid;             // persistent identifier, what the user's choice stores
        QString name;
        int inputChannels = 0;
        bool isVirtual = false;  // a loopback or monitor rather than a microphone
        friend bool operator==(const Device&, const Device&) = default;
    };

    // Keeps a notification handler installed; destroying it removes the handler.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    // One capture engine; a fresh one is made for every start. Destroying it stops it.
    class Capture {
    public:
        // Called on the capture's own audio thread for every block.
        using BlockHandler = std::function<void(const AudioBlock&)>;

        virtual ~Capture() = default;
        // Chooses the input device before start; false when it cannot be used.
        virtual bool setDevice(std::uint32_t id) = 0;
        // The format the capture will deliver, from the device chosen (or the default one).
        virtual AudioFormat inputFormat() const = 0;
        // Why inputFormat() has none, when the system can tell (the sound server is not
        // running); none when there is simply no input to record from.
        virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
        // Starts delivering blocks; returns the system's error text when it cannot.
        virtual std::optional<QString> start(BlockHandler handler) = 0;
        // Stops delivering; when it returns no block is being or will be handed over.
        virtual void stop() = 0;
        // The device the running capture uses.
        virtual std::optional<std::uint32_t> currentDevice() const = 0;
        // True once a started capture broke under its owner (its device vanished, the sound
        // server went away): it delivers nothing more, and only a new capture can go on.
        virtual bool interrupted() const = 0;
        // Called on the main thread whenever the capture's configuration changes under it
        // (its device vanished, the stream broke or the system changed its format).
        [[nodiscard]] virtual std::unique_ptr<Subscription> observeConfigurationChanges(std::function<void()> handler) = 0;
        // Called from the block handler. While not prompt (nothing heard needs an answer soon),
        // the capture may hand blocks over in larger batches and so wake less often; prompt, it
        // hands them over as soon as it has them. A capture starts out prompt.
        virtual void setPrompt(bool) {}
    };

    virtual ~AudioBackend() = default;

    // Every input device in the system's order; empty when the system cannot be asked (the
    // sound server is not running).
    virtual std::vector<Device> devices() = 0;
    // One device by its identifier, or none.
    virtual std::optional<Device> device(std::uint32_t id) = 0;
    // The system's default input, or none when there is none or it cannot be read.
    virtual std::optional<std::uint32_t> defaultInputId() = 0;
    // `handler` runs on the main thread after the device list or the default input changed,
    // also when the sound server went away (the list empties) or came back.
    [[nodiscard]] virtual std::unique_ptr<Subscription> observeDevices(std::function<void()> handler) = 0;

    virtual Authorization authorization() = 0;
    // Asks the user for microphone access; `done` runs on the main thread with the answer.
    virtual void requestAccess(std::function<void(bool granted)> done) = 0;

    virtual std::unique_ptr<Capture> makeCapture() = 0;
};

// Linux: the PulseAudio client library, talking to PulseAudio or to PipeWire's PulseAudio
// service; it watches the server and reconnects by itself when the server comes back. Linux
// asks no microphone permission, so access is always authorised.
std::unique_ptr<AudioBackend> makeSystemAudioBackend();
