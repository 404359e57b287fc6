/*
 * Turns a deck error into its two texts. The user's text comes from the localized strings, except
 * that a script failure speaks for itself through its payload; the log's text is the name of the
 * case, followed by the payload as a quoted literal where the case carries one. Both methods
 * switch over the kind without a default, and the return after the switch serves only a value
 * outside the enumeration.
 */
#include "DeckError.h"

#include "Platform/Localization.h"

namespace {

// A text as a quoted literal: backslash, quote and control characters escaped.
QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case 0: out += QStringLiteral("\\0"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else out += c;
        }
    }
    return out + QLatin1Char('"');
}

}  // namespace

QString DeckError::localizedDescription() const {
    switch (m_kind) {
    case Kind::notPermitted: return Localization::format(QStringLiteral("deck.error.notPermitted %@"), m_payload);
    case Kind::script: return m_payload;
    case Kind::notRunning: return Localization::text(QStringLiteral("deck.error.notRunning"));
    case Kind::noPresentation: return Localization::text(QStringLiteral("deck.error.noPresentation"));
    }
    return m_payload;
}

QString DeckError::logText() const {
    switch (m_kind) {
    case Kind::notPermitted: return QStringLiteral("notPermitted(app: ") + quoted(m_payload) + QLatin1Char(')');
    case Kind::script: return QStringLiteral("script(") + quoted(m_payload) + QLatin1Char(')');
    case Kind::notRunning: return QStringLiteral("notRunning");
    case Kind::noPresentation: return QStringLiteral("noPresentation");
    }
    return QString();
}
