/*
 * Turns the sound of a film's takes into words timed on the film. transcribe() moves the blocking
 * work to a thread pool, where transcribeNow() goes through the segments, has each take recognised
 * once and shifts its words from the take's time to the film's. For a take, prepareAudio() writes
 * an amplified mono copy and recognise() feeds that copy to a recogniser and waits for its answer.
 * The recogniser's callbacks may come from another thread and may come late, so what they touch is
 * held by shared pointers, and a OnceFlag decides whether the answer or the waiting call ends the
 * recognition.
 */
#include "CaptionTranscriber.h"

#include "PoolTask.h"
#include "StudioTemporary.h"

#include "Platform/Localization.h"
#include "Platform/SystemError.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"
#include "Platform/Media/MediaWriter.h"
#include "Prompter/LineLayout.h"
#include "Scripts/ScriptMarkup.h"
#include "VoiceFollowing/Aligner.h"
#include "VoiceFollowing/RecognitionVocabulary.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <optional>

namespace CaptionTranscriber {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the cancel flag.
constexpr auto kCancelCheck = std::chrono::milliseconds(20);
// Sound handed to the recogniser in blocks of this many samples.
constexpr std::size_t kBlock = kSampleRate / 2;
// Peaks up to this, -120 dB below full scale, count as silence. It is also the floor for the
// logged level, which would otherwise take the logarithm of zero.
constexpr float kSilence = 0.000001f;

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

QString describe(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) return localized->localizedDescription();
    return QString::fromUtf8(error.what());
}

// Without a flag the call cannot be cancelled.
bool cancelled(const Options& options) { return options.cancel && options.cancel->isCancelled(); }

// What the recogniser's callbacks hand the waiting call.
struct Outcome {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    QList<TimedWord> words;
    std::optional<QString> error;

    // Called at most once per recognition, by whoever wins the OnceFlag. The fields are set
    // together under the lock, so a waiter that sees `done` also sees the words and the error.
    void finish(QList<TimedWord> heard, std::optional<QString> failure) {
        {
            std::lock_guard guard(lock);
            done = true;
            words = std::move(heard);
            error = std::move(failure);
        }
        changed.notify_all();
    }
};

// Waits until `ready` holds, the deadline passes or the call is cancelled.
enum class WaitEnd { ready, timedOut, cancelled };
// The caller holds the lock on entry and holds it again on return, so what `ready` saw still
// stands. An answer that is already there wins over a cancellation, and a cancellation over the
// deadline.
template <typename Ready>
WaitEnd waitFor(std::unique_lock<std::mutex>& guard, std::condition_variable& changed, Clock::time_point deadline,
                const Options& options, Ready ready) {
    for (;;) {
        if (ready()) return WaitEnd::ready;
        if (cancelled(options)) return WaitEnd::cancelled;
        const auto now = Clock::now();
        if (now >= deadline) return WaitEnd::timedOut;
        // Wakes at least every 20 ms to look at the cancel flag, which does not notify `changed`.
        // With 5 ms left until the deadline it waits only those 5 ms.
        changed.wait_for(guard, std::min<Clock::duration>(deadline - now, kCancelCheck));
    }
}

// Zero or negative seconds give a deadline that has already come: waitFor() then looks once and
// does not wait.
Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

SpeechRecognition::Authorization authorization(SpeechRecognition& recognition, const Options& options) {
    struct Answer {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<SpeechRecognition::Authorization> value;
    };
    // Shared with the callback, because an answer may still come after this call has timed out and
    // returned.
    auto answer = std::make_shared<Answer>();
    recognition.requestAuthorization([answer](SpeechRecognition::Authorization value) {
        {
            std::lock_guard guard(answer->lock);
            // A second answer is ignored.
            if (!answer->value) answer->value = value;
        }
        answer->changed.notify_all();
    });
    std::unique_lock guard(answer->lock);
    switch (waitFor(guard, answer->changed, deadlineAfter(options.timeoutSeconds), options,
                    [&] { return answer->value.has_value(); })) {
    case WaitEnd::ready: return *answer->value;
    case WaitEnd::cancelled: throw Cancelled();
    case WaitEnd::timedOut: break;
    }
    // No answer in time is not an error here; recognise() treats it like a refusal.
    return SpeechRecognition::Authorization::notDetermined;
}

// What the recogniser should expect: the script's words as they are read aloud.
QList<RecognitionWord> vocabulary(const QString& script) {
    // Without a script the recogniser gets no hints.
    if (script.trimmed().isEmpty()) return {};
    const QStringList paragraphs = ScriptMarkup::parse(script).paragraphs;
    // The script is laid out and tracked just to obtain its read-aloud words; the lines themselves
    // are not used further.
    const TrackedScript tracked = Aligner::buildTrackedScript(layoutLines(paragraphs, 32, TextDirection::rtl), {}, {});
    return RecognitionVocabulary::words(tracked.readAloud);
}

// One take's words, times within the take's file. Cancellation and a missing recogniser end
// the whole call; any other failure is logged and gives no words.
QList<TimedWord> takeWords(const QString& take, const QString& language, const Options& options) {
    try {
        // The prepared file goes whatever way this ends.
        const std::unique_ptr<StudioTemporary> prepared = prepareAudio(take, options.longestTakeSeconds);
        // `prepared` must live until this returns, as the recogniser's sound is read from its
        // file.
        QList<TimedWord> words = recognise(prepared->path(), language, options);
        TrackingLog::write(QStringLiteral("studio: captions ") + fileName(take) + QStringLiteral(": ") +
                           QString::number(words.size()) + QStringLiteral(" words"));
        return words;
    } catch (const Cancelled&) {
        throw;
    } catch (const TranscriberError&) {
        throw;
    } catch (const std::exception& error) {
        TrackingLog::write(QStringLiteral("studio: captions ") + fileName(take) + QStringLiteral(" failed: ") +
                           describe(error));
        // transcribeNow() keeps this empty list for the take, so a failed take is not tried again
        // for its other segments.
        return {};
    }
}

}  // namespace

QString TranscriberError::localizedDescription() const {
    return Localization::text(QStringLiteral("studio.captions.unavailable"));
}

// A result replaces what was heard from its first word onwards and leaves the earlier words alone.
// With words at 0.0, 0.5 and 1.0 s, a result that starts at 0.505 s cuts at 0.495 s: the last two
// go and the new words follow the first. The 0.01 s catches a word whose start has moved slightly
// between results. The words must come in time order, as only the first one sets the cut.
void WordCollector::merge(const QList<TimedWord>& words) {
    // An empty result takes nothing away from what has been heard.
    if (words.isEmpty()) return;
    const double cut = words.first().start - 0.01;
    std::lock_guard guard(m_lock);
    m_words.removeIf([cut](const TimedWord& word) { return word.start >= cut; });
    m_words.append(words);
}

QList<TimedWord> WordCollector::words() const {
    std::lock_guard guard(m_lock);
    return m_words;
}

// Test and set happen under one lock, so of several threads exactly one gets true. recognise()
// uses this to settle who ends a recognition.
bool OnceFlag::trySet() {
    std::lock_guard guard(m_lock);
    if (m_done) return false;
    m_done = true;
    return true;
}

bool OnceFlag::isSet() const {
    std::lock_guard guard(m_lock);
    return m_done;
}

// The factor that brings the peak to kTargetPeak, but never more than kLargestGain. It is below 1
// for a take louder than the target. Silence gets the largest gain without a division by zero.
float gain(float peak) {
    if (peak <= kSilence) return kLargestGain;
    return std::min(kTargetPeak / peak, kLargestGain);
}

std::unique_ptr<StudioTemporary> prepareAudio(const QString& take, double longestSeconds) {
    // What the media layer says of the take is told as the export tells it, naming the take.
    MediaError error;
    const std::optional<MediaInfo> info = probeMedia(take, &error);
    if (!info) throw StudioExporter::MediaFailure(take, error);
    // A take recorded without a microphone has nothing to hear; it gives no words.
    if (!info->firstAudio()) throw DescribedError(QStringLiteral("the take has no sound"));
    // Both passes open the take with the same rate and a single channel, so a sample count from
    // the first pass is valid in the second.
    const auto open = [&take](MediaError* failure) {
        std::unique_ptr<MediaSampleReader> reader = MediaSampleReader::open(take, kSampleRate, 1, failure);
        if (!reader) throw StudioExporter::MediaFailure(take, *failure);
        return reader;
    };

    // The sound is read twice, a piece at a time: once for its peak (and its length, which
    // must stay within what captions are made for), then again to be brought up and written.
    const auto longest = std::size_t(std::max(longestSeconds, 0.0) * kSampleRate);
    std::size_t length = 0;
    float peak = 0.0f;
    {
        const std::unique_ptr<MediaSampleReader> reader = open(&error);
        std::vector<float> piece;
        while (reader->read(piece, &error)) {
            length += piece.size();
            // Checked while reading, so a take that is too long is given up at the first piece
            // beyond the limit. At 16 kHz a limit of 10 s is 160,000 samples.
            if (length > longest) {
                throw DescribedError(QStringLiteral("the take lasts longer than the %1 s captions are made for")
                                         .arg(QString::number(longestSeconds)));
            }
            // A single infinite sample would make the gain zero and silence the whole take.
            for (float sample : piece)
                if (std::isfinite(sample)) peak = std::max(peak, std::fabs(sample));
            piece.clear();
        }
        // read() returns false at the end of the sound and on failure alike; the error tells which
        // it was.
        if (!error.isEnd()) throw StudioExporter::MediaFailure(take, error);
    }
    // A take can have a sound track and still give no samples.
    if (length == 0) throw DescribedError(QStringLiteral("the take has no sound"));
    const float g = gain(peak);

    auto prepared = std::make_unique<StudioTemporary>(StudioTemporary::Kind::captionSound);
    if (prepared->error()) throw DescribedError(SystemError::text(prepared->error()));
    MediaAudioSettings settings;
    settings.sampleRate = kSampleRate;
    settings.channels = 1;
    // Samples are stored as 32-bit floats, so the amplified sound is not rounded to whole-number
    // steps.
    settings.encoder = QStringLiteral("pcm_f32le");
    std::unique_ptr<MediaWriter> writer = MediaWriter::create(prepared->path(), std::nullopt, settings, &error);
    // The writer is let go before the exception leaves, and so before `prepared`, whose file it
    // writes.
    const auto fail = [&](const QString& message) {
        writer.reset();
        throw DescribedError(message);
    };
    const auto failToRead = [&] {
        writer.reset();
        throw StudioExporter::MediaFailure(take, error);
    };
    if (!writer) fail(error.message);
    const std::unique_ptr<MediaSampleReader> reader = open(&error);
    std::vector<float> piece;
    // Counts the samples written so far, which is also the position the writer is given for the
    // next piece.
    std::int64_t written = 0;
    while (reader->read(piece, &error)) {
        // The file may have grown since it was measured; it is written as far as it was.
        const std::size_t count = std::min(piece.size(), length - std::size_t(written));
        // Samples that are not finite become silence, matching the first pass, which left them out
        // of the peak.
        for (std::size_t i = 0; i < count; ++i) piece[i] = std::isfinite(piece[i]) ? piece[i] * g : 0.0f;
        // With 160,000 samples measured and 159,000 written, a piece of 4,096 gives its first
        // 1,000. Later pieces give none, but are still read so that the loop ends on the reader's
        // own end or error.
        if (count > 0 && !writer->writeAudio(piece.data(), int(count), written, &error)) fail(error.message);
        written += std::int64_t(count);
        piece.clear();
    }
    if (!error.isEnd()) failToRead();
    if (!writer->finish(&error)) fail(error.message);
    // The file is finished and let go of before its path is handed on for reading.
    writer.reset();

    // A peak of 0.5 is logged as -6.0 dBFS and a gain of 2 as +6.0 dB.
    TrackingLog::write(QString::asprintf("studio: captions audio %s peak %.1f dBFS, gain %+.1f dB",
                                         qUtf8Printable(fileName(take)), 20.0 * std::log10(double(std::max(peak, kSilence))),
                                         20.0 * std::log10(double(g))));
    return prepared;
}

QList<TimedWord> recognise(const QString& file, const QString& language, const Options& options) {
    // A recognition given in the options takes the place of the program's own.
    const std::shared_ptr<SpeechRecognition> recognition = options.recognition ? options.recognition : captionRecognition();
    if (!recognition || authorization(*recognition, options) != SpeechRecognition::Authorization::authorized)
        throw TranscriberError::unavailable();
    // Any language other than "he" is heard as English.
    const QString locale = language == QLatin1String("he") ? QStringLiteral("he-IL") : QStringLiteral("en-US");
    const std::shared_ptr<SpeechRecognizer> recognizer = recognition->recognizer(locale, vocabulary(options.script));
    if (!recognizer || !recognizer->supportsOnDeviceRecognition() || !recognizer->isAvailable())
        throw TranscriberError::unavailable();

    MediaError error;
    const std::unique_ptr<MediaSampleReader> reader = MediaSampleReader::open(file, kSampleRate, 1, &error);
    if (!reader) throw DescribedError(error.message);

    auto collector = std::make_shared<WordCollector>();
    auto once = std::make_shared<OnceFlag>();
    auto outcome = std::make_shared<Outcome>();
    // May run on the recogniser's thread, several times, and even after recognise() has returned.
    // It therefore owns its state by shared pointers and must not capture locals by reference.
    auto handler = [collector, once, outcome](std::optional<SpeechRecognizer::Result> result,
                                              std::optional<QString> failure) {
        if (!result && !failure) return;
        // A failure ends the recognition, but words already collected are worth keeping: they
        // become the answer and the failure is dropped. With no words, the failure itself is the
        // answer.
        if (!result) {
            if (!once->trySet()) return;
            QList<TimedWord> words = collector->words();
            if (words.isEmpty()) outcome->finish({}, failure);
            else outcome->finish(std::move(words), std::nullopt);
            return;
        }
        QList<TimedWord> words;
        for (const SpeechRecognizer::Word& word : result->words)
            words.append({word.text, word.start, word.start + word.duration});
        // Partial results are merged as well, so that a later failure or a final result covering
        // just the end of the sound does not lose them.
        collector->merge(words);
        if (result->isFinal && once->trySet()) outcome->finish(collector->words(), std::nullopt);
    };
    const std::shared_ptr<SpeechRecognizer::Request> request = recognizer->makeRequest();
    // The task is started before any sound is handed over, so a recogniser able to work as it
    // listens can begin during the reading.
    const std::shared_ptr<SpeechRecognizer::Task> task = recognizer->recognitionTask(request, handler);
    // The prepared sound goes to the recogniser as it is read, in whole blocks, and what is
    // left at the end as one last shorter block.
    std::vector<float> pending;
    const auto handOver = [&](bool all) {
        std::size_t at = 0;
        // A block is half a second, 8,000 samples at 16 kHz. With 20,000 pending, two blocks go
        // and 4,000 samples stay for the next read; with `all` they go too.
        for (; at < pending.size() && (all || pending.size() - at >= kBlock); at += kBlock)
            request->append(std::span<const float>(pending.data() + at, std::min(kBlock, pending.size() - at)), kSampleRate);
        // After a short last block `at` lies beyond the end, 24,000 for 20,000 samples, hence the
        // bound.
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(std::min(at, pending.size())));
    };
    while (reader->read(pending, &error)) {
        if (cancelled(options)) {
            // The task is cancelled only if no answer has come yet. Cancelling also frees a worker
            // that is still waiting for the end of the sound.
            if (once->trySet()) task->cancel();
            throw Cancelled();
        }
        handOver(false);
    }
    if (!error.isEnd()) {
        if (once->trySet()) task->cancel();
        throw DescribedError(error.message);
    }
    // The rest must go before endAudio(), since a request may ignore sound that comes after it.
    handOver(true);
    request->endAudio();

    // The time limit starts here, so reading and handing over the sound do not count towards it.
    std::unique_lock guard(outcome->lock);
    const WaitEnd end = waitFor(guard, outcome->changed, deadlineAfter(options.timeoutSeconds), options,
                                [&] { return outcome->done; });
    if (end != WaitEnd::ready) {
        // Winning the flag means that the handler can no longer finish the outcome. Losing it
        // means that an answer has been decided on and finish() is about to be called, so the wait
        // below has no deadline.
        if (once->trySet()) {
            guard.unlock();
            // The recognition is given up: it is stopped, and a late result resumes nothing.
            task->cancel();
            // A timeout is reported as an unavailable recogniser, which takeWords() passes on, so
            // it ends the whole call and not just this take.
            if (end == WaitEnd::cancelled) throw Cancelled();
            throw TranscriberError::unavailable();
        }
        // The recogniser's answer is being handed over at this moment.
        outcome->changed.wait(guard, [&] { return outcome->done; });
    }
    if (outcome->error) throw DescribedError(*outcome->error);
    return outcome->words;
}

// Words come out in the order of the segments, with times on the film. A take used by several
// segments is recognised once, and its words are picked anew for each of them.
QList<TimedWord> transcribeNow(const std::vector<StudioExporter::Segment>& segments, const QString& language,
                               const Options& options) {
    QList<TimedWord> result;
    if (segments.empty()) return result;
    QHash<QString, QList<TimedWord>> cache;
    double offset = 0.0;
    for (const StudioExporter::Segment& segment : segments) {
        if (cancelled(options)) throw Cancelled();
        auto found = cache.constFind(segment.url);
        if (found == cache.constEnd()) found = cache.insert(segment.url, takeWords(segment.url, language, options));
        for (const TimedWord& word : found.value()) {
            // A word that reaches over a segment's edge by no more than kWindow is kept and then
            // cut to the segment. For a segment from 5 to 8 s placed at 10 s on the film, a kept
            // word from 4.9 to 5.3 s becomes 10.0 to 10.3 s.
            if (word.start < segment.start - kWindow || word.end > segment.end + kWindow) continue;
            result.append({word.text, std::max(word.start - segment.start, 0.0) + offset,
                           std::min(word.end, segment.end) - segment.start + offset});
        }
        // Grows even when a segment gives no words, so that later words stay in step with the
        // picture.
        offset += segment.end - segment.start;
    }
    return result;
}

// The arguments are taken by value and moved into the work, because the caller's own may be gone
// while the coroutine is suspended.
QCoro::Task<QList<TimedWord>> transcribe(std::vector<StudioExporter::Segment> segments, QString language,
                                         Options options) {
    auto work = onThreadPool(
        [segments = std::move(segments), language = std::move(language), options = std::move(options)] {
            return transcribeNow(segments, language, options);
        });
    co_return co_await work;
}

// Binds transcribe() to the program's own recognition. Time limits and the longest take stay at
// the defaults of Options, and a null cancel flag is allowed.
std::function<QCoro::Task<QList<TimedWord>>(std::vector<StudioExporter::Segment>, QString, QString,
                                            std::shared_ptr<CancelFlag>)>
systemTranscriber() {
    return [](std::vector<StudioExporter::Segment> segments, QString language, QString script,
              std::shared_ptr<CancelFlag> cancel) {
        Options options;
        options.recognition = captionRecognition();
        options.script = std::move(script);
        options.cancel = std::move(cancel);
        return transcribe(std::move(segments), std::move(language), std::move(options));
    };
}

}  // namespace CaptionTranscriber
