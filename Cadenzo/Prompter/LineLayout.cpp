/*
 * Turns script text into display lines. Text is cut into paragraphs and these into units, and
 * wrapUnits() then finds the cheapest set of breaks by dynamic programming. Line ids run on across
 * paragraphs, while firstUnit starts again at 0 in each. lineIndex() depends on that order when it
 * looks up a position.
 */
#include "LineLayout.h"

#include "Scripts/UnicodeText.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr char16_t kBreakPunctuation[] = {u'.', u',', u';', u':', u'!', u'?', u'\u2026', u'-', u'\u2013', u'\u2014', u')'};
constexpr char32_t kVav = 0x05D5;
constexpr char32_t kShin = 0x05E9;
constexpr double kOverfullPenalty = 1000;
// Outweighs the slack cost of an inner line up to 141 characters short (0.5 × 141² is about 9940),
// so at ordinary widths a lone word is a last resort.
constexpr double kLoneWordPenalty = 10000;
constexpr double kBreakCost = 80;
constexpr double kConjunctionBreakCost = 40;

bool isBreakPunctuation(QChar c) {
    for (char16_t p : kBreakPunctuation) {
        if (c.unicode() == p) return true;
    }
    return false;
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// What the line breaker needs of a unit, measured once.
struct Measure {
    int length = 0;             // characters (grapheme clusters) of leading + core + trailing
    int words = 0;              // non-empty pieces of the core split at blanks
    bool endsInPunctuation = false;
    bool startsWithConjunction = false;  // vav or shin followed by two more Hebrew letters
};

Measure measure(const TextUnit& unit) {
    Measure m;
    const QString text = unit.leading + unit.core + unit.trailing;
    char32_t first[3] = {0, 0, 0};
    UnicodeText::visit(text, [&](QStringView character) {
        // Keeps only the first scalar of each character, so a letter that carries vowel points is
        // still compared as the bare letter.
        if (m.length < 3) first[m.length] = UnicodeText::firstScalar(character);
        ++m.length;
        return true;
    });
    m.words = int(QStringView(unit.core).split(u' ', Qt::SkipEmptyParts).size());
    m.endsInPunctuation = !text.isEmpty() && isBreakPunctuation(text.back());
    m.startsWithConjunction = m.length >= 3 && (first[0] == kVav || first[0] == kShin) &&
                              TextDirection::isRTLScalar(first[1]) && TextDirection::isRTLScalar(first[2]);
    return m;
}

}  // namespace

QList<QList<TextUnit>> wrapUnits(const QList<TextUnit>& input, int maxChars) {
    QList<TextUnit> units;
    units.reserve(input.size());
    for (const TextUnit& unit : input) {
        // Only a unit that is too long can hold several joined words worth splitting.
        if (unit.core.contains(u' ') && measure(unit).length > maxChars) units.append(unit.splitAtSpaces());
        else units.append(unit);
    }
    const qsizetype n = units.size();
    if (n == 0) return {};

    std::vector<Measure> m{size_t(n)};
    int totalWords = 0;
    for (qsizetype k = 0; k < n; ++k) {
        m[size_t(k)] = measure(units[k]);
        totalWords += m[size_t(k)].words;
    }

    // best[j] is the lowest cost of laying out the first j units, and from[j] is the unit at which
    // the last of those lines starts. Infinity marks a position not reached yet.
    std::vector<double> best(size_t(n) + 1, std::numeric_limits<double>::infinity());
    std::vector<qsizetype> from(size_t(n) + 1, 0);
    best[0] = 0;
    for (qsizetype j = 1; j <= n; ++j) {
        const bool last = j == n;
        // What ending a line before u[j] costs: nothing after punctuation.
        double breakCost = 0;
        if (!last && !m[size_t(j - 1)].endsInPunctuation)
            breakCost = m[size_t(j)].startsWithConjunction ? kConjunctionBreakCost : kBreakCost;
        // Each unit adds its length and one blank, but a line has one blank fewer than units.
        // Lengths 4 and 5 give -1 + 5 + 6 = 10.
        int width = -1;
        int words = 0;
        for (qsizetype i = j - 1; i >= 0; --i) {
            width += m[size_t(i)].length + 1;
            words += m[size_t(i)].words;
            // Width only grows as i falls, so no longer line can fit either. A single unit is let
            // through even when too wide; without that, the positions after it could not be
            // reached.
            if (width > maxChars && j - i > 1) break;
            const double slack = std::max(maxChars - width, 0);
            // The last line may be short at a quarter of the price. With a limit of 20, a width of
            // 14 costs 0.5 × 36 = 18 inside the paragraph and 4.5 at its end.
            double cost = slack * slack * (last ? 0.125 : 0.5);
            if (width > maxChars) cost += kOverfullPenalty;
            // A paragraph that is a single word has no alternative and is exempt.
            if (totalWords > 1 && words == 1) cost += kLoneWordPenalty;
            cost += breakCost;
            // On a tie the earlier candidate stays, which is the one with fewer units on this
            // line.
            if (best[size_t(i)] + cost < best[size_t(j)]) {
                best[size_t(j)] = best[size_t(i)] + cost;
                from[size_t(j)] = i;
            }
        }
    }

    // Read the breaks back from the end, then emit the lines first to last.
    std::vector<qsizetype> starts;
    // With n = 5, from[5] = 3 and from[3] = 0 this collects 3, 0; read in reverse, the lines are
    // units 0 to 2 and 3 to 4.
    for (qsizetype j = n; j > 0; j = from[size_t(j)]) starts.push_back(from[size_t(j)]);
    QList<QList<TextUnit>> lines;
    lines.reserve(qsizetype(starts.size()));
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const qsizetype end = std::next(it) == starts.rend() ? n : *std::next(it);
        lines.append(units.mid(*it, end - *it));
    }
    return lines;
}

QList<FormattedLine> layoutLines(const QStringList& paragraphs, int maxChars, TextDirection direction) {
    QList<FormattedLine> result;
    int counter = 0;
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const TextDirection paragraphDirection = TextDirection::detectDirection(paragraphs[p], direction);
        const QList<QList<TextUnit>> wrapped = wrapUnits(TextUnit::units(paragraphs[p], paragraphDirection), maxChars);
        int firstUnit = 0;
        for (const QList<TextUnit>& units : wrapped) {
            FormattedLine line;
            line.id = counter++;
            line.paragraph = int(p);
            line.direction = paragraphDirection;
            line.units = units;
            line.firstUnit = firstUnit;
            line.kind = FormattedLine::Kind::text;
            firstUnit += int(units.size());
            result.append(std::move(line));
        }
    }
    return result;
}

QList<FormattedLine> layoutLines(QStringView text, int width, TextDirection direction) {
    QStringList paragraphs;
    qsizetype start = 0;
    // Runs one step past the end, so that the last paragraph is closed without a line break after
    // it. The empty piece between CR and LF is dropped below.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        const QStringView piece = UnicodeText::trimmedSpaces(text.mid(start, i - start));
        if (!piece.isEmpty()) paragraphs.append(piece.toString());
        start = i + 1;
    }
    return layoutLines(paragraphs, width, direction);
}

QString displayText(const FormattedLine& line) {
    const QChar open = line.direction == TextDirection::rtl ? QChar(0x2066) : QChar(0x2067);
    const QChar close(0x2069);
    QString text;
    for (qsizetype i = 0; i < line.units.size(); ++i) {
        const TextUnit& unit = line.units[i];
        if (i > 0) text += QLatin1Char(' ');
        text += unit.leading;
        if (unit.isolated) text += open + unit.core + close;
        else text += unit.core;
        text += unit.trailing;
    }
    return text;
}

int lineIndex(const QList<FormattedLine>& lines, int paragraph, int unit) {
    // Searches from the back, so the lines must be in layout order. For lines of one paragraph
    // starting at units 0, 4 and 9, unit 6 gives the second line.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const FormattedLine& line = lines[i];
        if (line.paragraph < paragraph || (line.paragraph == paragraph && line.firstUnit <= unit)) return int(i);
    }
    return 0;
}
