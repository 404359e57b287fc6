#include "SpeechLanguage.h"

QString SpeechLanguage::rawValue() const {
    return m_value == english ? QStringLiteral("en") : QStringLiteral("he");
}

std::optional<SpeechLanguage> SpeechLanguage::fromRawValue(QStringView raw) {
    if (raw == u"he") return SpeechLanguage(hebrew);
    if (raw == u"en") return SpeechLanguage(english);
    return std::nullopt;
}

SpeechLanguage SpeechLanguage::detect(QStringView text) {
    // Both ranges lie in the Basic Multilingual Plane, so UTF-16 units are the scalars here.
    qint64 latin = 0, hebrewLetters = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x05D0 && u <= 0x05EA) ++hebrewLetters;
        else if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) ++latin;
    }
    if (latin > 0 && double(latin) / double(latin + hebrewLetters) >= 0.7) return english;
    return hebrew;
}

SpeechLanguage SpeechLanguage::detect(const QList<FormattedLine>& script) {
    QString text;
    for (const FormattedLine& line : script) {
        if (line.kind != FormattedLine::Kind::text) continue;
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += line.plainText();
    }
    return detect(text);
}
