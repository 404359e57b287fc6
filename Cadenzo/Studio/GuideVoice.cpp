/*
 * Lists the synthesizer's voices whose language code begins with "he" or "en", grouped by
 * language.
 */
#include "GuideVoice.h"

#include <algorithm>

std::vector<GuideVoice> GuideVoice::available(SpeechSynthesizer& synthesizer) {
    std::vector<GuideVoice> voices;
    for (const SpeechSynthesizer::Voice& v : synthesizer.voices()) {
        if (v.language.startsWith(QLatin1String("he")) || v.language.startsWith(QLatin1String("en")))
            voices.push_back({v.identifier, v.name, v.language, v.quality});
    }
    std::stable_sort(voices.begin(), voices.end(), [](const GuideVoice& a, const GuideVoice& b) {
        if (const int c = a.language.compare(b.language); c != 0) return c < 0;
        // Higher quality comes first within a language; the name decides only between equals, and
        // full ties keep the synthesizer's order.
        if (a.quality != b.quality) return a.quality > b.quality;
        return a.name.compare(b.name) < 0;
    });
    return voices;
}
