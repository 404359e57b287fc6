// The recognisers captions are made with.

#include "CaptionTranscriber.h"

namespace CaptionTranscriber {

std::shared_ptr<SpeechRecognition> captionRecognition() {
    static const std::shared_ptr<SpeechRecognition> recognition = systemSpeechRecognition();
    return recognition;
}

}  // namespace CaptionTranscriber
