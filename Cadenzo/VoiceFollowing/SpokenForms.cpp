/*
 * Reduces Hebrew and Latin text to plain tokens and derives from them the looser forms, numbers,
 * letter names and scores by which they can be compared. spokenWords() comes first: it cuts the
 * text, folds final Hebrew letters and lowers case, then hands each piece to wordForms(). The
 * number lookups expect words already reduced this way, because their table is keyed by the same
 * folded spelling. letterNames() is different: it needs the original capitals. The only shared
 * state is a few constant tables, each built on first use.
 */
#include "SpokenForms.h"

#include "TextCharacters.h"

#include <algorithm>
#include <vector>

using TextCharacters::characters;
using TextCharacters::firstScalar;

namespace SpokenForms {
namespace {

constexpr char16_t kVav = u'\u05D5';
constexpr char16_t kYod = u'\u05D9';

// Holds the same seven letters as prefixLetters(), tested without building a string; the two lists
// must stay in step.
bool isPrefixLetter(QStringView character) {
    if (character.size() != 1) return false;
    switch (character[0].unicode()) {
    case u'\u05D5': case u'\u05D4': case u'\u05D1': case u'\u05DB': case u'\u05DC': case u'\u05DE': case u'\u05E9':
        return true;
    default:
        return false;
    }
}

bool isOne(QStringView character, char16_t c) { return character.size() == 1 && character[0].unicode() == c; }

// The ordinary letter for a final Hebrew form, or 0 when the scalar is not one, which
// spokenWords() uses as its "no match" test.
char16_t ordinaryForm(char32_t scalar) {
    switch (scalar) {
    case U'\u05DA': return u'\u05DB';
    case U'\u05DD': return u'\u05DE';
    case U'\u05DF': return u'\u05E0';
    case U'\u05E3': return u'\u05E4';
    case U'\u05E5': return u'\u05E6';
    default: return 0;
    }
}

bool isDroppedQuote(char32_t s) {
    switch (s) {
    case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x05F3: case 0x05F4: case 0x0022: case 0x0027: case 0x0060:
        return true;
    default:
        return false;
    }
}

// These words are added or compared after folding, so they must be written without final letters.
// That is why the last one ends in an ordinary mem.
const QString& percentWord() { static const QString w = QStringLiteral("אחוז"); return w; }
const QString& dollarWord() { static const QString w = QStringLiteral("דולר"); return w; }
const QString& shekelWord() { static const QString w = QStringLiteral("שקל"); return w; }
const QString& hundredsMultiplier() { static const QString w = QStringLiteral("מאות"); return w; }
const QString& dualThousand() { static const QString w = QStringLiteral("אלפיימ"); return w; }

// Levenshtein distance over characters with two rows.
template <typename Seq>
int editDistance(const Seq& a, const Seq& b) {
    // previous[j] is the distance between the part of a handled so far and the first j characters
    // of b. After each row the two are swapped, so the answer ends up in previous.
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= size_t(b.size()); ++j) previous[j] = int(j);
    for (size_t i = 1; i <= size_t(a.size()); ++i) {
        current[0] = int(i);
        for (size_t j = 1; j <= size_t(b.size()); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace

const QSet<QString>& prefixLetters() {
    static const QSet<QString> letters{QStringLiteral("ו"), QStringLiteral("ה"), QStringLiteral("ב"), QStringLiteral("כ"),
                                       QStringLiteral("ל"), QStringLiteral("מ"), QStringLiteral("ש")};
    return letters;
}

const QHash<QString, NumberWord>& numberWords() {
    // Built once, by way of spokenWords(), so neither that function nor wordForms() may look
    // anything up here: the table would be asked for while still being initialised.
    static const QHash<QString, NumberWord> table = [] {
        struct Entry { const char16_t* word; qint64 value; NumberWordKind kind; };
        using K = NumberWordKind;
        const Entry entries[] = {
            {u"אפס", 0, K::units},
            {u"אחד", 1, K::units}, {u"אחת", 1, K::units},
            {u"שניים", 2, K::units}, {u"שתיים", 2, K::units}, {u"שני", 2, K::units}, {u"שתי", 2, K::units},
            {u"שלוש", 3, K::units}, {u"שלושה", 3, K::units}, {u"שלושת", 3, K::units},
            {u"ארבע", 4, K::units}, {u"ארבעה", 4, K::units}, {u"ארבעת", 4, K::units},
            {u"חמש", 5, K::units}, {u"חמישה", 5, K::units}, {u"חמשת", 5, K::units},
            {u"שש", 6, K::units}, {u"שישה", 6, K::units}, {u"ששת", 6, K::units},
            {u"שבע", 7, K::units}, {u"שבעה", 7, K::units}, {u"שבעת", 7, K::units},
            {u"שמונה", 8, K::units}, {u"שמונת", 8, K::units},
            {u"תשע", 9, K::units}, {u"תשעה", 9, K::units}, {u"תשעת", 9, K::units},
            {u"עשר", 10, K::units}, {u"עשרה", 10, K::units}, {u"עשרת", 10, K::units},
            {u"עשרים", 20, K::tens}, {u"שלושים", 30, K::tens}, {u"ארבעים", 40, K::tens}, {u"חמישים", 50, K::tens},
            {u"שישים", 60, K::tens}, {u"שבעים", 70, K::tens}, {u"שמונים", 80, K::tens}, {u"תשעים", 90, K::tens},
            {u"מאה", 100, K::hundreds}, {u"מאתיים", 200, K::hundreds}, {u"מאות", 100, K::hundreds},
            {u"אלף", 1000, K::thousands}, {u"אלפיים", 2000, K::thousands}, {u"אלפים", 1000, K::thousands},
        };
        QHash<QString, NumberWord> result;
        // Running each word through spokenWords() turns its final letters into ordinary ones, so
        // the entries above can keep normal spelling and still match reduced tokens.
        for (const Entry& e : entries)
            result.insert(spokenWords(QString::fromUtf16(e.word)).join(QString()), NumberWord{e.value, e.kind});
        return result;
    }();
    return table;
}

const QHash<QString, QString>& latinLetterNames() {
    static const QHash<QString, QString> table = [] {
        // In order from a to z. The names keep their geresh marks and final letters here;
        // letterNames() reduces them before use.
        const char16_t* names[26] = {u"איי", u"בי", u"סי", u"די", u"אי", u"אף", u"ג׳י", u"אייץ׳", u"איי",
                                     u"ג׳יי", u"קיי", u"אל", u"אם", u"אן", u"או", u"פי", u"קיו", u"אר",
                                     u"אס", u"טי", u"יו", u"וי", u"דאבליו", u"אקס", u"וואי", u"זד"};
        QHash<QString, QString> result;
        for (int i = 0; i < 26; ++i) result.insert(QString(QChar(u'a' + i)), QString::fromUtf16(names[i]));
        return result;
    }();
    return table;
}

QStringList spokenWords(QStringView text) {
    QString rebuilt;
    rebuilt.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Works on whole code points, so a surrogate pair is classified as one scalar and copied
        // as two units.
        char32_t s = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            s = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        // The maqaf U+05BE lies inside the range of points tested next, so this test has to come
        // first; otherwise a hyphenated pair would fuse into one word.
        if ((s >= 0x2010 && s <= 0x2015) || s == U'-' || s == U'/' || s == 0x05BE) {
            rebuilt.append(u' ');
        } else if (s >= 0x0591 && s <= 0x05C7) {
            // points and cantillation marks are dropped
        } else if (isDroppedQuote(s)) {
            // quotation marks are dropped
        } else if (const char16_t ordinary = ordinaryForm(s)) {
            rebuilt.append(QChar(ordinary));
        } else if (TextCharacters::isLetter(s) || TextCharacters::isNumber(s) || s == U'%' || s == U'$' || s == 0x20AA
                   || s == U'.' || s == U',') {
            rebuilt.append(text.mid(i, width));
        } else {
            // Any other character separates words, just as a space does.
            rebuilt.append(u' ');
        }
        i += width - 1;
    }
    const QString lowered = rebuilt.toLower();
    QStringList result;
    for (const QStringView piece : QStringView(lowered).split(u' ', Qt::SkipEmptyParts)) result.append(wordForms(piece));
    return result;
}

// Cuts the currency and percent signs off one piece and says them as words after it: "$5.50" gives
// "5.50" and the dollar word, "1,000" gives "1000". Stops at the ends go first, so the sign in
// "50%." is still found. A piece made only of stops gives nothing.
QStringList wordForms(QStringView piece) {
    const TextCharacters::Characters chars = characters(piece);
    auto isStop = [](QStringView c) { return isOne(c, u'.') || isOne(c, u','); };
    qsizetype begin = 0, end = chars.size();
    while (begin < end && isStop(chars[begin])) ++begin;
    while (end > begin && isStop(chars[end - 1])) --end;
    if (begin == end) return {};

    bool percent = false, dollar = false, shekel = false;
    if (begin < end && isOne(chars[end - 1], u'%')) {
        --end;
        percent = true;
    }
    if (begin < end && isOne(chars[begin], u'$')) {
        ++begin;
        dollar = true;
    }
    // The shekel sign may stand at either end. Unlike the other two signs it is not cut off here
    // but skipped in the copying loop below.
    if (begin < end && (isOne(chars[begin], u'\u20AA') || isOne(chars[end - 1], u'\u20AA'))) shekel = true;
    // A full stop survives only in a purely numeric piece, where it can be a decimal point: "3.5"
    // stays whole, while "u.s" becomes "us". Commas are dropped in both cases.
    bool allNumeric = true;
    for (qsizetype i = begin; i < end && allNumeric; ++i)
        allNumeric = isStop(chars[i]) || (shekel && isOne(chars[i], u'\u20AA')) || TextCharacters::isNumber(firstScalar(chars[i]));
    QString cleaned;
    cleaned.reserve(piece.size());
    for (qsizetype i = begin; i < end; ++i) {
        const QStringView c = chars[i];
        if (isOne(c, u',') || (!allNumeric && isOne(c, u'.')) || (shekel && isOne(c, u'\u20AA'))) continue;
        cleaned.append(c);
    }
    QStringList result;
    // A lone "%" leaves nothing here and yields just its word.
    if (!cleaned.isEmpty()) result.append(cleaned);
    if (percent) result.append(percentWord());
    if (dollar) result.append(dollarWord());
    if (shekel) result.append(shekelWord());
    return result;
}

// The word itself, then the word with one to four leading prefix letters removed: "הבית" gives
// "הבית", "בית" and "ית". The first key must stay the full word.
QStringList keys(const QString& word) {
    QStringList result{word};
    const TextCharacters::Characters chars = characters(word);
    qsizetype offset = 0;
    for (qsizetype i = 1; i <= 4 && i <= chars.size(); ++i) {
        // Stops at the first letter that cannot be a prefix, or when fewer than two characters
        // would remain.
        if (!isPrefixLetter(chars[i - 1]) || chars.size() - i < 2) break;
        offset += chars[i - 1].size();
        result.append(word.mid(offset));
    }
    return result;
}

// Drops every vav and yod after the first character, so fuller and shorter spellings meet: "שלומ"
// becomes "שלמ". Words under three characters stay as they are, since too little would be left to
// tell them apart.
QString looseForm(const QString& word) {
    const TextCharacters::Characters chars = characters(word);
    if (chars.size() < 3) return word;
    QString result;
    result.reserve(word.size());
    result.append(chars[0]);
    for (qsizetype i = 1; i < chars.size(); ++i)
        if (!isOne(chars[i], kVav) && !isOne(chars[i], kYod)) result.append(chars[i]);
    return result;
}

// Writes Hebrew and Latin spellings in one consonant alphabet so that they can match across
// scripts: "phone" and "פון" both give "פנ". Vowels and silent letters add nothing, and a word
// made only of them gives an empty key.
QString phoneticKey(QStringView word) {
    const QString lowered = word.toString().toLower();
    const TextCharacters::Characters chars = characters(lowered);
    QString key;
    key.reserve(lowered.size());
    // The last sound added: a Hebrew letter, or a number character of the word.
    char16_t lastLetter = 0;
    QStringView lastNumber;
    auto addLetter = [&](char16_t letter) {
        // Skipped letters do not reset lastLetter, so equal consonants merge even across a vowel:
        // "mama" gives a single mem.
        if (letter == lastLetter) return;
        key.append(QChar(letter));
        lastLetter = letter;
        lastNumber = {};
    };
    auto addSound = [&](QStringView number) {
        // Repeated number characters merge too, so "100" gives "10". A letter in between clears
        // lastNumber and keeps both. The views point into lowered, which outlives them.
        if (lastLetter == 0 && !lastNumber.isNull() && number == lastNumber) return;
        key.append(number);
        lastNumber = number;
        lastLetter = 0;
    };
    auto at = [&](qsizetype k, char16_t c) { return k < chars.size() && isOne(chars[k], c); };
    for (qsizetype i = 0; i < chars.size();) {
        const QStringView ch = chars[i];
        const char16_t c = ch.size() == 1 ? ch[0].unicode() : 0;
        qsizetype used = 1;
        switch (c) {
        case u'א': case u'ה': case u'ו': case u'י': case u'ע':
            break;
        case u'כ': case u'ך': case u'ק':
            addLetter(u'ק');
            break;
        case u'ת': case u'ט':
            addLetter(u'ט');
            break;
        case u'ב': case u'ש': case u'ח':
        case u'ג': case u'ד': case u'ז': case u'ל': case u'מ': case u'נ': case u'ס': case u'פ': case u'צ': case u'ר':
            addLetter(c);
            break;
        case u'ם': addLetter(u'מ'); break;
        case u'ן': addLetter(u'נ'); break;
        case u'ף': addLetter(u'פ'); break;
        case u'ץ': addLetter(u'צ'); break;
        case u't':
            // Read as one sound; taken singly, the t would add a tet before the tsadi of "ch".
            if (at(i + 1, u'c') && at(i + 2, u'h')) {
                addLetter(u'צ');
                used = 3;
            } else if (at(i + 1, u'h')) {
                addLetter(u'ט');
                used = 2;
            } else {
                addLetter(u'ט');
            }
            break;
        case u'c':
            if (at(i + 1, u'h')) {
                addLetter(u'צ');
                used = 2;
            } else if (at(i + 1, u'k')) {
                addLetter(u'ק');
                used = 2;
            } else if (at(i + 1, u'e') || at(i + 1, u'i') || at(i + 1, u'y')) {
                addLetter(u'ס');
            } else {
                addLetter(u'ק');
            }
            break;
        case u's':
            if (at(i + 1, u'h')) {
                addLetter(u'ש');
                used = 2;
            } else {
                addLetter(u'ס');
            }
            break;
        case u'p':
            addLetter(u'פ');
            if (at(i + 1, u'h')) used = 2;
            break;
        case u'k': case u'q': addLetter(u'ק'); break;
        case u'x':
            // The one letter that adds two sounds.
            addLetter(u'ק');
            addLetter(u'ס');
            break;
        case u'b': case u'v': addLetter(u'ב'); break;
        case u'd': addLetter(u'ד'); break;
        case u'f': addLetter(u'פ'); break;
        case u'g': case u'j': addLetter(u'ג'); break;
        case u'l': addLetter(u'ל'); break;
        case u'm': addLetter(u'מ'); break;
        case u'n': addLetter(u'נ'); break;
        case u'r': addLetter(u'ר'); break;
        case u'z': addLetter(u'ז'); break;
        default:
            if (TextCharacters::isNumber(firstScalar(ch))) addSound(ch);
            break;
        }
        i += used;
    }
    return key;
}

// Finds the table entry behind a word, allowing up to two prefix letters: "ועשרימ" gives "עשרימ".
// The whole word is tried first, because many number words themselves begin with a prefix letter.
// The length checks leave at least two characters to look up.
std::optional<QString> numberWordBase(const QString& word) {
    const auto& table = numberWords();
    if (table.contains(word)) return word;
    const TextCharacters::Characters chars = characters(word);
    if (chars.size() >= 3 && isPrefixLetter(chars[0])) {
        const QString rest = word.mid(chars[0].size());
        if (table.contains(rest)) return rest;
        if (chars.size() >= 4 && isPrefixLetter(chars[1])) {
            const QString rest2 = word.mid(chars[0].size() + chars[1].size());
            if (table.contains(rest2)) return rest2;
        }
    }
    return std::nullopt;
}

std::optional<NumberWord> numberWordValue(const QString& word) {
    const auto base = numberWordBase(word);
    if (!base) return std::nullopt;
    return numberWords().value(*base);
}

// Digits are tried before number words. A word is valued alone, so the plural for hundreds gives
// 100 here; numberPhrase() combines several.
std::optional<qint64> numberValue(const QString& word) {
    if (word.isEmpty()) return std::nullopt;
    if (const auto decimal = TextCharacters::decimalInteger(word)) return decimal;
    if (const auto number = numberWordValue(word)) return number->value;
    return std::nullopt;
}

// Reads the longest run of number words starting at from and returns its value and how many words
// it took. total holds the finished thousands and current the group still being built: "שני אלפימ
// ושלוש מאות" goes 2, then 2000 with current cleared, then 3, then 300, giving 2300 from four
// words. A token in digits ends the run, as does any word outside the table.
std::optional<NumberPhrase> numberPhrase(const QStringList& words, qsizetype from) {
    if (from < 0) return std::nullopt;
    const auto& table = numberWords();
    qint64 total = 0, current = 0;
    int count = 0;
    for (qsizetype k = from; k < words.size(); ++k) {
        const auto base = numberWordBase(words[k]);
        if (!base) break;
        const NumberWord number = table.value(*base);
        // The step is worked out in copies, so that leaving the loop on overflow keeps the value
        // of the words before it.
        qint64 nextTotal = total, nextCurrent = current;
        bool overflow = false;
        switch (number.kind) {
        case NumberWordKind::hundreds:
            // The plural multiplies what precedes it, and counts as 100 when nothing does; the
            // singular and the dual simply add their own value.
            if (*base == hundredsMultiplier())
                overflow = __builtin_mul_overflow(std::max<qint64>(current, 1), qint64(100), &nextCurrent);
            else
                overflow = __builtin_add_overflow(current, number.value, &nextCurrent);
            break;
        case NumberWordKind::thousands:
            if (*base == dualThousand()) {
                // The dual already means 2000, so it is added without using current as a
                // multiplier.
                overflow = __builtin_add_overflow(total, qint64(2000), &nextTotal);
            } else {
                qint64 thousands = 0;
                overflow = __builtin_mul_overflow(std::max<qint64>(current, 1), qint64(1000), &thousands)
                           || __builtin_add_overflow(total, thousands, &nextTotal);
                nextCurrent = 0;
            }
            break;
        case NumberWordKind::units:
        case NumberWordKind::tens:
            overflow = __builtin_add_overflow(current, number.value, &nextCurrent);
            break;
        }
        qint64 sum = 0;
        // A word that would carry the value past the 64-bit range ends the phrase before it.
        if (overflow || __builtin_add_overflow(nextTotal, nextCurrent, &sum)) break;
        total = nextTotal;
        current = nextCurrent;
        ++count;
    }
    if (count == 0) return std::nullopt;
    // Cannot overflow: the loop accepted these two values only after checking their sum.
    return NumberPhrase{total + current, count};
}

// Names the letters of an acronym in Hebrew: "GPU" gives "גי", "פי", "יו". It needs two to five
// letters, all capitals from A to Z. Digits and symbols are neither counted nor named, so "MP3"
// names just M and P.
std::optional<QStringList> letterNames(QStringView word) {
    QList<QStringView> letters;
    for (const QStringView c : characters(word))
        if (TextCharacters::isLetter(firstScalar(c))) letters.append(c);
    if (letters.size() < 2 || letters.size() > 5) return std::nullopt;
    for (const QStringView c : letters)
        if (c.size() != 1 || c[0].unicode() < u'A' || c[0].unicode() > u'Z') return std::nullopt;
    QStringList result;
    const auto& names = latinLetterNames();
    // Adding 32 turns an ASCII capital into the lower-case key of the table.
    for (const QStringView c : letters) result.append(spokenWords(names.value(QString(QChar(c[0].unicode() + 32)))));
    return result;
}

// One minus the edit distance over the longer length, from 0 to 1: "abc" and "abd" differ in one
// of three characters and give about 0.67.
double similarity(QStringView a, QStringView b) {
    const TextCharacters::Characters ca = characters(a), cb = characters(b);
    const qsizetype longest = std::max(ca.size(), cb.size());
    // Two empty texts count as equal, which also avoids dividing by zero.
    if (longest == 0) return 1.0;
    return 1.0 - double(editDistance(ca, cb)) / double(longest);
}

}  // namespace SpokenForms
