#pragma once

#include "Printing.h"

#include "VoiceFollowing/Aligner.h"
#include "VoiceFollowing/SpokenForms.h"

#include "Scripts/FormattedLine.h"
#include "Scripts/TextUnit.h"

#include <QRegularExpression>

// Formatted lines as the prompter would hand them over: one text line per given text (its
// direction from its first strong letter) and the closing end line.
inline QList<FormattedLine> linesOf(const QStringList& texts) {
    QList<FormattedLine> lines;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        FormattedLine line;
        line.id = int(i);
        line.paragraph = int(i);
        line.direction = TextDirection::detectDirection(texts[i], TextDirection::rtl);
        line.units = TextUnit::units(texts[i], line.direction);
        line.kind = FormattedLine::Kind::text;
        lines.append(line);
    }
    FormattedLine end;
    end.id = int(texts.size());
    end.kind = FormattedLine::Kind::end;
    lines.append(end);
    return lines;
}

inline QList<SpokenToken> spokenOf(const QString& transcript) { return Aligner::spokenTokens(transcript); }

// A vocabulary of made-up Hebrew words of four letters, none of which matches another
// (similarity below 0.75 both ways, no common key or sound), so that a test can say exactly
// which script word a transcript names. Words are built from letters that are neither prefix
// letters nor vowel letters.
inline const QStringList& distinctWords() {
    static const QStringList words = [] {
        const QString letters = QString::fromUtf8("גדזחטנסעפצקרתא");
        QStringList chosen;
        QList<ScriptToken> chosenTokens;
        unsigned state = 12345;
        while (chosen.size() < 400) {
            QString word;
            for (int i = 0; i < 4; ++i) {
                state = state * 1103515245u + 12345u;
                word.append(letters[int((state >> 16) % unsigned(letters.size()))]);
            }
            const ScriptToken token = Aligner::scriptTokens(word, 0, {}).front();
            const SpokenToken spoken(SpokenForms::spokenWords(word).join(QString()));
            bool clashes = false;
            for (qsizetype k = 0; k < chosen.size() && !clashes; ++k) {
                clashes = Aligner::tokenSimilarity(chosenTokens[k], spoken) >= 0.75
                          || Aligner::tokenSimilarity(token, SpokenToken(SpokenForms::spokenWords(chosen[k]).join(QString()))) >= 0.75;
            }
            if (clashes || Aligner::tokenSimilarity(token, spoken) != 1.0) continue;
            chosen.append(word);
            chosenTokens.append(token);
        }
        return chosen;
    }();
    return words;
}

// "w12 w13 zzz" with each wN replaced by the N-th distinct word.
inline QString wordsText(const char* pattern) {
    QString text = QString::fromUtf8(pattern);
    static const QRegularExpression placeholder(QStringLiteral("\\bw(\\d+)\\b"));
    QString result;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        result += distinctWords()[match.captured(1).toInt()];
        last = match.capturedEnd();
    }
    result += text.mid(last);
    return result;
}

// Lines of `perLine` distinct words each, `count` words in all: word k is token k.
inline QList<FormattedLine> distinctLines(int count, int perLine) {
    QStringList texts;
    for (int k = 0; k < count; k += perLine)
        texts.append(QStringList(distinctWords().mid(k, std::min(perLine, count - k))).join(u' '));
    return linesOf(texts);
}

// A short lecture of three sections (lines 0, 4 and 8), mostly Hebrew with English names and a
// year, that the walk and the tracker session read through.
inline QStringList lectureTexts() {
    static const char* const kLines[] = {
        "שלום לכולם וברוכים הבאים להרצאה",      // 0, opens the first section
        "על בינה מלאכותית בעולם של היום.",
        "נתחיל בסיפור קצר על Python,",
        "שפת התכנות שכולם אוהבים.",
        "בשנת 1984 המחשב האישי שינה",           // 4, second section
        "את הדרך שבה אנחנו עובדים.",
        "היום כלים כמו AI וגם ChatGPT",
        "עוזרים לנו לכתוב קוד מהר יותר.",
        "בסוף ההרצאה יהיה זמן לשאלות",          // 8, third section
        "ותשובות, אז תחשבו על מה לשאול.",
    };
    QStringList texts;
    for (const char* line : kLines) texts.append(QString::fromUtf8(line));
    return texts;
}
