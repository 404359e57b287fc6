#include "CadenzoKit/LogText.h"

namespace LogText {
namespace {

bool reordersText(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

QString hex(char32_t c, int digits) { return QString::number(uint(c), 16).toUpper().rightJustified(digits, QLatin1Char('0')); }

QString escapeOf(char32_t c) {
    switch (c) {
    case U'\n': return QStringLiteral("\\n");
    case U'\r': return QStringLiteral("\\r");
    case U'\t': return QStringLiteral("\\t");
    default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return QStringLiteral("\\x") + hex(c, 2);
    if (c == 0x2028 || c == 0x2029 || reordersText(c) || (c >= 0xD800 && c <= 0xDFFF)) return QStringLiteral("\\u") + hex(c, 4);
    return {};
}

}  // namespace

QString escaped(QStringView text, qsizetype maxLength) {
    QString result;
    result.reserve(std::min(text.size(), maxLength) + 1);
    for (qsizetype i = 0; i < text.size();) {
        const QChar unit = text[i];
        const bool pair = unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QStringView character = text.mid(i, pair ? 2 : 1);
        const QString escape = pair ? QString() : escapeOf(unit.unicode());
        const QStringView piece = escape.isEmpty() ? character : QStringView(escape);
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
