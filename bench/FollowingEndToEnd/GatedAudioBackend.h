#pragma once

#include "Platform/AudioBackend.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// An audio backend that hands over one block at a time: every block a capture delivers passes
// the real block handler, then waits until the driver lets the next one go. A tool steps a
// simulated clock between blocks this way while the rest of the chain runs as it does live.
class GatedAudioBackend final : public AudioBackend {
public:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        long long delivered = 0;  // blocks that passed the handler
        long long allowed = 1;    // blocks that may pass
    };

    explicit GatedAudioBackend(std::shared_ptr<AudioBackend> inner) : m_inner(std::move(inner)) {}

    // Waits until `count` blocks have passed the handler, or `finished` says no more will come.
    bool waitForBlocks(long long count, const std::function<bool()>& finished) {
        std::unique_lock guard(m_gate->lock);
        while (m_gate->delivered < count) {
            if (finished()) return false;
            m_gate->changed.wait_for(guard, std::chrono::milliseconds(5));
        }
        return true;
    }
    void allow(long long count) {
        {
            std::lock_guard guard(m_gate->lock);
            m_gate->allowed = count;
        }
        m_gate->changed.notify_all();
    }
    void open() { allow(1LL << 60); }

    std::vector<Device> devices() override { return m_inner->devices(); }
    std::optional<Device> device(std::uint32_t id) override { return m_inner->device(id); }
    std::optional<std::uint32_t> defaultInputId() override { return m_inner->defaultInputId(); }
    std::unique_ptr<Subscription> observeDevices(std::function<void()> handler) override {
        return m_inner->observeDevices(std::move(handler));
    }
    Authorization authorization() override { return m_inner->authorization(); }
    void requestAccess(std::function<void(bool)> done) override { m_inner->requestAccess(std::move(done)); }

    std::unique_ptr<Capture> makeCapture() override {
        return std::make_unique<GatedCapture>(m_inner->makeCapture(), m_gate);
    }

private:
    class GatedCapture final : public Capture {
    public:
        GatedCapture(std::unique_ptr<Capture> inner, std::shared_ptr<Gate> gate)
            : m_inner(std::move(inner)), m_gate(std::move(gate)) {}
        ~GatedCapture() override { stop(); }
        bool setDevice(std::uint32_t id) override { return m_inner->setDevice(id); }
        AudioFormat inputFormat() const override { return m_inner->inputFormat(); }
        std::optional<QString> start(BlockHandler handler) override {
            return m_inner->start([gate = m_gate, handler = std::move(handler)](const AudioBlock& block) {
                handler(block);
                std::unique_lock guard(gate->lock);
                ++gate->delivered;
                gate->changed.notify_all();
                gate->changed.wait(guard, [&] { return gate->delivered < gate->allowed; });
            });
        }
        void stop() override {
            {
                std::lock_guard guard(m_gate->lock);
                m_gate->allowed = 1LL << 60;
            }
            m_gate->changed.notify_all();
            m_inner->stop();
        }
        std::optional<std::uint32_t> currentDevice() const override { return m_inner->currentDevice(); }
        bool interrupted() const override { return m_inner->interrupted(); }
        std::unique_ptr<Subscription> observeConfigurationChanges(std::function<void()> handler) override {
            return m_inner->observeConfigurationChanges(std::move(handler));
        }

    private:
        std::unique_ptr<Capture> m_inner;
        std::shared_ptr<Gate> m_gate;
    };

    std::shared_ptr<AudioBackend> m_inner;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};
