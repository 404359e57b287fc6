#include "RecognitionVocabulary.h"

#include "EnglishSpokenForms.h"
#include "SpokenForms.h"
#include "TextCharacters.h"

#include <QRegularExpression>

namespace RecognitionVocabulary {
namespace {

bool isLetterOrNumber(char32_t s) { return TextCharacters::isLetter(s) || TextCharacters::isNumber(s); }

// The pieces of a part of a script word as the spoken words cut it (dashes, slashes and other
// marks break it; quotation marks go), keeping letter case and apostrophes for the pronunciation.
QStringList pieces(QStringView part) {
    QStringList out;
    QString piece;
    const auto flush = [&] {
        if (!piece.isEmpty()) out << piece;
        piece.clear();
    };
    for (const char32_t s : part.toUcs4()) {
        if ((s >= 0x2010 && s <= 0x2015) || s == U'-' || s == U'/' || s == 0x05BE) {
            flush();
        } else if ((s >= 0x0591 && s <= 0x05C7) || s == 0x201C || s == 0x201D || s == 0x05F3 || s == 0x05F4 ||
                   s == U'"' || s == U'`') {
            // dropped, as in the spoken words
        } else if (s == U'\'' || s == 0x2018 || s == 0x2019) {
            piece += QLatin1Char('\'');
        } else if (isLetterOrNumber(s) || s == U'%' || s == U'$' || s == 0x20AA || s == U'.' || s == U',') {
            piece += QString::fromUcs4(&s, 1);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

// The piece without the full stops, commas and apostrophes at its ends.
QString trimmed(const QString& piece) {
    qsizetype start = 0, end = piece.size();
    const auto edge = [](QChar c) { return c == u'.' || c == u',' || c == u'\''; };
    while (start < end && edge(piece[start])) ++start;
    while (end > start && edge(piece[end - 1])) --end;
    return piece.mid(start, end - start);
}

QString spelt(const QString& letters) {
    QStringList out;
    for (const QChar c : letters) out << QString(c.toLower());
    return out.join(QLatin1Char(' '));
}

// Capitals and a plural or possessive "s" ("GPUs", "CEO's"): the capitals, or none.
QString pluralCapitals(const QString& piece) {
    QString letters = piece;
    if (letters.endsWith(QLatin1String("'s"))) letters.chop(2);
    else if (letters.endsWith(u's')) letters.chop(1);
    else return {};
    if (letters.size() < 2 || letters.size() > 5) return {};
    for (const QChar c : letters)
        if (c < u'A' || c > u'Z') return {};
    return letters;
}

// A short word of mixed case with two capitals or more ("iOS"), said by its letters.
bool spellsMixedCase(const QString& piece) {
    if (piece.size() < 2 || piece.size() > 4) return false;
    int capitals = 0;
    for (const QChar c : piece) {
        if (!TextCharacters::isAsciiLetter(c)) return false;
        capitals += c.isUpper() ? 1 : 0;
    }
    return capitals >= 2 && capitals < piece.size();
}

RecognitionWord pieceWord(const QString& piece) {
    const QString core = trimmed(piece);
    RecognitionWord word{core.toLower(), EnglishSpokenForms::forms(core)};
    if (!word.forms.isEmpty()) return word;
    if (const QString capitals = pluralCapitals(core); !capitals.isEmpty()) {
        const QString letters = spelt(capitals);
        word.forms << letters + QStringLiteral("'s") << letters + QStringLiteral(" s") << letters;
        // A longer one with a vowel may be said as a word too ("NASA's").
        const bool wordLike = capitals.size() >= 4 && capitals.contains(QRegularExpression(QStringLiteral("[AEIOU]")));
        if (wordLike) word.forms << word.text;
    } else if (spellsMixedCase(core)) {
        word.forms << spelt(core) << word.text;
    }
    return word;
}

bool isMagnitude(const QString& text) {
    return text == QLatin1String("thousand") || text == QLatin1String("million") || text == QLatin1String("billion") ||
           text == QLatin1String("trillion");
}

}  // namespace

QList<RecognitionWord> words(const QStringList& readAloud) {
    QList<RecognitionWord> out;
    for (const QString& scriptWord : readAloud) {
        for (const QStringView part : QStringView(scriptWord).split(u' ', Qt::SkipEmptyParts)) {
            // Hyphenated parts one by one, as the script's tokens have them.
            qsizetype start = 0;
            for (qsizetype i = 0; i <= part.size(); ++i) {
                if (i < part.size() && part[i] != u'-' && part[i] != QChar(0x05BE)) continue;
                const QStringView hyphenPart = part.mid(start, i - start);
                start = i + 1;
                if (hyphenPart.isEmpty()) continue;
                if (TextCharacters::containsAsciiLetter(hyphenPart) && SpokenForms::letterNames(hyphenPart)) {
                    // An acronym: its token is its letters and digits; said letter by letter or whole.
                    QString text;
                    const QString lowered = hyphenPart.toString().toLower();
                    for (const QStringView c : TextCharacters::characters(lowered))
                        if (isLetterOrNumber(TextCharacters::firstScalar(c))) text += c;
                    RecognitionWord word{text, EnglishSpokenForms::spelledForms(hyphenPart)};
                    word.forms << text;
                    out << word;
                    continue;
                }
                for (const QString& piece : pieces(hyphenPart)) {
                    RecognitionWord word = pieceWord(piece);
                    if (!word.text.isEmpty() && !SpokenForms::spokenWords(word.text).isEmpty()) out << word;
                }
            }
        }
    }
    // A price with its magnitude ("$1.8 billion") is said with the currency last: one word.
    QList<RecognitionWord> merged;
    for (qsizetype k = 0; k < out.size(); ++k) {
        const RecognitionWord& word = out[k];
        if (word.text.startsWith(u'$') && k + 1 < out.size() && isMagnitude(out[k + 1].text)) {
            const QString magnitude = out[k + 1].text;
            RecognitionWord price{word.text + QLatin1Char('_') + magnitude, {}};
            for (const QString& number : EnglishSpokenForms::numberForms(QStringView(word.text).mid(1)).mid(0, 2)) {
                price.forms << number + QLatin1Char(' ') + magnitude + QStringLiteral(" dollars")
                            << QStringLiteral("dollar ") + number + QLatin1Char(' ') + magnitude;
            }
            if (!price.forms.isEmpty()) {
                merged << price;
                ++k;
                continue;
            }
        }
        merged << word;
    }
    return merged;
}

}  // namespace RecognitionVocabulary
