/*
 * Turns an import failure's kind into localized text, filling in the payload only for the two
 * kinds that carry one.
 */
#include "ImportError.h"

#include "Platform/Localization.h"

namespace ScriptImporter {

QString ImportError::localizedDescription() const {
    switch (m_kind) {
    case Kind::unsupported: return Localization::format(QStringLiteral("import.error.unsupported %@"), m_payload);
    case Kind::unreadable: return Localization::format(QStringLiteral("import.error.unreadable %@"), m_payload);
    case Kind::empty: return Localization::text(QStringLiteral("import.error.empty"));
    case Kind::tooLarge: return Localization::text(QStringLiteral("import.error.tooLarge"));
    case Kind::textTooLarge: return Localization::text(QStringLiteral("import.error.textTooLarge"));
    case Kind::unknownEncoding: return Localization::text(QStringLiteral("import.error.unknownEncoding"));
    case Kind::damagedUtf8: return Localization::text(QStringLiteral("import.error.damagedUtf8"));
    }
    // The switch has no default, so a compiler can warn about a kind without a text; only a value
    // outside the enumeration gets here.
    return QString();
}

}  // namespace ScriptImporter
