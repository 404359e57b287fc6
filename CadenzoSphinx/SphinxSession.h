#pragma once

#include "Platform/SpeechRecognizer.h"
#include "SpeechPauses.h"
#include "SphinxPipe.h"
#include "SteadyHypothesis.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <span>
#include <vector>

struct SwrContext;
struct ps_decoder_s;

// The decoder of the helper program: PocketSphinx with the installed US English acoustic model
// and a language model and dictionary made from the script's words. Handles the application's
// messages in order and answers through `send`. One task's utterances are open at a time; an
// utterance ends at every pause the decoder hears (half a second of quiet), once it is
// kLongUtterance seconds long at the first shorter pause, and at the latest after
// kLongestUtterance seconds.
class SphinxSession {
public:
    using Sender = std::function<void(const SphinxPipe::Message&)>;

    // The decoder's n-gram search can fail when one utterance grows long.
    static constexpr double kLongestUtterance = 30.0;
    static constexpr double kLongUtterance = 20.0;
    // The decoder hears each sound against the running mean of what it has heard (cepstral mean
    // normalisation), starting from the acoustic model's own mean, which it leaves only at the end
    // of an utterance or after eight seconds of speech. A voice or microphone far from that mean
    // (a quiet one, or a synthetic voice) is misheard until then, often for its whole first
    // sentence. From this many frames of speech on, the mean of what was heard is taken at once.
    static constexpr int kWarmUpFrames = 100;
    // The most audio the decoder takes in one go, in seconds.
    static constexpr double kLongestPiece = 0.1;

    explicit SphinxSession(Sender send);
    ~SphinxSession();
    SphinxSession(const SphinxSession&) = delete;
    SphinxSession& operator=(const SphinxSession&) = delete;

    // Builds the decoder for the words of the script, in reading order. False when the model is
    // missing or the decoder cannot be made.
    bool prepare(const QList<RecognitionWord>& vocabulary);

    void handle(const SphinxPipe::Message& message);

private:
    struct Task {
        std::uint32_t id = 0;
        QStringList finished;  // text of the utterances this task has closed
        QString reported;      // the text last sent
        bool open = false;     // an utterance of this task is open in the decoder
        std::vector<SphinxPipe::TimedWord> timed;  // the closed utterances' words as heard, with times
        std::size_t decoderStart = 0;              // the decoder's samples before the task began
    };

    void begin(std::uint32_t id);
    void audio(const SphinxPipe::Message& message);
    // Decodes one piece of audio and ends the utterance where it should end. False when the
    // decoder fails (the task has then ended with an error).
    bool decode(std::span<const short> pcm);
    void end(std::uint32_t id, bool report);
    void openUtterance();
    // Until the decoder's mean is its own: the mean of what it has heard, once there is enough.
    void warmUp();
    void closeUtterance();
    void collectTimedWords();
    QStringList openWords();
    std::vector<short> convert(const std::vector<float>& samples, double rate);

    Sender m_send;
    ps_decoder_s* m_decoder = nullptr;
    SteadyHypothesis m_steady;
    SpeechPauses m_pauses;
    std::unique_ptr<Task> m_task;
    SwrContext* m_resampler = nullptr;
    double m_inputRate = 0.0;
    std::size_t m_utteranceSamples = 0;
    std::size_t m_decoderSamples = 0;  // all the decoder has been given
    bool m_heardSpeech = false;
    bool m_warm = false;
    std::vector<float> m_warmUpMean;  // the decoder's mean as it started, or as warmUp() last set it
};
