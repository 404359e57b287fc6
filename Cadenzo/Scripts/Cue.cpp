/*
 * Formats localised slide names and compares cues, testing the number fields before the costlier
 * Unicode comparison of names.
 */
#include "Cue.h"

#include "UnicodeText.h"

#include "Platform/Localization.h"

QString Cue::slideName(qint64 number) { return Localization::format(QStringLiteral("cue.slide %lld"), number); }

bool operator==(const Cue& a, const Cue& b) {
    return a.id == b.id && a.slide == b.slide && a.firstParagraph == b.firstParagraph && UnicodeText::equal(a.name, b.name);
}
