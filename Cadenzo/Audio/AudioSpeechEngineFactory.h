#pragma once

#include "Audio/WhisperEngine.h"
#include "Platform/DictationTranscription.h"
#include "Platform/SpeechRecognizer.h"
#include "VoiceFollowing/SpeechEngineFactory.h"
#include "VoiceFollowing/TrackedScript.h"

#include <QStringList>

#include <functional>
#include <memory>

// The speech engines of this build, as the word tracker asks for them: the system speech engine
// (PocketSphinx here, which expects the words of the script being tracked) and the dictation
// engine (whose transcriber this system does not have, so it is "not available here"), and the
// Whisper engines once the application hands in their environment (runtime, clock, parking
// slot); without one the Whisper choices are not available.
class AudioSpeechEngineFactory final : public SpeechEngineFactory {
public:
    // The script being tracked, when there is one; the word tracker's aligner holds it.
    using ScriptSource = std::function<const TrackedScript*()>;

    explicit AudioSpeechEngineFactory(std::shared_ptr<SpeechRecognition> recognition = systemSpeechRecognition(),
                                      std::shared_ptr<DictationTranscription> dictation = systemDictationTranscription());

    void setScriptSource(ScriptSource source) { m_script = std::move(source); }
    void setWhisperEnvironment(WhisperEngine::Environment environment) { m_whisper = std::move(environment); }

    // The window the tracker's Whisper engines decode.
    static constexpr double kWhisperWindowSeconds = 4.0;

    QCoro::Task<bool> isAvailable(TrackingEngineChoice choice, SpeechLanguage language) override;
    bool isDownloaded(TrackingEngineChoice choice) const override;
    bool isPrepared(TrackingEngineChoice choice) const override;
    std::shared_ptr<SpeechEngine> makeEngine(TrackingEngineChoice choice, SpeechLanguage language) override;
    bool isWhisper(const SpeechEngine& engine) const override;

    // The recogniser's words for a tracked script, in order (aliases in their spoken form), cut
    // and written as the script's tokens are.
    static QList<RecognitionWord> vocabulary(const TrackedScript& script);

private:
    std::shared_ptr<SpeechRecognition> m_recognition;
    std::shared_ptr<DictationTranscription> m_dictation;
    ScriptSource m_script;
    WhisperEngine::Environment m_whisper;
};
