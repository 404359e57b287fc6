/*
 * Turns written numbers, and pieces that mix digits with signs or letters, into the lower-case
 * English phrases a speaker may use for them. forms() trims the piece, peels off percent and
 * currency signs and passes the core to numberForms, which leans on integerForms and the cardinal
 * helpers; ordinals, decades and letter-digit mixtures are tried only when that gives nothing.
 * Result lists are filled through add(), which drops repeats and stops at a cap, so the order of
 * the calls ranks the forms. Nothing is kept between calls, and unreadable input gives an empty
 * string or list.
 */
#include "EnglishSpokenForms.h"

#include "TextCharacters.h"

#include <array>
#include <cstring>
#include <optional>

namespace EnglishSpokenForms {
namespace {

// The index is the value, so the order of the entries matters.
constexpr std::array<const char*, 20> kUnits = {"zero",    "one",     "two",       "three",    "four",
                                                "five",    "six",     "seven",     "eight",    "nine",
                                                "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. The first two entries stay empty because below100 takes everything
// under 20 from kUnits.
constexpr std::array<const char*, 10> kTens = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty",
                                               "ninety"};
// One more than the largest value of 15 digits, which is also the longest text valueOf accepts. Up
// to here the trillions group stays below 1000.
constexpr qint64 kLimit = 1'000'000'000'000'000;

// At most this many forms of one piece: each is a pronunciation the recogniser weighs.
constexpr qsizetype kMostForms = 6;

// ASCII digits only, because the callers compute a digit's value as its distance from '0'.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Empty text is refused, so callers need no separate test before treating a slice as a number.
bool allDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (!isDigit(c)) return false;
    return true;
}

// Expects 0 to 99. 42 gives kTens[4] and kUnits[2], "forty two"; 40 has no remainder and stays
// "forty".
QString below100(int n) {
    if (n < 20) return QLatin1String(kUnits[std::size_t(n)]);
    QString out = QLatin1String(kTens[std::size_t(n / 10)]);
    if (n % 10) out += QLatin1Char(' ') + QLatin1String(kUnits[std::size_t(n % 10)]);
    return out;
}

// Expects 0 to 999 and returns an empty string for 0. 305 gives "three hundred five", or "three
// hundred and five" with withAnd.
QString below1000(int n, bool withAnd) {
    const int hundreds = n / 100, rest = n % 100;
    QString out;
    if (hundreds) out = QLatin1String(kUnits[std::size_t(hundreds)]) + QStringLiteral(" hundred");
    if (rest) {
        if (!out.isEmpty()) out += withAnd ? QStringLiteral(" and ") : QStringLiteral(" ");
        out += below100(rest);
    }
    return out;
}

// Once the cap is reached further forms are dropped silently, so callers add the likeliest reading
// first.
void add(QStringList& forms, const QString& form) {
    if (!form.isEmpty() && !forms.contains(form) && forms.size() < kMostForms) forms << form;
}

// The caller chooses how 0 is read: "105" is "one oh five" with "oh" and "one zero five" with
// "zero". The text must hold ASCII digits only.
QString digitByDigit(QStringView digits, const char* zero) {
    QStringList words;
    for (const QChar c : digits)
        words << (c == u'0' ? QLatin1String(zero) : QLatin1String(kUnits[std::size_t(c.unicode() - u'0')]));
    return words.join(QLatin1Char(' '));
}

// The limit of 15 digits keeps the sum far inside qint64. Leading zeros count towards that length.
std::optional<qint64> valueOf(QStringView digits) {
    if (!allDigits(digits) || digits.size() > 15) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) value = value * 10 + (c.unicode() - u'0');
    return value;
}

// The plural of a number's last word: "nineties", "hundreds".
QString plural(const QString& words) {
    // Only the end of the phrase changes: "nineteen ninety" becomes "nineteen nineties", and "six"
    // becomes "sixes".
    if (words.endsWith(u'y')) return words.left(words.size() - 1) + QStringLiteral("ies");
    if (words.endsWith(u'x')) return words + QStringLiteral("es");
    return words + QLatin1Char('s');
}

// Case-blind test for an ASCII suffix.
bool endsWith(QStringView text, const char* suffix) { return text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive); }

}  // namespace

// Splits the value into groups of three digits from the largest scale down. 12345 gives "twelve
// thousand", then 345 as "three hundred forty five". Values outside 0 to kLimit less one give an
// empty string.
QString cardinal(qint64 value, bool withAnd) {
    if (value < 0 || value >= kLimit) return {};
    if (value == 0) return QStringLiteral("zero");
    static const std::array<std::pair<qint64, const char*>, 4> scales = {
        {{1'000'000'000'000, "trillion"}, {1'000'000'000, "billion"}, {1'000'000, "million"}, {1'000, "thousand"}}};
    QStringList parts;
    qint64 rest = value;
    for (const auto& [scale, name] : scales) {
        if (rest >= scale) {
            // The quotient is at most 999, since value is below kLimit and each larger scale has
            // already been taken off, so it fits below1000.
            parts << below1000(int(rest / scale), withAnd) + QLatin1Char(' ') + QLatin1String(name);
            rest %= scale;
        }
    }
    // The last group needs its own "and" when it has no hundreds to carry one: 2008 becomes "two
    // thousand and eight". For 108 the rest is not below 100, and below1000 puts the "and" in
    // itself.
    if (rest) parts << (withAnd && value >= 100 && rest < 100 ? QStringLiteral("and ") : QString()) + below1000(int(rest), withAnd);
    return parts.join(QLatin1Char(' '));
}

// Only the last word of the cardinal changes: 21 goes from "twenty one" to "twenty first", 40 from
// "forty" to "fortieth". An out-of-range value stays empty.
QString ordinal(qint64 value) {
    QString words = cardinal(value);
    if (words.isEmpty()) return words;
    static const std::array<std::pair<const char*, const char*>, 6> irregular = {
        {{"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"}, {"eight", "eighth"}, {"twelve", "twelfth"}}};
    for (const auto& [plain, nth] : irregular) {
        if (words == QLatin1String(plain) || words.endsWith(QLatin1Char(' ') + QLatin1String(plain)))
            return words.left(words.size() - qsizetype(strlen(plain))) + QLatin1String(nth);
    }
    if (words.endsWith(u'y')) return words.left(words.size() - 1) + QStringLiteral("ieth");
    // "nine" loses its e before the ending, giving "ninth".
    if (words.endsWith(QLatin1String("nine"))) return words.left(words.size() - 1) + QStringLiteral("th");
    return words + QStringLiteral("th");
}

QStringList integerForms(QStringView digits) {
    QStringList forms;
    if (!allDigits(digits)) return forms;
    const std::optional<qint64> value = valueOf(digits);
    // Leading zeros would vanish in a value, so such text is read digit by digit: "007" gives "oh
    // oh seven" and "zero zero seven". A lone "0" goes on to the cardinal.
    if (digits.size() > 1 && digits.front() == u'0') {
        add(forms, digitByDigit(digits, "oh"));
        add(forms, digitByDigit(digits, "zero"));
        return forms;
    }
    // More than 15 digits have no value here and are read out one by one.
    if (!value) {
        add(forms, digitByDigit(digits, "zero"));
        return forms;
    }
    const qint64 v = *value;
    if (v >= 1000 && v <= 9999) {
        const int high = int(v / 100), low = int(v % 100);
        // Years and such are read in pairs; "two thousand and eight" comes from the cardinal.
        if (low == 0 && high % 10 != 0) add(forms, below100(high) + QStringLiteral(" hundred"));
        // 1998 splits into 19 and 98, "nineteen ninety eight"; 2010 gives "twenty ten".
        if (low >= 10) add(forms, below100(high) + QLatin1Char(' ') + below100(low));
        // 1905 gives "nineteen oh five" and "nineteen hundred five". 2005 is left out because its
        // high part, 20, ends in 0.
        if (low > 0 && low < 10 && high % 10 != 0) {
            add(forms, below100(high) + QStringLiteral(" oh ") + below100(low));
            add(forms, below100(high) + QStringLiteral(" hundred ") + below100(low));
        }
    }
    add(forms, cardinal(v));
    // Below 100 this equals the plain cardinal, and add() drops the repeat.
    add(forms, cardinal(v, true));
    // The formal way with a year's pairs: "nineteen hundred ninety eight".
    if (v >= 1000 && v <= 9999 && (v / 100) % 10 != 0 && v % 100 >= 10)
        add(forms, below100(int(v / 100)) + QStringLiteral(" hundred ") + below100(int(v % 100)));
    // The short reading of three digits: 250 gives "two fifty". 205 is excluded, as its last two
    // digits are below 10.
    if (v >= 100 && v <= 999 && v % 100 >= 10) add(forms, below100(int(v / 100)) + QLatin1Char(' ') + below100(int(v % 100)));
    return forms;
}

// Commas are dropped wherever they stand, so "1,250" is read as 1250. The fraction must be digits
// only, which makes a second point or a point at the end give an empty list.
QStringList numberForms(QStringView number) {
    QString plain;
    for (const QChar c : number)
        if (c != u',') plain += c;
    const qsizetype point = plain.indexOf(u'.');
    if (point < 0) return integerForms(plain);
    const QStringView whole = QStringView(plain).left(point), fraction = QStringView(plain).mid(point + 1);
    if (!allDigits(fraction) || (!whole.isEmpty() && !allDigits(whole))) return {};
    QStringList wholeForms;
    // The empty entry stands for leaving the whole part unsaid, so "0.5" and ".5" both give "zero
    // point five", "oh point five" and "point five".
    if (whole.isEmpty() || whole == u"0") wholeForms << QStringLiteral("zero") << QStringLiteral("oh") << QString();
    else wholeForms = integerForms(whole).mid(0, 2);
    QStringList forms;
    for (const QString& w : wholeForms) {
        const QString said = QStringLiteral("point ") + digitByDigit(fraction, "zero");
        add(forms, w.isEmpty() ? said : w + QLatin1Char(' ') + said);
    }
    return forms;
}

// Letters are spelt singly, but a run of digits is collected and read as one number in its first
// form. Any other character is dropped, though it still ends a run of digits.
QStringList spelledForms(QStringView acronym) {
    QStringList words;
    QString digits;
    QStringList withAmpersand;  // "&" read as its name
    const auto flushDigits = [&] {
        if (digits.isEmpty()) return;
        const QStringList said = integerForms(digits);
        if (!said.isEmpty()) words << said.front();
        digits.clear();
    };
    bool ampersand = false;
    for (const QChar c : acronym) {
        if (isDigit(c)) {
            digits += c;
            continue;
        }
        flushDigits();
        if (TextCharacters::isAsciiLetter(c)) words << QString(c.toLower());
        else if (c == u'&') {
            words << QStringLiteral("and");
            ampersand = true;
        }
    }
    // A run that reaches the end of the text has no following character to flush it.
    flushDigits();
    QStringList forms;
    add(forms, words.join(QLatin1Char(' ')));
    // "R&D" gives "r and d" and then "r ampersand d". Letters are single here, so an "and" can
    // come only from the sign.
    if (ampersand) add(forms, words.join(QLatin1Char(' ')).replace(QStringLiteral(" and "), QStringLiteral(" ampersand ")));
    return forms;
}

QStringList forms(QStringView written) {
    QStringView piece = written;
    while (!piece.isEmpty() && (piece.front() == u'.' || piece.front() == u',')) piece = piece.mid(1);
    while (!piece.isEmpty() && (piece.back() == u'.' || piece.back() == u',')) piece.chop(1);
    bool hasDigit = false;
    for (const QChar c : piece) hasDigit = hasDigit || isDigit(c);
    QStringList out;
    if (!hasDigit) return out;

    QStringView core = piece;
    const bool percent = core.endsWith(u'%');
    if (percent) core.chop(1);
    const bool dollar = core.startsWith(u'$');
    if (dollar) core = core.mid(1);
    const bool shekel = core.startsWith(QChar(0x20AA)) || core.endsWith(QChar(0x20AA));
    // U+20AA, the shekel sign, is accepted before or after the number, unlike the dollar sign,
    // which is taken only in front.
    if (shekel) core = core.startsWith(QChar(0x20AA)) ? core.mid(1) : core.chopped(1);

    const QStringList numbers = numberForms(core);
    if (!numbers.isEmpty()) {
        if (percent) {
            for (const QString& n : numbers) add(out, n + QStringLiteral(" percent"));
            return out;
        }
        if (dollar || shekel) {
            const QString unit = dollar ? QStringLiteral("dollar") : QStringLiteral("shekel");
            const qsizetype point = core.indexOf(u'.');
            const bool one = core == u"1";
            // Exactly two decimals are read as cents. With cents of 0, or no whole part as in
            // "$.99", nothing is added here and the general forms below do the work.
            if (dollar && point >= 0 && core.size() - point - 1 == 2) {
                // $4.99: four dollars ninety nine (cents), or four ninety nine.
                const QString plain = core.left(point).toString().remove(u',');
                const auto whole = valueOf(plain);
                const auto cents = valueOf(core.mid(point + 1));
                if (whole && cents && *cents > 0) {
                    const QString w = cardinal(*whole), c = cardinal(*cents);
                    const QString dollars = *whole == 1 ? QStringLiteral(" dollar ") : QStringLiteral(" dollars ");
                    add(out, w + dollars + c + QStringLiteral(" cents"));
                    add(out, w + dollars + QStringLiteral("and ") + c + QStringLiteral(" cents"));
                    add(out, w + QLatin1Char(' ') + c);
                }
            }
            // At most three number forms are used, which leaves room under the cap for the reading
            // with the unit first. Only a core of exactly "1" takes the singular.
            for (const QString& n : numbers.mid(0, 3)) add(out, n + QLatin1Char(' ') + unit + (one ? QString() : QStringLiteral("s")));
            // Read as written, sign first.
            add(out, unit + QLatin1Char(' ') + numbers.front());
            return out;
        }
        return numbers;
    }

    // Ordinals (21st), decades (1990s, 90s) and mixtures of letters and digits (H100, 4K).
    for (const char* suffix : {"st", "nd", "rd", "th"}) {
        // Reached only when the core is not a plain number. "21st" loses two characters and 21
        // becomes "twenty first".
        if (endsWith(core, suffix) && allDigits(core.chopped(2))) {
            if (const auto v = valueOf(core.chopped(2))) add(out, ordinal(*v));
            return out;
        }
    }
    for (const char* suffix : {"'s", "s"}) {
        const qsizetype cut = qsizetype(strlen(suffix));
        if (endsWith(core, suffix) && allDigits(core.chopped(cut))) {
            // Only the first form is made plural: "1990s" gives "nineteen nineties" and "1900s"
            // gives "nineteen hundreds".
            for (const QString& n : integerForms(core.chopped(cut)).mid(0, 1)) add(out, plural(n));
            return out;
        }
    }
    QStringList words;
    qsizetype at = 0;
    // Cuts the core into alternating runs of digits and other characters. Each run holds at least
    // the character at its start, so the loop moves on: "H100" gives "h" and "one hundred".
    while (at < core.size()) {
        qsizetype end = at;
        const bool digits = isDigit(core[at]);
        while (end < core.size() && isDigit(core[end]) == digits) ++end;
        const QStringView run = core.mid(at, end - at);
        if (digits) {
            const QStringList said = integerForms(run);
            if (!said.isEmpty()) words << said.front();
        } else {
            QString letters;
            bool capitals = true;
            for (const QChar c : run) {
                // Signs inside a run are ignored and do not affect the test for capitals.
                if (!TextCharacters::isAsciiLetter(c)) continue;
                letters += c.toLower();
                capitals = capitals && c.isUpper();
            }
            // A lone letter or a short run of capitals is spelt; a longer run is a word.
            if (letters.size() == 1 || (capitals && letters.size() <= 5)) {
                QStringList spelt;
                for (const QChar c : letters) spelt << QString(c);
                // A run without ASCII letters also lands here, since capitals is still true; this
                // test keeps it from adding an empty word.
                if (!spelt.isEmpty()) words << spelt.join(QLatin1Char(' '));
            } else if (!letters.isEmpty()) {
                // Mixed or lower case is kept whole, so "Covid19" becomes "covid nineteen" while
                // "MP3" becomes "m p three".
                words << letters;
            }
        }
        at = end;
    }
    add(out, words.join(QLatin1Char(' ')));
    return out;
}

}  // namespace EnglishSpokenForms
