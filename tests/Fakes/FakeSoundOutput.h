#pragma once

#include "Platform/SoundOutput.h"

#include <cmath>
#include <memory>
#include <vector>

// A sound output whose device plays only when the test says so: play() pulls that much sound
// from the source and counts it as heard. `available` false makes start() fail as it does
// without an output device.
class FakeSoundOutput final : public SoundOutput {
public:
    struct State {
        bool available = true;
        bool running = false;
        bool paused = false;
        int sampleRate = 0;
        int starts = 0;
        double played = 0.0;
        std::vector<float> heard;  // everything pulled since the last start
        Pull pull;
    };

    explicit FakeSoundOutput(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    bool start(int sampleRate, Pull pull) override {
        if (!m_state->available) return false;
        m_state->running = true;
        m_state->paused = false;
        m_state->sampleRate = sampleRate;
        m_state->played = 0.0;
        m_state->heard.clear();
        m_state->pull = std::move(pull);
        ++m_state->starts;
        return true;
    }
    void setPaused(bool paused) override { m_state->paused = paused; }
    void stop() override {
        m_state->running = false;
        m_state->pull = nullptr;
    }
    double playedSeconds() const override { return m_state->played; }

    // The device plays `seconds` more (nothing while paused or stopped).
    static void play(State& state, double seconds) {
        if (!state.running || state.paused || !state.pull) return;
        const auto frames = std::size_t(std::llround(seconds * state.sampleRate));
        std::vector<float> block(frames, 0.0f);
        state.pull(block.data(), frames);
        state.heard.insert(state.heard.end(), block.begin(), block.end());
        state.played += double(frames) / state.sampleRate;
    }

private:
    std::shared_ptr<State> m_state;
};
