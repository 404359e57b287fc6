#include "AppleTTSEngine.h"

#include "GuideVoice.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

struct AppleTTSEngine::Wait {
    AppleTTSEngine* engine;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { engine->m_finished = handle; }
    void await_resume() const noexcept {}
};

AppleTTSEngine::AppleTTSEngine(std::shared_ptr<SpeechSynthesizer> synthesizer)
    : m_synthesizer(std::move(synthesizer)) {}

AppleTTSEngine::~AppleTTSEngine() {
    *m_alive = false;
    if (m_finished && m_synthesizer->isSpeaking()) m_synthesizer->stopSpeaking();
    if (auto waiting = std::exchange(m_finished, {})) waiting.resume();
}

std::optional<QString> AppleTTSEngine::voiceFor(const QString& language) const {
    for (const GuideVoice& voice : GuideVoice::available(*m_synthesizer)) {
        if (!voice.language.startsWith(language)) continue;
        if (m_synthesizer->hasVoice(voice.id)) return voice.id;
        break;
    }
    return m_synthesizer->voiceForLanguage(language == QLatin1String("he") ? QStringLiteral("he-IL")
                                                                           : QStringLiteral("en-US"));
}

QCoro::Task<> AppleTTSEngine::speak(QString text, QString language) {
    stop();
    m_synthesizer->onEnded = [this, alive = std::weak_ptr<bool>(m_alive)](SpeechSynthesizer::UtteranceID utterance,
                                                                          bool) {
        Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
                   "AppleTTSEngine", "end reports arrive on the main thread");
        const auto living = alive.lock();
        if (living && *living && utterance == m_utterance) finish();
    };
    m_utterance = m_synthesizer->speak({text, voiceFor(language), rate});
    co_await Wait{this};
}

void AppleTTSEngine::stop() {
    if (m_finished && m_synthesizer->isSpeaking()) m_synthesizer->stopSpeaking();
    finish();
}

void AppleTTSEngine::finish() {
    m_utterance = 0;
    if (auto waiting = std::exchange(m_finished, {})) waiting.resume();
}
