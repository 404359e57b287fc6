#pragma once

#include "../Support/ForwardingAudioBackend.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// An audio backend that hands over one block at a time: every block a capture delivers passes
// the real block handler, then waits until the driver lets the next one go. A tool steps a
// simulated clock between blocks this way while the rest of the chain runs as it does live.
class GatedAudioBackend final : public ForwardingAudioBackend {
public:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        long long delivered = 0;  // blocks that passed the handler
        long long allowed = 1;    // blocks that may pass
    };

    explicit GatedAudioBackend(std::shared_ptr<AudioBackend> inner) : ForwardingAudioBackend(std::move(inner)) {}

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

    std::unique_ptr<Capture> makeCapture() override {
        return std::make_unique<GatedCapture>(m_inner->makeCapture(), m_gate);
    }

private:
    class GatedCapture final : public ForwardingCapture {
    public:
        GatedCapture(std::unique_ptr<Capture> inner, std::shared_ptr<Gate> gate)
            : ForwardingCapture(std::move(inner)), m_gate(std::move(gate)) {}
        ~GatedCapture() override { stop(); }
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
    private:
        std::shared_ptr<Gate> m_gate;
    };

    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};
