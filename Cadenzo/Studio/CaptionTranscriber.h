#pragma once

#include "StudioExporter.h"
#include "StudioTemporary.h"
#include "TimedWord.h"

#include "Platform/LocalizedError.h"
#include "Platform/SpeechRecognizer.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Recognises the words spoken in the takes that make up a film and returns them on the film's
// time line, for the caption builder. Each take's sound is read as 16 kHz mono, brought up so
// that its loudest sample lies at 0.7 of full scale (at most about +30 dB), written to a
// temporary file "captions-<UUID>.caf" and recognised on this computer only. Each take file is
// recognised once per call, however many segments come from it; takes are recognised one after
// another, never in parallel.
//
// A recogniser that is not allowed, missing for the language or not on this computer, or a
// recognition slower than the time limit, fails the whole call with TranscriberError; any other
// failure of one take (an unreadable file, a take without sound, a recogniser error before any
// word) is logged and that take gives no words.
//
// Linux: English goes to the PocketSphinx helper with a language model made from the film's
// script; Hebrew to the downloaded Whisper model, with word times from its alignment heads
// (see captionRecognition()).
namespace CaptionTranscriber {

inline constexpr int kSampleRate = 16000;
inline constexpr double kRecognitionTimeout = 90.0;
// The longest take whose words are recognised: a recogniser holds the whole take's sound, and a
// longer one would not be heard within the time limit anyway.
inline constexpr double kLongestTakeSeconds = 30 * 60.0;
inline constexpr double kWindow = 0.05;      // a word may stick out of its segment by this much
inline constexpr float kTargetPeak = 0.7f;
inline constexpr float kLargestGain = 31.6f;

class TranscriberError final : public LocalizedError {
public:
    enum class Kind { unavailable };
    static TranscriberError unavailable() { return TranscriberError(); }
    Kind kind() const { return Kind::unavailable; }
    // The text of "studio.captions.unavailable".
    QString localizedDescription() const override;
    friend bool operator==(const TranscriberError&, const TranscriberError&) { return true; }
};

// The call was cancelled.
class Cancelled final : public LocalizedError {
public:
    QString localizedDescription() const override { return QStringLiteral("cancelled"); }
};

// Shared between the caller and a call running on a worker: set once to stop the call. The
// take being recognised is given up at once (its recognition is stopped).
class CancelFlag {
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

// The words gathered by one recognition, shared with the recogniser's callbacks; every access
// holds its lock.
class WordCollector {
public:
    // A new list replaces the collected words that start at or after its first word's start
    // − 0.01 s and is appended; an empty list changes nothing.
    void merge(const QList<TimedWord>& words);
    QList<TimedWord> words() const;

private:
    mutable std::mutex m_lock;
    QList<TimedWord> m_words;
};

// Makes sure a waiting recognition is resumed exactly once.
class OnceFlag {
public:
    // True for the first caller only.
    bool trySet();
    bool isSet() const;

private:
    mutable std::mutex m_lock;
    bool m_done = false;
};

struct Options {
    std::shared_ptr<SpeechRecognition> recognition;  // none: captionRecognition()
    QString script;                                  // the text the takes read, the recogniser's vocabulary
    double timeoutSeconds = kRecognitionTimeout;
    double longestTakeSeconds = kLongestTakeSeconds;  // a longer take gives no words
    std::shared_ptr<CancelFlag> cancel;              // none: not cancellable
};

// The loudness rule: the gain that brings `peak` to 0.7, at most 31.6 (also for silence).
float gain(float peak);

// The words of the segments on the film's time line. `language` is "he" or "en". Blocks:
// run it off the interface thread. Throws TranscriberError or Cancelled.
QList<TimedWord> transcribeNow(const std::vector<StudioExporter::Segment>& segments, const QString& language,
                               const Options& options);

// transcribeNow() on the shared thread pool, awaited on the calling thread.
QCoro::Task<QList<TimedWord>> transcribe(std::vector<StudioExporter::Segment> segments, QString language,
                                         Options options);

// A new temporary 16 kHz mono file ("captions-<UUID>.caf", removed with the object) with the
// take's sound brought up to its peak target; logs the peak and the gain. The sound is read and written a piece at a time, never held whole.
// Throws TranscriberError for a take that cannot be recognised at all, StudioExporter::MediaFailure
// for one the media layer cannot read (told as the export tells it), and another LocalizedError
// for one that cannot be written or whose sound lasts longer than `longestSeconds`.
std::unique_ptr<StudioTemporary> prepareAudio(const QString& take, double longestSeconds = kLongestTakeSeconds);

// The words of a prepared file, times in seconds from its start.
QList<TimedWord> recognise(const QString& file, const QString& language, const Options& options);

// The recognisers of captions: "en-US" PocketSphinx through its helper program, "he-IL" the
// downloaded Whisper model when there is one. Made once.
std::shared_ptr<SpeechRecognition> captionRecognition();

// What the studio model transcribes with by default: transcribe() with captionRecognition().
std::function<QCoro::Task<QList<TimedWord>>(std::vector<StudioExporter::Segment>, QString, QString,
                                            std::shared_ptr<CancelFlag>)>
systemTranscriber();

}  // namespace CaptionTranscriber
