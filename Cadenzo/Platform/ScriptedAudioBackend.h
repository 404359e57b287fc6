#pragma once

#include "AudioBackend.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// An audio backend that plays a script instead of a microphone: a WAV file or generated
// samples, at the real pace or as fast as possible, with a device list, a default input,
// microphone access and start failures that the caller sets. Used by the tests and by tools
// that drive voice input without a sound card. All operations run on the main thread;
// device and configuration notifications are delivered synchronously from the call that
// causes them.
class ScriptedAudioBackend final : public AudioBackend {
public:
    enum class Pace { realTime, asFastAsPossible };

    // One block as a capture hands it over; its length need not be a whole block.
    struct Block {
        std::vector<float> samples;   // interleaved
        AudioFormat format;
    };

    ScriptedAudioBackend();
    ~ScriptedAudioBackend() override;

    // What every capture started from now on plays: the samples cut into blocks of
    // kBlockFrames frames (the last may be shorter), once or in a loop.
    void setSource(const std::vector<float>& interleaved, AudioFormat format, bool loop = false);
    // The same from a WAV file; false (with the reason in `error`) when it cannot be read.
    bool setSourceFile(const QString& path, bool loop = false, QString* error = nullptr);
    // Exactly these blocks, sizes and formats as given.
    void setBlocks(std::vector<Block> blocks, bool loop = false);
    void setPace(Pace pace);

    // Devices: the list in the system's order and the default input; changing either tells
    // the device observers.
    void setDevices(std::vector<Device> devices, std::optional<std::uint32_t> defaultId);
    void addDevice(const Device& device);
    // A device unplugged: it leaves the list, a capture running on it stops delivering and
    // is told its configuration changed.
    void removeDevice(std::uint32_t id);
    void setDefaultInput(std::optional<std::uint32_t> id);

    // Microphone access. With no answer set, a request waits for answerAccess().
    void setAuthorization(Authorization authorization);
    void setAccessAnswer(std::optional<bool> granted);
    void answerAccess(bool granted);
    int accessRequests() const;

    // What captures report as their input format instead of the source's (a rate of 0 or
    // no channel makes an unusable input).
    void setInputFormat(std::optional<AudioFormat> format);
    // What captures give as the reason they have no input format while it is set (the
    // system's text for a sound server that is not running).
    void setUnavailableReason(std::optional<QString> reason);
    // Captures fail to start with this text while it is set.
    void setStartError(std::optional<QString> message);
    // Tells every running capture that its configuration changed.
    void changeConfiguration();
    // Every running capture breaks (a stream error, the sound server gone): it stops
    // delivering and is told its configuration changed.
    void interruptCaptures();

    int capturesStarted() const;
    int capturesRunning() const;
    // Blocks handed over by all captures so far (counted after the handler returned).
    long long blocksDelivered() const;

    std::vector<Device> devices() override;
    std::optional<Device> device(std::uint32_t id) override;
    std::optional<std::uint32_t> defaultInputId() override;
    std::unique_ptr<Subscription> observeDevices(std::function<void()> handler) override;
    Authorization authorization() override;
    void requestAccess(std::function<void(bool)> done) override;
    std::unique_ptr<Capture> makeCapture() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
