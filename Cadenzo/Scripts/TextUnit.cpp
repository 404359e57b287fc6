/*
 * Finds, for each word of a paragraph, the stretch that runs against the paragraph's direction and
 * splits the word around it. forEachWord cuts the text into user-perceived characters and hands
 * over one word at a time, and makeUnit turns it into leading text, core and trailing text.
 * units() and coreRanges() both walk this way, one building texts and the other positions, so a
 * change to the merge rule in one needs the same change in the other.
 */
#include "TextUnit.h"

#include "TextCharacterSets.h"
#include "UnicodeText.h"

#include <span>

namespace {

bool isASCIIDigit(QStringView character) {
    return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9';
}

// Only the first scalar is judged as a letter, so a letter with combining marks counts as its base
// letter. ASCII digits run against a right-to-left paragraph but not a left-to-right one.
bool runsAgainst(QStringView character, TextDirection direction) {
    const char32_t scalar = UnicodeText::firstScalar(character);
    if (direction == TextDirection::ltr) return TextDirection::isRTLScalar(scalar);
    return (UnicodeText::isAlphabetic(scalar) && !TextDirection::isRTLScalar(scalar)) || isASCIIDigit(character);
}

bool isGereshOrGershayim(QStringView character) {
    return character.size() == 1 && (character[0] == u'\u05F3' || character[0] == u'\u05F4');
}

QString joined(std::span<const QStringView> characters) {
    QString text;
    for (QStringView c : characters) text.append(c);
    return text;
}

// The unit of a word given as its characters.
TextUnit makeUnit(QStringView word, std::span<const QStringView> characters, TextDirection direction) {
    const qsizetype count = qsizetype(characters.size());
    qsizetype first = -1;
    qsizetype last = -1;
    // Everything between the first and last opposing character joins the core, whatever it is: in
    // a right-to-left paragraph "v2.0" keeps its dot, with first 0 and last 3.
    for (qsizetype i = 0; i < count; ++i) {
        if (runsAgainst(characters[i], direction)) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) return TextUnit(QString(), word.toString(), QString(), false);

    // The core grows outwards from the run and stops at the first character outside the set, so
    // punctuation beyond that stays in the leading or trailing text.
    if (direction == TextDirection::rtl) {
        using namespace TextCharacterSets;
        while (first > 0 && contains(leadingSymbols(), characters[first - 1])) --first;
        while (last + 1 < count && contains(trailingSymbols(), characters[last + 1])) ++last;
    } else {
        while (last + 1 < count && isGereshOrGershayim(characters[last + 1])) ++last;
    }
    return TextUnit(joined(characters.subspan(0, first)), joined(characters.subspan(first, last - first + 1)),
                    joined(characters.subspan(last + 1)), true);
}

// Calls `visit(word, characters)` for each white-space separated word of `text`, with the
// word's position in `text`.
template <typename Visit>
void forEachWord(QStringView text, Visit visit) {
    const QList<QStringView> characters = UnicodeText::split(text);
    const std::span<const QStringView> all(characters.constData(), size_t(characters.size()));
    qsizetype i = 0;
    const qsizetype count = characters.size();
    while (i < count) {
        if (UnicodeText::isWhiteSpace(UnicodeText::firstScalar(all[i]))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < count && !UnicodeText::isWhiteSpace(UnicodeText::firstScalar(all[end]))) ++end;
        // Pointer differences give UTF-16 positions, which character indices do not: after an
        // emoji of two code units and a space, the next word has index 2 but position 3.
        const qsizetype start = all[i].data() - text.data();
        const qsizetype stop = all[end - 1].data() + all[end - 1].size() - text.data();
        visit(text.mid(start, stop - start), start, all.subspan(i, end - i));
        i = end;
    }
}

}  // namespace

TextUnit::TextUnit(QStringView word, TextDirection direction) {
    const QList<QStringView> characters = UnicodeText::split(word);
    *this = makeUnit(word, std::span<const QStringView>(characters.constData(), size_t(characters.size())), direction);
}

QList<TextUnit> TextUnit::units(QStringView paragraph, TextDirection direction) {
    QList<TextUnit> result;
    forEachWord(paragraph, [&](QStringView word, qsizetype, std::span<const QStringView> characters) {
        TextUnit unit = makeUnit(word, characters, direction);
        if (!result.isEmpty()) {
            TextUnit& previous = result.last();
            // A merge needs nothing at the seam. In a left-to-right paragraph, two Hebrew words
            // with a comma after the second become one unit with the comma trailing, and a third
            // Hebrew word then starts a new unit.
            if (previous.isolated && previous.trailing.isEmpty() && unit.isolated && unit.leading.isEmpty()) {
                previous.core += QLatin1Char(' ') + unit.core;
                previous.trailing = unit.trailing;
                return;
            }
        }
        result.append(std::move(unit));
    });
    return result;
}

QList<TextUnit> TextUnit::splitAtSpaces() const {
    // units() joins cores with this same space, so splitting at it undoes a merge.
    const QList<QStringView> pieces = QStringView(core).split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 2) return {*this};
    QList<TextUnit> result;
    result.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        result.append(TextUnit(i == 0 ? leading : QString(), pieces[i].toString(),
                               i == pieces.size() - 1 ? trailing : QString(), isolated));
    }
    return result;
}

QList<TextUnit::Range> TextUnit::coreRanges(QStringView text, TextDirection direction) {
    QList<Range> ranges;
    bool merging = false;
    forEachWord(text, [&](QStringView word, qsizetype position, std::span<const QStringView> characters) {
        const TextUnit unit = makeUnit(word, characters, direction);
        if (!unit.isolated) {
            merging = false;
            return;
        }
        // The unit's leading text and core are the word's first characters, so their
        // lengths are positions in the word.
        const qsizetype start = position + unit.leading.size();
        const qsizetype end = start + unit.core.size();
        // Only the end moves, so a merged range also covers the white space between its words:
        // cores at 0 to 3 and 4 to 8 give 0 to 8.
        if (!ranges.isEmpty() && merging && unit.leading.isEmpty()) ranges.last().end = end;
        else ranges.append(Range{start, end});
        merging = unit.trailing.isEmpty();
    });
    return ranges;
}

bool operator==(const TextUnit& a, const TextUnit& b) {
    return a.isolated == b.isolated && UnicodeText::equal(a.leading, b.leading) && UnicodeText::equal(a.core, b.core)
        && UnicodeText::equal(a.trailing, b.trailing);
}
