/*
 * Converts the script language to and from its short code, and picks it for a text by weighing
 * ASCII letters against Hebrew ones.
 */
#include "SpeechLanguage.h"

#include "TextCharacters.h"

QString SpeechLanguage::rawValue() const {
    return m_value == english ? QStringLiteral("en") : QStringLiteral("he");
}

std::optional<SpeechLanguage> SpeechLanguage::fromRawValue(QStringView raw) {
    if (raw == u"he") return SpeechLanguage(hebrew);
    if (raw == u"en") return SpeechLanguage(english);
    return std::nullopt;
}

SpeechLanguage SpeechLanguage::detect(QStringView text) {
    // Counted per character: a Latin letter with a combining mark is no ASCII letter, and a
    // Hebrew letter with its points is one Hebrew letter.
    qint64 latin = 0, hebrewLetters = 0;
    const auto count = [&](QStringView character) {
        const char16_t u = character[0].unicode();
        if (u >= 0x05D0 && u <= 0x05EA) ++hebrewLetters;
        else if (TextCharacters::isAsciiLetter(character)) ++latin;
    };
    if (TextCharacters::isSimple(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) count(text.mid(i, 1));
    } else {
        for (const QStringView character : TextCharacters::characters(text)) count(character);
    }
    // Testing latin first also avoids 0 / 0 for a text without letters. Seven ASCII and three
    // Hebrew letters give 0.7, so English; six and four give Hebrew.
    if (latin > 0 && double(latin) / double(latin + hebrewLetters) >= 0.7) return english;
    return hebrew;
}

SpeechLanguage SpeechLanguage::detect(const QList<FormattedLine>& script) {
    QString text;
    for (const FormattedLine& line : script) {
        if (line.kind != FormattedLine::Kind::text) continue;
        // The space counts for neither language and keeps a mark that opens a line off the
        // previous line's last letter.
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += line.plainText();
    }
    return detect(text);
}
