#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The system's text-to-speech: the installed voices, and utterances played one after another
// on the default sound output. Every operation runs on the main thread.
class SpeechSynthesizer {
public:
    struct Voice {
        QString identifier;  // what an utterance names its voice by
        QString name;
        QString language;    // BCP 47: "he", "en-US", "en-GB-scotland"
        int quality = 0;     // higher is better; only comparable between voices of one system
        friend bool operator==(const Voice&, const Voice&) = default;
    };

    struct Utterance {
        QString text;
        std::optional<QString> voice;  // a voice identifier; none: the system's default voice
        float rate = 0.5f;             // 0 the slowest, 0.5 the normal pace, 1 the fastest
    };

    // Tells one utterance from another; never 0.
    using UtteranceID = std::uint64_t;

    virtual ~SpeechSynthesizer() = default;

    // Every installed voice that can speak, in the system's order.
    virtual std::vector<Voice> voices() = 0;
    // Whether a voice with this identifier is installed.
    virtual bool hasVoice(const QString& identifier) = 0;
    // The system's voice for a BCP 47 language ("he-IL", "en-US"), or none.
    virtual std::optional<QString> voiceForLanguage(const QString& language) = 0;

    // Queues the utterance after any that is speaking and returns its identifier.
    virtual UtteranceID speak(const Utterance& utterance) = 0;
    // Silences the speaking utterance at once and drops the queued ones.
    virtual void stopSpeaking() = 0;
    // Whether an utterance is being prepared, playing or waiting.
    virtual bool isSpeaking() const = 0;

    // Told once of every utterance, from the event loop (never from inside speak() or
    // stopSpeaking()), when it has been heard to the end (`finished`) or was stopped or could
    // not be played. A report may arrive after later utterances were queued.
    using EndListener = std::function<void(UtteranceID utterance, bool finished)>;
    // Every listener hears every end, for as long as its handle is held: each speaker of a
    // shared synthesizer picks out the ends of its own utterances.
    [[nodiscard]] std::shared_ptr<EndListener> listenForEnds(EndListener listener) {
        auto held = std::make_shared<EndListener>(std::move(listener));
        m_listeners.push_back(held);
        return held;
    }

protected:
    void reportEnded(UtteranceID utterance, bool finished) {
        std::erase_if(m_listeners, [](const std::weak_ptr<EndListener>& listener) { return listener.expired(); });
        // A listener may start or stop listening meanwhile.
        const std::vector<std::weak_ptr<EndListener>> listeners = m_listeners;
        for (const std::weak_ptr<EndListener>& listener : listeners)
            if (const std::shared_ptr<EndListener> held = listener.lock()) (*held)(utterance, finished);
    }

private:
    std::vector<std::weak_ptr<EndListener>> m_listeners;
};

// Linux: espeak-ng renders the speech (its own voices; MBROLA voices are left out), a Qt audio
// sink plays it on the default output. One synthesizer is shared while anybody holds it.
std::shared_ptr<SpeechSynthesizer> systemSpeechSynthesizer();

// Mono speech as espeak-ng renders an utterance, without playing it.
struct SynthesizedSpeech {
    int sampleRate = 0;
    std::vector<float> samples;
};
// None, with the reason in `error`, when the synthesizer cannot be used.
std::optional<SynthesizedSpeech> synthesizeSpeech(const SpeechSynthesizer::Utterance& utterance,
                                                  QString* error = nullptr);
