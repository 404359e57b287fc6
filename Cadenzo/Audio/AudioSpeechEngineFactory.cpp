#include "AudioSpeechEngineFactory.h"

QCoro::Task<bool> AudioSpeechEngineFactory::isAvailable(TrackingEngineChoice, SpeechLanguage) { co_return false; }

bool AudioSpeechEngineFactory::isDownloaded(TrackingEngineChoice) const { return false; }

bool AudioSpeechEngineFactory::isPrepared(TrackingEngineChoice) const { return false; }

std::shared_ptr<SpeechEngine> AudioSpeechEngineFactory::makeEngine(TrackingEngineChoice, SpeechLanguage) { return nullptr; }

bool AudioSpeechEngineFactory::isWhisper(const SpeechEngine&) const { return false; }
