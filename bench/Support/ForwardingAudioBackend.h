/*
 * Two decorators built on the same pattern: each owns or shares an inner object and answers
 * through it, adding no state, locking or null check. The backend is the entry point, and captures
 * come out of its makeCapture, so changing how captures behave takes a subclass of both classes.
 */
#pragma once

#include "Platform/AudioBackend.h"

#include <memory>

// An audio backend, and its captures, that hand every call to another: the tools that watch or
// hold back a capture derive from these and override only what they change.
class ForwardingCapture : public AudioBackend::Capture {
public:
    explicit ForwardingCapture(std::unique_ptr<AudioBackend::Capture> inner) : m_inner(std::move(inner)) {}

    bool setDevice(std::uint32_t id) override { return m_inner->setDevice(id); }
    AudioFormat inputFormat() const override { return m_inner->inputFormat(); }
    // The inner capture gets the caller's handler itself, so blocks bypass this object; a subclass
    // that watches or delays them must pass on a handler of its own that wraps this one.
    std::optional<QString> start(BlockHandler handler) override { return m_inner->start(std::move(handler)); }
    void stop() override { m_inner->stop(); }
    std::optional<std::uint32_t> currentDevice() const override { return m_inner->currentDevice(); }
    bool interrupted() const override { return m_inner->interrupted(); }
    void setPrompt(bool prompt) override { m_inner->setPrompt(prompt); }
    std::unique_ptr<AudioBackend::Subscription> observeConfigurationChanges(std::function<void()> handler) override {
        return m_inner->observeConfigurationChanges(std::move(handler));
    }

protected:
    // Must not be null; the inner capture is destroyed with this wrapper.
    std::unique_ptr<AudioBackend::Capture> m_inner;
};

class ForwardingAudioBackend : public AudioBackend {
public:
    explicit ForwardingAudioBackend(std::shared_ptr<AudioBackend> inner) : m_inner(std::move(inner)) {}

    std::vector<Device> devices() override { return m_inner->devices(); }
    std::optional<Device> device(std::uint32_t id) override { return m_inner->device(id); }
    std::optional<std::uint32_t> defaultInputId() override { return m_inner->defaultInputId(); }
    std::unique_ptr<Subscription> observeDevices(std::function<void()> handler) override {
        return m_inner->observeDevices(std::move(handler));
    }
    Authorization authorization() override { return m_inner->authorization(); }
    void requestAccess(std::function<void(bool)> done) override { m_inner->requestAccess(std::move(done)); }
    // Returns the inner backend's capture unwrapped; a subclass must override this to put its
    // ForwardingCapture around it.
    std::unique_ptr<Capture> makeCapture() override { return m_inner->makeCapture(); }

protected:
    // Shared, so whoever else holds the inner backend can keep using it directly.
    std::shared_ptr<AudioBackend> m_inner;
};
