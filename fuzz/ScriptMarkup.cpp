// Script markup, from a body typed, imported or synced: cues point inside the paragraph list
// and number themselves in order.
#include "FuzzSupport.h"

#include "Scripts/ScriptMarkup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString body = QString::fromUtf8(Fuzz::bytes(data, size));
    const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(body);
    for (qsizetype i = 0; i < parsed.cues.size(); ++i) {
        if (parsed.cues[i].id != i) Fuzz::broken("cue ids are not their positions");
        if (parsed.cues[i].firstParagraph < 0 || parsed.cues[i].firstParagraph > parsed.paragraphs.size())
            Fuzz::broken("a cue points outside the paragraphs");
    }
    return 0;
}
