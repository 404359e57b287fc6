#include "TextDecodingGate.h"

#include "LanguageAlphabets.h"
#include "TextPlausibility.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace TextDecodingGate {
namespace {

using TextEncodings::Undefined;
using TextEncodings::UnitKind;
using Form = Encoding::Form;

// A text is ASCII but for a stray byte here and there where it holds at least this many bytes a
// stray piece.
constexpr qsizetype kBytesPerStray = 64;

// A Latin word of the script's own that a lost run holds has at least this many ASCII letters.
constexpr qsizetype kAsciiOfALatinWord = 3;

// A reading that takes ASCII bytes into other characters holds at least this many characters in
// common use beyond ASCII: one or two come of a stray byte by chance.
constexpr qsizetype kSeveral = 3;

// `count` U+FFFD at the end of `text`, with no string of their own: a file may hold a million.
void appendReplacements(QString& text, qsizetype count) { text.resize(text.size() + count, QChar(QChar::ReplacementCharacter)); }

// UTF-8 as written, each byte of a stray piece one U+FFFD, byte-order marks left out.
void appendAsWritten(QString& text, QByteArrayView bytes) {
    const qsizetype from = text.size();
    qsizetype done = 0;
    for (qsizetype i = bytes.isValidUtf8() ? bytes.size() : 0; i < bytes.size();) {
        const TextEncodings::Unit unit = TextEncodings::unitAt(bytes, i);
        if (unit.kind == UnitKind::stray) {
            text += QString::fromUtf8(bytes.sliced(done, i - done));
            appendReplacements(text, unit.end - i);
            done = unit.end;
        }
        i = unit.end;
    }
    text += QString::fromUtf8(bytes.sliced(done));
    if (QStringView(text).sliced(from).contains(QChar(0xFEFF))) {
        const QString rest = text.sliced(from);
        text.truncate(from);
        text += QString(rest).remove(QChar(0xFEFF));
    }
}

// Rule 5 for a file that is not valid UTF-8: characters its bytes of UTF-8 form that no text
// holds (pasted bytes form them by chance) are one U+FFFD each.
QString withoutImpossible(QString text) {
    TextEncodings::replaceImpossible(text);
    return text;
}

bool holdsReplacement(QStringView text) { return text.contains(QChar(QChar::ReplacementCharacter)); }

// The words of UTF-8 that touch runs asked for in order: the stretch around each run, from the
// ASCII byte that breaks words before it to the one after it (where a group begins and ends as
// it would in the whole file), is grouped when the run is asked for.
class WordsAround {
public:
    explicit WordsAround(QByteArrayView bytes) : m_bytes(bytes), m_data(reinterpret_cast<const uchar*>(bytes.data())) {}

    // The words of UTF-8 that overlap the bytes from `begin` to `end`, in order; asked past the
    // last bytes asked for.
    std::vector<std::pair<qsizetype, qsizetype>> overlapping(qsizetype begin, qsizetype end) {
        if (end > m_scanned) {
            qsizetype from = begin;
            while (from > m_scanned && !breaks(from - 1)) --from;
            from = std::max(from, m_scanned);
            qsizetype to = end;
            while (to < m_bytes.size() && !breaks(to)) ++to;
            forEachGroup(m_bytes.sliced(from, to - from), [&](const Group& group) {
                if (isWordOfUtf8(group)) m_words.push_back({from + group.charactersBegin, from + group.charactersEnd});
            });
            m_scanned = to;
        }
        // Words that end before these bytes end before every later ones.
        while (m_first < m_words.size() && m_words[m_first].second <= begin) ++m_first;
        if (m_first == m_words.size()) {
            m_words.clear();
            m_first = 0;
        }
        std::vector<std::pair<qsizetype, qsizetype>> words;
        for (std::size_t w = m_first; w < m_words.size() && m_words[w].first < end; ++w) words.push_back(m_words[w]);
        return words;
    }

private:
    bool breaks(qsizetype at) const {
        return m_data[at] < 0x80 && !isAsciiLetterOrDigit(m_data[at]) && !isSeldomAgainstWords(m_data[at]);
    }

    QByteArrayView m_bytes;
    const uchar* m_data;
    qsizetype m_scanned = 0;  // the bytes grouped
    std::vector<std::pair<qsizetype, qsizetype>> m_words;
    std::size_t m_first = 0;  // of the words, the first that may touch a run to come
};

// Rule 3: a run read in its code page, where it touches no word of UTF-8, keeps its ASCII
// (rule 4) and has every byte defined (rule 5); else lost.
QString runText(QByteArrayView runBytes, const Encoding* encoding) {
    if (encoding && encoding->form != Form::utf8) {
        const std::optional<QString> text = TextEncodings::read(*encoding, runBytes, Undefined::replace);
        if (text && !holdsReplacement(*text) && !TextEncodings::holdsImpossible(*text) && keepsAscii(*encoding, runBytes, *text)) return *text;
    }
    return lost(runBytes);
}

// Whether a run comes after those before it, which end at `lastEnd`, and lies inside the bytes:
// the runs the decoder gives (in order, apart); others are passed over.
bool isInOrder(const Run& run, qsizetype lastEnd, qsizetype size) { return run.begin >= lastEnd && run.end > run.begin && run.end <= size; }

// The length of the text UTF-8 with these runs makes where a run gives a character a byte (a code
// page of characters of several bytes gives fewer): the room kept for the text before it is made,
// so a file of many runs is not held twice over, nor its text copied as it grows.
qsizetype lengthWithRuns(QByteArrayView bytes, const std::vector<Run>& runs) {
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    // Every byte that is not a continuation (0b10xxxxxx) begins a character, and one that begins
    // four bytes (0b11110xxx) is two; counted eight bytes at a time from their highest bits.
    const auto utf16Units = [&](qsizetype from, qsizetype to) {
        constexpr std::uint64_t kHighBits = 0x8080808080808080u;
        // The highest bits set, a byte's worth each, summed by one multiplication.
        const auto countOfHighBits = [](std::uint64_t bits) { return qsizetype(((bits >> 7) * 0x0101010101010101u) >> 56); };
        qsizetype units = to - from;
        qsizetype i = from;
        for (; i + 8 <= to; i += 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, data + i, 8);
            units -= countOfHighBits(eight & ~(eight << 1) & kHighBits);
            units += countOfHighBits(eight & (eight << 1) & (eight << 2) & (eight << 3) & kHighBits);
        }
        for (; i < to; ++i) units += ((data[i] & 0xC0) == 0x80 ? -1 : 0) + (data[i] >= 0xF0 ? 1 : 0);
        return units;
    };
    qsizetype length = 0;
    qsizetype at = 0;
    for (const Run& run : runs) {
        if (!isInOrder(run, at, bytes.size())) continue;
        length += utf16Units(at, run.begin) + (run.end - run.begin);
        at = run.end;
    }
    return length + utf16Units(at, bytes.size());
}

// UTF-8 with its runs read as the reading has them (rule 3).
QString utf8WithRuns(QByteArrayView bytes, const std::vector<Run>& runs) {
    WordsAround words(bytes);
    QString text;
    text.reserve(lengthWithRuns(bytes, runs));
    qsizetype done = 0;     // what is in the text
    qsizetype lastEnd = 0;  // of the last run read
    // The bytes to `until` as written, then `piece` as a run reads.
    const auto append = [&](qsizetype until, qsizetype pieceEnd, const Encoding* encoding) {
        appendAsWritten(text, bytes.sliced(done, until - done));
        text += runText(bytes.sliced(until, pieceEnd - until), encoding);
        done = pieceEnd;
    };
    for (const Run& run : runs) {
        if (!isInOrder(run, lastEnd, bytes.size())) continue;
        lastEnd = run.end;
        const std::vector<std::pair<qsizetype, qsizetype>> touched = words.overlapping(run.begin, run.end);
        if (touched.empty()) {
            append(run.begin, run.end, run.encoding);
            continue;
        }
        // A run that touches words of UTF-8 is lost around them; they stay as written, whole.
        qsizetype at = run.begin;
        for (const auto& [wordBegin, wordEnd] : touched) {
            if (wordBegin > at) append(at, std::min(wordBegin, run.end), nullptr);
            at = std::max(at, wordEnd);
        }
        if (at < run.end) append(at, run.end, nullptr);
    }
    appendAsWritten(text, bytes.sliced(done));
    // What runs of characters of several bytes saved of the room is not held on to while the
    // text is used; the text is shrunk where it lies, not copied.
    if (text.capacity() - text.size() > text.size() / 8) text.squeeze();
    return text;
}

// How much of the bytes are UTF-8: the letters of its words and the stray pieces.
std::pair<qsizetype, qsizetype> utf8Share(QByteArrayView bytes) {
    qsizetype letters = 0;
    qsizetype strays = 0;
    forEachGroup(
        bytes, [&](const Group& group) { letters += isWordOfUtf8(group) ? group.letters : 0; }, [&](qsizetype, qsizetype) { ++strays; });
    return {letters, strays};
}

std::optional<QString> textOf(QByteArrayView file, const std::optional<Reading>& reading, const Facts& facts) {
    // Rule 1.
    if (const std::optional<TextEncodings::Mark> mark = TextEncodings::byteOrderMark(file)) {
        if (mark->encoding.form == Form::utf8) return utf8WithRuns(file, reading && reading->encoding.form == Form::utf8 ? reading->runs : std::vector<Run>());
        return TextEncodings::read(mark->encoding, file.sliced(mark->size), Undefined::replace);
    }
    // Rule 2.
    if (facts.validUtf8) {
        const std::optional<Encoding>& unicode = facts.plainlyUnicode;
        if (reading && unicode && reading->encoding == *unicode) return TextEncodings::read(*unicode, file, Undefined::replace);
        if (reading && reading->encoding.isIso2022()) {
            if (auto text = TextEncodings::read(reading->encoding, file, Undefined::stop)) return text;
        }
        // As written, byte-order marks left out.
        QString text = QString::fromUtf8(file);
        if (text.contains(QChar(0xFEFF))) text.remove(QChar(0xFEFF));
        return text;
    }
    if (!reading) return std::nullopt;
    if (reading->encoding.form == Form::utf8) return withoutImpossible(utf8WithRuns(file, reading->runs));
    // A reading of the whole file: rules 4 and 5 (a code page's reading holds no character no text
    // holds; one in UTF-16 without a mark breaks rule 5).
    std::optional<QString> text = reading->read ? reading->read : TextEncodings::read(reading->encoding, file, Undefined::replace);
    if (!text || !keepsAscii(reading->encoding, file, *text) || (reading->encoding.isUnicode() && TextEncodings::holdsImpossible(*text)))
        return conservative(file);
    return text;
}

}  // namespace

Facts factsOf(QByteArrayView file) { return {file.isValidUtf8(), plainlyUnicode(file)}; }

std::optional<QString> text(QByteArrayView file, const std::optional<Reading>& reading, const Facts& facts) {
    std::optional<QString> text = textOf(file, reading, facts);
    // No text file holds NUL.
    if (text && text->contains(QChar(u'\0'))) return std::nullopt;
    return text;
}

std::optional<Encoding> plainlyUnicode(QByteArrayView bytes) {
    // Two bytes are one character at most, and a letter and a line break ("s\n") as often as
    // one in UTF-16 ("ੳ"): every other byte tells nothing of one pair.
    if (bytes.size() < 4 || bytes.size() % 2 != 0) return std::nullopt;
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    std::optional<Encoding> encoding;
    bool onlyNearly = false;
    if (bytes.size() % 4 == 0) {
        // Every character at most U+10FFFF: a NUL highest byte and at most 0x10 beside it.
        const auto utf32 = [&](qsizetype highest, qsizetype next) {
            for (qsizetype i = 0; i < bytes.size(); i += 4) {
                if (data[i + highest] != 0 || data[i + next] > 0x10) return false;
            }
            return true;
        };
        if (utf32(3, 2)) encoding = Encoding{Form::utf32LE};
        else if (utf32(0, 1)) encoding = Encoding{Form::utf32BE};
    }
    if (!encoding) {
        const qsizetype pairs = bytes.size() / 2;
        qsizetype oddControls = 0;
        qsizetype evenControls = 0;
        qsizetype oddNuls = 0;
        qsizetype evenNuls = 0;
        for (qsizetype i = 0; i < bytes.size(); i += 2) {
            evenControls += data[i] < 0x20 ? 1 : 0;
            oddControls += data[i + 1] < 0x20 ? 1 : 0;
            evenNuls += data[i] == 0 ? 1 : 0;
            oddNuls += data[i + 1] == 0 ? 1 : 0;
            // Counted until more than an eighth of the bytes in each place are not controls.
            const qsizetype seen = i / 2 + 1;
            if ((seen & 0x3FF) == 0 && 8 * (seen - evenControls) > pairs && 8 * (seen - oddControls) > pairs) return std::nullopt;
        }
        // Nearly every other byte a control, the bytes between them mostly not. Or, where the
        // reading then holds no control and is plausible text: nearly every other byte a control
        // and those between not nearly all (Devanagari's letters up to U+091F have a control for
        // their low byte too); or, on a short file (the count above stops a long one), a control
        // at half the other places at least, a NUL among them, and between them mostly no control
        // and NUL an eighth as often at most: the high bytes of letters and of ASCII beside
        // punctuation of U+2000 on ("„Da”, rekao je…"), and of a mark written apart ("ò" as "o"
        // and U+0300). A file with a NUL is no text otherwise.
        const auto plain = [&](qsizetype high, qsizetype low) { return 8 * high >= 7 * pairs && 2 * low < pairs; };
        const auto nearly = [&](qsizetype high, qsizetype low, qsizetype highNuls, qsizetype lowNuls) {
            return (8 * high >= 7 * pairs && 8 * low < 7 * pairs) || (2 * high >= pairs && highNuls > 0 && 8 * lowNuls <= highNuls && 2 * low < pairs);
        };
        if (plain(oddControls, evenControls)) encoding = Encoding{Form::utf16LE};
        else if (plain(evenControls, oddControls)) encoding = Encoding{Form::utf16BE};
        else {
            onlyNearly = true;
            if (nearly(oddControls, evenControls, oddNuls, evenNuls)) encoding = Encoding{Form::utf16LE};
            else if (nearly(evenControls, oddControls, evenNuls, oddNuls)) encoding = Encoding{Form::utf16BE};
        }
    }
    if (!encoding) return std::nullopt;
    // Checked on an opening of whole pairs: a file may run to megabytes.
    const qsizetype checkedBytes = std::min<qsizetype>(bytes.size(), 64 * 1024);
    const std::optional<QString> text = TextEncodings::read(*encoding, bytes.first(checkedBytes), Undefined::stop, checkedBytes == bytes.size());
    if (!text || TextEncodings::holdsImpossible(*text)) return std::nullopt;
    const TextPlausibility::Assessment assessment = TextPlausibility::assess(*text);
    if (!assessment.ofOneWritingSystem()) return std::nullopt;
    if (onlyNearly && (assessment.controls > 0 || !assessment.plausible())) return std::nullopt;
    return encoding;
}

namespace detail {

const CharacterFacts& computeFacts(char32_t c) {
    CharacterFacts& facts = keptFacts[c % keptFacts.size()];
    facts = CharacterFacts{};  // the place held another character's facts
    facts.c = c;
    facts.ofALanguage = QChar::isLetter(c) && LanguageAlphabets::isOfALanguage(c);
    facts.markLike = QChar::isMark(c) || TextEncodings::isImpossible(c) || (QChar::isLetter(c) && !facts.ofALanguage);
    // A C1 control is white space to Unicode (U+0085), but no text's own.
    facts.punctuation = (QChar::isPunct(c) || QChar::isSpace(c)) && !TextEncodings::isImpossible(c);
    facts.accent = QChar::isMark(c) && QChar::script(c) == QChar::Script_Inherited;
    facts.writingSystem = TextPlausibility::writingSystemOf(c);
    facts.letterClass = facts.writingSystem >= 0 ? LanguageAlphabets::wordClassOf(c) : LanguageAlphabets::kNotWeighed;
    facts.breaksSystem = facts.writingSystem >= 0 ? facts.writingSystem : -1;
    facts.rareLetter = facts.writingSystem >= 0 && !TextPlausibility::isInCommonUse(c);
    facts.rareSyllable = facts.rareLetter && c >= 0xAC00 && c <= 0xD7A3;
    const int8_t type = u_charType(UChar32(c));
    facts.symbol = type == U_MATH_SYMBOL || type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL;
    if (type == U_DECIMAL_DIGIT_NUMBER) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(c), &status);
        if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) facts.breaksSystem = script;
    }
    if (QChar::isMark(c)) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(c), &status);
        // Only a mark some language writes: Cyrillic's letters written above (U+2DE0 on) are
        // Church Slavonic's alone, and pasted bytes form them by chance.
        const LanguageAlphabets::Class markClass = LanguageAlphabets::wordClassOf(c);
        if (U_SUCCESS(status) && script != USCRIPT_INHERITED && script != USCRIPT_COMMON && markClass != LanguageAlphabets::kNoLanguage &&
            markClass != LanguageAlphabets::kNotWeighed)
            facts.markSystem = script;
    }
    return facts;
}

bool marksALetterOfALanguage(uchar letter, char32_t mark) {
    // The marks of the combining block on each ASCII letter, told once: 0 not yet, 1 yes, 2 no.
    constexpr char32_t kFirstMark = 0x300;
    constexpr char32_t kMarks = 0x70;
    thread_local std::array<std::uint8_t, 128 * kMarks> told{};
    const auto ask = [&] {
        const QString composed = (QString(QChar(letter)) + QString::fromUcs4(&mark, 1)).normalized(QString::NormalizationForm_C);
        if (composed.size() == 1) return LanguageAlphabets::isOfALanguage(composed[0].unicode());
        const LanguageAlphabets::Class apart = LanguageAlphabets::wordClassOf(mark);
        return apart != LanguageAlphabets::kNotWeighed && apart != LanguageAlphabets::kNoLanguage;
    };
    if (mark < kFirstMark || mark >= kFirstMark + kMarks || letter >= 128) return ask();
    std::uint8_t& answer = told[std::size_t(letter) * kMarks + (mark - kFirstMark)];
    if (answer == 0) answer = ask() ? 1 : 2;
    return answer == 1;
}

bool marksLettersOf(char32_t mark, int system) {
    if (system == USCRIPT_LATIN || system == USCRIPT_GREEK || system == USCRIPT_CYRILLIC) return true;
    // Ideographs stand in words with kana and Hangul (the voiced sound mark of a kana written apart).
    if (system == USCRIPT_HAN) {
        for (const UScriptCode script : {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_HANGUL, USCRIPT_BOPOMOFO}) {
            if (uscript_hasScript(UChar32(mark), script)) return true;
        }
        return false;
    }
    return uscript_hasScript(UChar32(mark), static_cast<UScriptCode>(system));
}

}  // namespace detail

bool isWordOfUtf8(const Group& group) {
    if (!group.wordOfOneWritingSystem || !group.ofOneLanguage) return false;
    const bool between = group.strayBefore && group.strayAfter;
    if (between && group.twoByteLetters && (group.letters == 2 || group.oneTrailByte) && !isLongLatinWordOfUtf8(group)) return false;
    // Nor are Latin letters of two bytes alone, with no ASCII letter among them: a Latin word
    // holds ASCII letters ("ŦĦŁ" of GB 18030's Greek "εδε" and an accent written apart).
    if (between && group.twoByteLetters && group.writingSystem == USCRIPT_LATIN && group.asciiLetters == 0) return false;
    const bool touching = group.strayBefore || group.strayAfter;
    if (touching && group.letters == 2 && (group.rareSyllable || group.rareLetters == 2 || group.rarePairOfNoWord)) return false;
    if (touching && group.letterOfNoLanguage) return false;
    return !isOneCharacterTwiceTouchingStrayBytes(group);
}

bool isOneCharacterTwiceTouchingStrayBytes(const Group& group) {
    return (group.strayBefore || group.strayAfter) && group.characters == 2 && group.oneCharacterRepeated && group.ascii == 0 &&
           group.charactersEnd - group.charactersBegin == 4;
}

// Characters of more than one byte each count, in UTF-16 every one; a letter of another alphabet
// than Latin alone before an ASCII letter, glued to it, does not (a stray byte and the letter it
// takes): "L'만sp慮mint … s'맙huv叛" is Walloon with its no-break spaces, read in Johab a stray
// byte and the ASCII letter after it at a time.
bool keepsAscii(const Encoding& encoding, QByteArrayView bytes, QStringView text) {
    if (!TextEncodings::takesAscii(encoding, bytes, text)) return true;
    const auto isCommon = [&](qsizetype i) {
        if (i < 0 || i >= text.size()) return false;
        const char32_t c = text[i].unicode();
        if (!encoding.isUnicode() && c < 0x80) return false;
        if (c < 0x80) return QChar::isLetterOrNumber(c);
        // A combining mark that makes a letter of some language with the ASCII letter before it
        // is as common as that letter (GB 18030's Hungarian written decomposed).
        const bool letterMark = i > 0 && text[i - 1].unicode() < 0x80 && text[i - 1].isLetter() &&
                                QChar::category(c) == QChar::Mark_NonSpacing && detail::marksALetterOfALanguage(uchar(text[i - 1].unicode()), c);
        return TextPlausibility::isInCommonUse(c) || letterMark;
    };
    const auto isAsciiLetter = [&](qsizetype i) { return i >= 0 && i < text.size() && text[i].unicode() < 0x80 && text[i].isLetter(); };
    qsizetype common = 0;
    for (qsizetype i = 0; i < text.size() && common < kSeveral; ++i) {
        if (!isCommon(i)) continue;
        const bool alone = !isCommon(i - 1) && !isCommon(i + 1);
        const bool gluedToAscii = !encoding.isUnicode() && text[i].isLetter() && text[i].script() != QChar::Script_Latin && isAsciiLetter(i + 1);
        if (!(alone && gluedToAscii)) ++common;
    }
    return common >= kSeveral;
}

std::optional<QString> conservative(QByteArrayView file) {
    const auto [letters, strays] = utf8Share(file);
    const bool nearlyAscii = kBytesPerStray * strays <= file.size();
    if (!nearlyAscii && (letters == 0 || letters < strays)) return std::nullopt;
    QString text;
    appendAsWritten(text, file);
    return withoutImpossible(std::move(text));
}

bool isLatinWordOfUtf8(const Group& group) { return group.asciiLetters > 0 && group.ofOneLanguage && group.writingSystem == USCRIPT_LATIN; }

bool isLongLatinWordOfUtf8(const Group& group) { return isLatinWordOfUtf8(group) && group.asciiLetters >= kAsciiOfALatinWord && group.letters > 0; }

bool isDashQuoteOrEllipsis(QByteArrayView bytes) {
    if (bytes.size() < 3 || uchar(bytes[0]) != 0xE2 || uchar(bytes[1]) != 0x80) return false;
    const uchar last = uchar(bytes[2]);
    return last >= 0x90 && last <= 0xA6;
}

QString lost(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype done = 0;  // what is read as UTF-8
    const auto keep = [&](qsizetype until) {
        for (qsizetype i = done; i < until;) {
            const TextEncodings::Unit unit = TextEncodings::unitAt(bytes, i);
            if (unit.kind == UnitKind::ascii) text += QChar(uchar(bytes[i]));
            else if (isDashQuoteOrEllipsis(bytes.sliced(i, unit.end - i))) appendAsWritten(text, bytes.sliced(i, unit.end - i));
            else appendReplacements(text, unit.end - i);
            i = unit.end;
        }
        done = until;
    };
    forEachGroup(bytes, [&](const Group& group) {
        // A Latin word with a letter or two of UTF-8 among its ASCII ones ("nabihîzin" between
        // Windows quotation marks) is the script's own too; chance characters stand beside an
        // ASCII letter or two. So is a character alone that ends the run after ASCII that opens on
        // a digit right after a stray piece: GB 18030 ends a character of four bytes in a digit,
        // and a two-byte code page writes none as a trail byte ("titkárnő渦" and "voće荒" with the
        // Hungarian and Croatian written decomposed in GB 18030, glued to a Chinese word).
        const bool atTheEnd = group.end == bytes.size() && !group.strayAfter;
        const bool afterDigit = group.strayBefore && group.charactersBegin > group.begin && bytes[group.begin] >= '0' && bytes[group.begin] <= '9';
        const bool endsAfterDigit = atTheEnd && afterDigit && group.characters == 1;
        if (!isWordOfUtf8(group) && !isLongLatinWordOfUtf8(group) && !endsAfterDigit) return;
        keep(group.charactersBegin);
        appendAsWritten(text, bytes.sliced(group.charactersBegin, group.charactersEnd - group.charactersBegin));
        done = group.charactersEnd;
    });
    keep(bytes.size());
    return text;
}

}  // namespace TextDecodingGate
