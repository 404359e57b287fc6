#include "AudioSpeechEngineFactory.h"

#include "AppleSpeechEngine.h"
#include "DictationEngine.h"

AudioSpeechEngineFactory::AudioSpeechEngineFactory(std::shared_ptr<SpeechRecognition> recognition,
                                                   std::shared_ptr<DictationTranscription> dictation)
    : m_recognition(std::move(recognition)), m_dictation(std::move(dictation)) {}

QCoro::Task<bool> AudioSpeechEngineFactory::isAvailable(TrackingEngineChoice choice, SpeechLanguage language) {
    switch (choice) {
    case TrackingEngineChoice::apple:
        // Always made; whether it can recognise the language is found out by its start.
        co_return true;
    case TrackingEngineChoice::dictation:
        co_return co_await DictationEngine::isAvailable(language == SpeechLanguage::english, m_dictation);
    default:
        co_return false;
    }
}

bool AudioSpeechEngineFactory::isDownloaded(TrackingEngineChoice) const { return false; }

bool AudioSpeechEngineFactory::isPrepared(TrackingEngineChoice) const { return false; }

std::shared_ptr<SpeechEngine> AudioSpeechEngineFactory::makeEngine(TrackingEngineChoice choice, SpeechLanguage language) {
    const bool english = language == SpeechLanguage::english;
    switch (choice) {
    case TrackingEngineChoice::apple: {
        const TrackedScript* script = m_script ? m_script() : nullptr;
        return std::make_shared<AppleSpeechEngine>(english, script ? spokenWords(*script) : QStringList(), m_recognition);
    }
    case TrackingEngineChoice::dictation:
        return std::make_shared<DictationEngine>(english, m_dictation, m_recognition);
    default:
        return nullptr;
    }
}

bool AudioSpeechEngineFactory::isWhisper(const SpeechEngine&) const { return false; }

QStringList AudioSpeechEngineFactory::spokenWords(const TrackedScript& script) {
    QStringList words;
    words.reserve(script.tokens.size());
    for (const ScriptToken& token : script.tokens)
        if (!token.keys.isEmpty()) words << token.keys.first();
    return words;
}
