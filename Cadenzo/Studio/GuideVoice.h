#pragma once

#include "Platform/SpeechSynthesizer.h"

#include <QString>

#include <vector>

// One installed voice the spoken guide may read with.
struct GuideVoice {
    QString id;        // the synthesizer's identifier
    QString name;
    QString language;  // BCP 47, such as "he" or "en-US"
    int quality = 0;   // higher is better

    // The voices of the guide's two languages (Hebrew and English), by language in ascending
    // order, then the best quality first, then by name; the synthesizer's order between equals.
    static std::vector<GuideVoice> available(SpeechSynthesizer& synthesizer);

    friend bool operator==(const GuideVoice&, const GuideVoice&) = default;
};
