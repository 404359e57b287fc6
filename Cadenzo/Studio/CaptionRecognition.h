#pragma once

#include "Platform/SpeechRecognizer.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class WhisperRuntime;

// The recognisers of captions on Linux: "en-US" from the system's recognition (PocketSphinx),
// "he-IL" from the first downloaded Whisper model (in catalogue order) whose own
// generation_config.json lists its alignment heads, which time its words. No such model: no
// Hebrew recogniser. Recognition needs no permission.
namespace CaptionRecognition {

struct WhisperChoice {
    QString modelFolder;
    QString tokenizerFolder;
    std::vector<std::pair<int, int>> alignmentHeads;
};

// The (layer, head) pairs of "alignment_heads" in a generation_config.json; malformed entries
// are left out.
std::vector<std::pair<int, int>> alignmentHeads(const QByteArray& generationConfig);

// The Hebrew model captions use now, or none.
std::optional<WhisperChoice> hebrewModel();

std::shared_ptr<SpeechRecognition> make(std::shared_ptr<SpeechRecognition> system, std::shared_ptr<WhisperRuntime> runtime);

}  // namespace CaptionRecognition
