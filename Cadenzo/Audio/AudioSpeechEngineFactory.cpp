/*
 * Maps a tracking engine choice to an engine object and answers beforehand whether that choice can
 * work. Two choices have their own branches; the others fall to the default ones, which look up a
 * Whisper model and need the runtime from the environment set earlier. The script source is asked
 * at the moment an engine is made, so a later change of script does not reach that engine's word
 * list.
 */
#include "AudioSpeechEngineFactory.h"

#include "AppleSpeechEngine.h"
#include "DictationEngine.h"

#include "VoiceFollowing/RecognitionVocabulary.h"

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
        co_return m_whisper.runtime != nullptr && whisperModel(choice).has_value();
    }
}

bool AudioSpeechEngineFactory::isDownloaded(TrackingEngineChoice choice) const {
    // A choice without a Whisper model counts as not downloaded.
    const auto model = whisperModel(choice);
    return model && model->isDownloaded();
}

bool AudioSpeechEngineFactory::isPrepared(TrackingEngineChoice choice) const {
    const auto model = whisperModel(choice);
    return model && model->isPrepared();
}

std::shared_ptr<SpeechEngine> AudioSpeechEngineFactory::makeEngine(TrackingEngineChoice choice, SpeechLanguage language) {
    const bool english = language == SpeechLanguage::english;
    switch (choice) {
    case TrackingEngineChoice::apple: {
        // Both the source and the script it returns may be missing; the engine is then made with
        // an empty word list.
        const TrackedScript* script = m_script ? m_script() : nullptr;
        return std::make_shared<AppleSpeechEngine>(english, script ? vocabulary(*script) : QList<RecognitionWord>(),
                                                   m_recognition);
    }
    case TrackingEngineChoice::dictation:
        return std::make_shared<DictationEngine>(english, m_dictation, m_recognition);
    default: {
        const auto model = whisperModel(choice);
        // The same two conditions as in isAvailable(), so null comes back for just those choices
        // that it reports as unavailable.
        if (!model || !m_whisper.runtime) return nullptr;
        auto engine = std::make_shared<WhisperEngine>(*model, m_whisper);
        engine->setWindowSeconds(kWhisperWindowSeconds);
        engine->setLanguage(language);
        return engine;
    }
    }
}

bool AudioSpeechEngineFactory::isWhisper(const SpeechEngine& engine) const {
    return dynamic_cast<const WhisperEngine*>(&engine) != nullptr;
}

QList<RecognitionWord> AudioSpeechEngineFactory::vocabulary(const TrackedScript& script) {
    return RecognitionVocabulary::words(script.readAloud);
}
