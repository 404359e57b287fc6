/*
 * Speaks one utterance at a time and lets a coroutine wait for its end. speak() ends what is under
 * way, starts the new utterance, keeps its number and suspends; an end report, stop() or the
 * destructor resumes it. The stored handle and the utterance number are the state these share, and
 * they are used without a lock, on the main thread.
 */
#include "AppleTTSEngine.h"

#include "GuideVoice.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include <utility>

struct AppleTTSEngine::Wait {
    AppleTTSEngine* engine;
    bool await_ready() const noexcept { return false; }
    // Keeps the suspended speak() where finish() and the destructor find it.
    void await_suspend(std::coroutine_handle<> handle) noexcept { engine->m_finished = handle; }
    void await_resume() const noexcept {}
};

AppleTTSEngine::AppleTTSEngine(std::shared_ptr<SpeechSynthesizer> synthesizer)
    : m_synthesizer(std::move(synthesizer)) {
    m_ends = m_synthesizer->listenForEnds([this](SpeechSynthesizer::UtteranceID utterance, bool) {
        Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
                   "AppleTTSEngine", "end reports arrive on the main thread");
        // Zero means that nothing is waited for, so a report numbered 0 ends no wait.
        if (utterance != 0 && utterance == m_utterance) finish();
    });
}

AppleTTSEngine::~AppleTTSEngine() {
    // The listener goes first, so that stopping the speech below is not reported back into an
    // engine being destroyed.
    m_ends.reset();
    if (m_finished && m_synthesizer->isSpeaking()) m_synthesizer->stopSpeaking();
    if (auto waiting = std::exchange(m_finished, {})) waiting.resume();
}

namespace {

// The variants of a language in the order a user expects to hear them: American, then
// British, then any English (espeak-ng's list begins with "en-029", the Caribbean); Hebrew.
QStringList variantsFor(const QString& language) {
    if (language == QLatin1String("en")) return {QStringLiteral("en-US"), QStringLiteral("en-GB"), QStringLiteral("en")};
    return {language};
}

bool isVariant(const QString& voiceLanguage, const QString& variant) {
    // The hyphen lets "en" match "en-029" but not a longer code such as "eng".
    return voiceLanguage.compare(variant, Qt::CaseInsensitive) == 0 ||
           voiceLanguage.startsWith(variant + QLatin1Char('-'), Qt::CaseInsensitive);
}

}  // namespace

std::optional<QString> AppleTTSEngine::voiceFor(const QString& language) const {
    const std::vector<GuideVoice> voices = GuideVoice::available(*m_synthesizer);
    for (const QString& variant : variantsFor(language)) {
        const auto first = std::find_if(voices.begin(), voices.end(),
                                        [&](const GuideVoice& voice) { return isVariant(voice.language, variant); });
        if (first == voices.end()) continue;
        if (m_synthesizer->hasVoice(first->id)) return first->id;
        // A variant's first guide voice decides: if the synthesizer lacks it, later variants are
        // not tried and the system's voice is asked for.
        break;
    }
    return m_synthesizer->voiceForLanguage(language == QLatin1String("he") ? QStringLiteral("he-IL")
                                                                           : QStringLiteral("en-US"));
}

QCoro::Task<> AppleTTSEngine::speak(QString text, QString language) {
    // Must come before the new number is stored, because finish() sets m_utterance to 0.
    stop();
    m_utterance = m_synthesizer->speak({text, voiceFor(language), rate});
    co_await Wait{this};
}

void AppleTTSEngine::stop() {
    // An engine that is not waiting leaves the synthesizer alone, as another engine may be
    // speaking on it.
    if (m_finished && m_synthesizer->isSpeaking()) m_synthesizer->stopSpeaking();
    finish();
}

void AppleTTSEngine::finish() {
    m_utterance = 0;
    // The handle is emptied before resuming, since the resumed code may call speak() and store a
    // new one here.
    if (auto waiting = std::exchange(m_finished, {})) waiting.resume();
}
