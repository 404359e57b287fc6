/*
 * Compares two captions exactly: times get no tolerance, and the four-iterator std::equal makes
 * captions with different numbers of lines unequal.
 */
#include "Caption.h"

#include "Scripts/UnicodeText.h"

#include <algorithm>

bool operator==(const Caption& a, const Caption& b) {
    return a.id == b.id && a.start == b.start && a.end == b.end
        && std::equal(a.lines.begin(), a.lines.end(), b.lines.begin(), b.lines.end(),
                      [](const QString& x, const QString& y) { return UnicodeText::equal(x, y); })
        && a.needsReview == b.needsReview && a.wordStarts == b.wordStarts;
}
