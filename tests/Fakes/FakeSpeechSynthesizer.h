#pragma once

#include "Platform/SpeechSynthesizer.h"

#include <vector>

// A synthesizer that plays nothing: it records what it was asked to speak and reports an
// utterance ended only when the test says so (as the event loop would, never from inside a
// call).
class FakeSpeechSynthesizer final : public SpeechSynthesizer {
public:
    std::vector<Voice> installed;
    std::vector<QString> missing;  // listed voices that hasVoice() does not find
    std::vector<std::pair<QString, QString>> languageVoices;  // BCP 47 → identifier
    std::vector<std::pair<UtteranceID, Utterance>> spoken;
    std::vector<UtteranceID> queued;  // not yet reported ended, oldest first
    int stops = 0;

    std::vector<Voice> voices() override { return installed; }
    bool hasVoice(const QString& identifier) override {
        if (std::find(missing.begin(), missing.end(), identifier) != missing.end()) return false;
        return std::any_of(installed.begin(), installed.end(), [&](const Voice& v) { return v.identifier == identifier; });
    }
    std::optional<QString> voiceForLanguage(const QString& language) override {
        for (const auto& [lang, id] : languageVoices)
            if (lang == language) return id;
        return std::nullopt;
    }
    UtteranceID speak(const Utterance& utterance) override {
        const UtteranceID id = ++m_last;
        spoken.emplace_back(id, utterance);
        queued.push_back(id);
        return id;
    }
    void stopSpeaking() override {
        ++stops;
        m_stopped.insert(m_stopped.end(), queued.begin(), queued.end());
        queued.clear();
    }
    bool isSpeaking() const override { return !queued.empty(); }

    // The report of an utterance's end, as the event loop delivers it.
    void report(UtteranceID id, bool finished = true) {
        std::erase(queued, id);
        reportEnded(id, finished);
    }
    // The late reports of the utterances stopped so far.
    void reportStopped() {
        const auto stopped = std::exchange(m_stopped, {});
        for (UtteranceID id : stopped) report(id, false);
    }

private:
    UtteranceID m_last = 0;
    std::vector<UtteranceID> m_stopped;
};
