/*
 * Walks a text character by character: escapeOf gives the replacement for each, or an empty string
 * when it may stay, and escaped appends whole pieces until the next would pass the limit.
 */
#include "CadenzoKit/LogText.h"

namespace LogText {
namespace {

QString hex(char32_t c, int digits) { return QString::number(uint(c), 16).toUpper().rightJustified(digits, QLatin1Char('0')); }

QString escapeOf(char32_t c) {
    switch (c) {
    case U'\n': return QStringLiteral("\\n");
    case U'\r': return QStringLiteral("\\r");
    case U'\t': return QStringLiteral("\\t");
    default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return QStringLiteral("\\x") + hex(c, 2);
    // The separators, a lone surrogate, and the format characters, which are invisible: marks
    // and embeddings reorder what follows them, others join, hide or tag text.
    const bool byCodePoint = c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF) || QChar::category(c) == QChar::Other_Format;
    if (!byCodePoint) return {};
    return c > 0xFFFF ? QStringLiteral("\\U") + hex(c, 8) : QStringLiteral("\\u") + hex(c, 4);
}

}  // namespace

QString escaped(QStringView text, qsizetype maxLength) {
    QString result;
    result.reserve(std::min(text.size(), maxLength) + 1);
    for (qsizetype i = 0; i < text.size();) {
        const QChar unit = text[i];
        // A valid pair is judged as one code point, so only an unpaired half reaches escapeOf as a
        // surrogate.
        const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QStringView character = text.mid(i, pair ? 2 : 1);
        const QString escape = escapeOf(pair ? QChar::surrogateToUcs4(unit, text[i + 1]) : char32_t(unit.unicode()));
        const QStringView piece = escape.isEmpty() ? character : QStringView(escape);
        // The limit counts the result, not the input: with 3 units left, the four-unit \x1B is
        // dropped whole. The ellipsis may go one unit past the limit.
        if (result.size() + piece.size() > maxLength) {
            result += QChar(0x2026);
            break;
        }
        result += piece;
        i += character.size();
    }
    return result;
}

}  // namespace LogText
