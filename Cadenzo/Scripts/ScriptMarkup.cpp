/*
 * Splits a script body into the paragraphs to show, the cues between them and the inline aliases.
 * parse() goes line by line: a line starting with ## becomes a cue, a slide marker elsewhere
 * completes or adds a cue, and the rest has its aliases replaced by their display text and becomes
 * a paragraph. Cues point at paragraphs by index, so a cue must be recorded before the paragraph
 * on its line is appended.
 */
#include "ScriptMarkup.h"

#include "UnicodeText.h"

#include <QRegularExpression>
#include <QSet>

#include <unicode/uniset.h>

#include <limits>

namespace ScriptMarkup {
namespace {

// A character class of the characters with the Unicode White_Space property, from ICU's data
// (the regular-expression engine's own \s follows older tables: it still takes U+180E and U+FEFF).
QString whiteSpaceClass() {
    QString ranges;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set;
    set.applyIntPropertyValue(UCHAR_WHITE_SPACE, 1, status);
    // If ICU fails, only blanks and tabs count as white space inside markers.
    if (U_FAILURE(status)) return QStringLiteral("[ \\t]");
    for (int32_t r = 0; r < set.getRangeCount(); ++r) {
        ranges += QStringLiteral("\\x{%1}").arg(uint(set.getRangeStart(r)), 0, 16);
        if (set.getRangeEnd(r) != set.getRangeStart(r)) ranges += QStringLiteral("-\\x{%1}").arg(uint(set.getRangeEnd(r)), 0, 16);
    }
    return QLatin1Char('[') + ranges + QLatin1Char(']');
}

// White space by the White_Space property, \d as any decimal digit.
const QRegularExpression& markerExpression() {
    static const QRegularExpression expression = [] {
        const QString space = whiteSpaceClass() + QLatin1Char('*');
        return QRegularExpression(QStringLiteral(u"\\[\\[") + space + QStringLiteral(u"(?:slide|Slide|SLIDE|שקף)") + space +
                                      QStringLiteral("(\\d+)") + space + QStringLiteral("\\]\\]"),
                                  QRegularExpression::UseUnicodePropertiesOption);
    }();
    return expression;
}

const QRegularExpression& aliasExpression() {
    // Neither half can hold a brace or a bar, so {a|b|c} stays ordinary text.
    static const QRegularExpression expression(QStringLiteral("\\{([^{}|]+)\\|([^{}|]+)\\}"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString trimmed(QStringView text) { return UnicodeText::trimmedSpaces(text).toString(); }

// Plain decimal of ASCII digits; none when a digit is not ASCII or the value passes 64 bits.
std::optional<qint64> asciiNumber(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, as signed overflow is undefined: 9223372036854775807 is
        // accepted, while a last digit of 8 finds 922337203685477580 above the limit of
        // 922337203685477579 and gives none.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Compares and hashes the raw strings, so both fields must already be in canonical form when a key
// is built.
struct AliasKey {
    QString display;
    QString spoken;
    friend bool operator==(const AliasKey&, const AliasKey&) = default;
};
size_t qHash(const AliasKey& key, size_t seed = 0) { return qHashMulti(seed, key.display, key.spoken); }

}  // namespace

// Takes out only the first marker in the line. When there is none, or its digits are not a usable
// ASCII number, the line is left untouched and the marker stays as text.
std::optional<qint64> slideMarker(QString& line) {
    const QRegularExpressionMatch match = markerExpression().match(line);
    if (!match.hasMatch()) return std::nullopt;
    const std::optional<qint64> number = asciiNumber(match.capturedView(1));
    if (!number) return std::nullopt;
    QString rest = line.left(match.capturedStart()) + line.mid(match.capturedEnd());
    // Cutting the marker out of "a [[slide 3]] b" leaves two spaces side by side, which become one
    // here.
    rest.replace(QStringLiteral("  "), QStringLiteral(" "));
    line = trimmed(rest);
    return number;
}

Parsed parse(QStringView body) {
    Parsed parsed;
    QSet<AliasKey> seen;  // canonical forms, so equivalent spellings count once

    qsizetype lineStart = 0;
    // Runs one step past the end so that a last line without a line break is handled too. A CR LF
    // pair gives an extra empty line, which is skipped.
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i < body.size() && !isLineBreak(body[i])) continue;
        QString line = trimmed(body.mid(lineStart, i - lineStart));
        lineStart = i + 1;
        if (line.isEmpty()) continue;

        // The index the next paragraph will get, which is what a cue stores as its first
        // paragraph.
        const qint64 paragraphCount = parsed.paragraphs.size();
        if (line.startsWith(QStringLiteral("##"))) {
            qsizetype hashes = 0;
            while (hashes < line.size() && line[hashes] == u'#') ++hashes;
            QString name = trimmed(QStringView(line).mid(hashes));
            const std::optional<qint64> slide = slideMarker(name);
            parsed.cues.append(Cue{parsed.cues.size(), name, slide, paragraphCount});
            continue;
        }

        if (const std::optional<qint64> slide = slideMarker(line)) {
            // A marker after a heading without a slide completes that heading: "## Intro" followed
            // by "[[slide 3]]" is one cue. Once a paragraph lies between them the counts differ,
            // and the marker starts a cue of its own.
            if (!parsed.cues.isEmpty() && !parsed.cues.last().slide && parsed.cues.last().firstParagraph == paragraphCount) {
                parsed.cues.last().slide = slide;
            } else {
                parsed.cues.append(Cue{parsed.cues.size(), Cue::slideName(*slide), slide, paragraphCount});
            }
            if (line.isEmpty()) continue;
        }

        QString text;
        qsizetype copied = 0;
        auto matches = aliasExpression().globalMatch(line);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const QString display = trimmed(match.capturedView(1));
            const QString spoken = trimmed(match.capturedView(2));
            text += QStringView(line).mid(copied, match.capturedStart() - copied);
            text += display;
            copied = match.capturedEnd();
            AliasKey key{UnicodeText::canonical(display), UnicodeText::canonical(spoken)};
            if (!seen.contains(key)) {
                seen.insert(std::move(key));
                parsed.aliases.append(ScriptAlias{display, spoken});
            }
        }
        // Adds what follows the last alias, or the whole line when it has none.
        text += QStringView(line).mid(copied);

        text = trimmed(text);
        if (!text.isEmpty()) parsed.paragraphs.append(text);
    }
    return parsed;
}

}  // namespace ScriptMarkup
