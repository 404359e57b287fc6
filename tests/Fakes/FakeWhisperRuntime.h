#pragma once

#include "Platform/WhisperRuntime.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A Whisper runtime that loads nothing. Its state is shared with every pipeline it creates, so a
// test keeps `state` while the code under test owns the runtime and its pipelines.
class FakeWhisperRuntime final : public WhisperRuntime {
public:
    struct State {
        std::mutex lock;                                    // held by the fake while it records
        std::optional<std::string> failure;                 // set: creation throws this message
        std::vector<WhisperPipelineConfiguration> created;  // every successful creation
        // The answer for every input array: nothing (a failed input) or these results.
        std::optional<std::vector<WhisperResult>> results = std::vector<WhisperResult>{};
        std::vector<std::vector<float>> audio;              // every input array transcribed
        std::vector<WhisperDecodingOptions> options;        // the options of every call
        int alive = 0;                                      // pipelines not yet dropped
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    std::unique_ptr<WhisperPipeline> createPipeline(const WhisperPipelineConfiguration& configuration) override {
        std::lock_guard guard(state->lock);
        if (state->failure) throw WhisperRuntimeError(*state->failure);
        state->created.push_back(configuration);
        ++state->alive;
        return std::make_unique<Pipeline>(state);
    }

private:
    class Pipeline final : public WhisperPipeline {
    public:
        explicit Pipeline(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        ~Pipeline() override {
            std::lock_guard guard(m_state->lock);
            --m_state->alive;
        }
        std::vector<std::optional<std::vector<WhisperResult>>> transcribe(
            const std::vector<std::vector<float>>& audio, const WhisperDecodingOptions& options) override {
            std::lock_guard guard(m_state->lock);
            m_state->options.push_back(options);
            m_state->audio.insert(m_state->audio.end(), audio.begin(), audio.end());
            return std::vector<std::optional<std::vector<WhisperResult>>>(audio.size(), m_state->results);
        }

    private:
        std::shared_ptr<State> m_state;
    };
};
