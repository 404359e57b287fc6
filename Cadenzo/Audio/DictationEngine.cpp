/*
 * Streams microphone audio to a dictation analyzer and turns its results into transcript updates.
 * start() resolves the locale, asks permission, installs assets and picks a format, then publishes
 * the resampler, which opens the path for feed(). feed() converts each block and hands it over,
 * while handle() joins results to the confirmed text; the two share the audio clock under one
 * lock. stop() closes the input, silences later results and ends the updates.
 */
#include "DictationEngine.h"

#include "AppleSpeechEngine.h"

#include "VoiceFollowing/SpeechEngineError.h"

#include <QList>

#include <cmath>

namespace {

QString localeFor(bool english) { return english ? QStringLiteral("en-US") : QStringLiteral("he-IL"); }

}  // namespace

DictationEngine::DictationEngine(bool english, std::shared_ptr<DictationTranscription> dictation,
                                 std::shared_ptr<SpeechRecognition> permission)
    : m_name(QStringLiteral("SpeechAnalyzer Dictation (") + localeFor(english) + QLatin1Char(')')),
      m_wanted(localeFor(english)),
      m_stream(TranscriptStream::make()),
      m_dictation(std::move(dictation)),
      m_permission(std::move(permission)) {}

DictationEngine::~DictationEngine() = default;

QCoro::Task<bool> DictationEngine::isAvailable(bool english, std::shared_ptr<DictationTranscription> dictation) {
    if (!dictation) co_return false;
    const std::optional<QString> locale = co_await dictation->supportedLocale(localeFor(english));
    co_return locale.has_value();
}

QCoro::Task<void> DictationEngine::start() {
    const std::optional<QString> locale =
        m_dictation ? co_await m_dictation->supportedLocale(m_wanted) : std::optional<QString>();
    if (!locale) throw SpeechEngineError::unavailable(m_wanted);
    // Asked only once the language is known to be supported, so an unsupported one fails without a
    // permission prompt.
    if (!co_await AppleSpeechEngine::authorize(m_permission)) throw SpeechEngineError::notAuthorized();
    auto analyzer = m_dictation->makeAnalyzer(*locale);
    if (!analyzer) throw SpeechEngineError::unavailable(m_wanted);
    if (co_await analyzer->needsAssets()) co_await analyzer->downloadAndInstallAssets();
    const std::optional<DictationTranscription::Format> format = co_await analyzer->bestAvailableAudioFormat();
    if (!format) throw SpeechEngineError::unavailable(QStringLiteral("format"));
    m_analyzer = analyzer;
    m_format = format;
    m_inputOpen = true;
    {
        // Published last: feed() delivers audio from now on.
        std::lock_guard guard(m_resamplerLock);
        m_resampler = std::make_shared<MonoResampler>(format->sampleRate);
    }
    std::weak_ptr<DictationEngine> weak = weak_from_this();
    // A named handler: GCC 12 destroys a temporary with a destructor in a co_await expression
    // twice, which would release the weak reference once too often.
    std::function<void(DictationTranscription::Result)> handler = [weak](DictationTranscription::Result result) {
        if (auto self = weak.lock()) self->handle(result);
    };
    co_await analyzer->start(std::move(handler));
}

void DictationEngine::handle(const DictationTranscription::Result& result) {
    if (m_resultsCancelled) return;
    QString text;
    double audioTime = 0.0;
    {
        std::lock_guard guard(m_lock);
        // Each confirmed segment is stored with a space before it. After a final "hello" the
        // stored text is " hello", and a following hypothesis "there" gives the update " hello
        // there".
        text = m_confirmed + QLatin1Char(' ') + result.text;
        audioTime = m_audioTime;
    }
    // Yielded with m_lock released, so nothing that the update sets off runs under it.
    m_stream.continuation.yield(TranscriptUpdate{text, result.isFinal, audioTime});
    if (result.isFinal) {
        std::lock_guard guard(m_lock);
        // Appended after the update was composed; done earlier, the final segment would appear in
        // its own update twice.
        m_confirmed += QLatin1Char(' ') + result.text;
    }
}

qint16 DictationEngine::toInt16(float x) {
    // NaN needs its own test: it compares false with everything, would slip through the clamp
    // below, and has no defined conversion to an integer.
    if (std::isnan(x) || x >= 1.0f) return 32767;
    // Truncation goes toward zero: 0.5 gives 16383.5 and so 16383. The lowest result is −32767,
    // not −32768.
    return qint16(std::trunc(double(std::max(x, -1.0f)) * 32767.0));
}

void DictationEngine::feed(std::span<const float> samples, double sampleRate) {
    std::shared_ptr<MonoResampler> resampler;
    {
        std::lock_guard guard(m_resamplerLock);
        // Only the reference is copied under the lock; the conversion runs outside it.
        resampler = m_resampler;
    }
    if (!resampler || !m_format || !m_analyzer) return;
    const QList<float> converted = resampler->convert(QList<float>(samples.begin(), samples.end()), sampleRate);
    const DictationTranscription::Format& format = *m_format;
    if (format.sampleType == DictationTranscription::SampleType::other) return;
    DictationTranscription::Buffer buffer;
    buffer.format = format;
    buffer.frameLength = int(converted.size());
    if (format.sampleType == DictationTranscription::SampleType::int16) {
        buffer.int16s.reserve(converted.size());
        for (float x : converted) buffer.int16s.push_back(toInt16(x));
    } else {
        buffer.floats.assign(converted.begin(), converted.end());
    }
    {
        std::lock_guard guard(m_lock);
        // Counts the samples as they came in, at their own rate, not the converted ones: 4800
        // samples at 48000 Hz add 0.1 s.
        m_audioTime += double(samples.size()) / sampleRate;
    }
    m_analyzer->input(std::move(buffer));
}

void DictationEngine::stop() {
    if (m_analyzer && m_inputOpen) m_analyzer->finishInput();
    // Set before finalize() is called, so results delivered while the analyzer finishes produce no
    // updates.
    m_resultsCancelled = true;
    if (auto analyzer = m_analyzer) {
        // Finishing runs on its own and holds the analyzer until it is done; a failure is ignored.
        [](std::shared_ptr<DictationTranscription::Analyzer> analyzer) -> QCoro::Task<void> {
            try {
                co_await analyzer->finalize();
            } catch (...) {
            }
        }(analyzer);
    }
    // Ends the updates without waiting for finalize() to complete.
    m_stream.continuation.finish();
}
