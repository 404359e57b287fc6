#include "TextDecodingGate.h"

#include "LanguageAlphabets.h"
#include "TextPlausibility.h"

#include <algorithm>

namespace TextDecodingGate {
namespace {

using TextEncodings::Undefined;
using TextEncodings::UnitKind;
using Form = Encoding::Form;

// A text is ASCII but for a stray byte here and there where it holds at least this many bytes a
// stray piece.
constexpr qsizetype kBytesPerStray = 64;

// A reading that takes ASCII bytes into other characters holds at least this many characters in
// common use beyond ASCII: one or two come of a stray byte by chance.
constexpr qsizetype kSeveral = 3;

// UTF-8 as written, each byte of a stray piece one U+FFFD, byte-order marks left out.
void appendAsWritten(QString& text, QByteArrayView bytes) {
    const qsizetype from = text.size();
    qsizetype done = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const TextEncodings::Unit unit = TextEncodings::unitAt(bytes, i);
        if (unit.kind == UnitKind::stray) {
            text += QString::fromUtf8(bytes.sliced(done, i - done));
            text += QString(unit.end - i, QChar(QChar::ReplacementCharacter));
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

bool holdsReplacement(QStringView text) { return text.contains(QChar(QChar::ReplacementCharacter)); }

bool holdsImpossible(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (c >= 0x80 && TextEncodings::isImpossible(c)) return true;
    }
    return false;
}

// The words of UTF-8 in `bytes`, in order.
std::vector<std::pair<qsizetype, qsizetype>> wordsOfUtf8(QByteArrayView bytes) {
    std::vector<std::pair<qsizetype, qsizetype>> words;
    forEachGroup(bytes, [&](const Group& group) {
        if (isWordOfUtf8(group)) words.push_back({group.charactersBegin, group.charactersEnd});
    });
    return words;
}

// Rule 3: a run read in its code page, where it holds no word of UTF-8, keeps its ASCII (rule 4)
// and has every byte defined (rule 5); else lost.
QString runText(QByteArrayView bytes, const Run& run, const std::vector<std::pair<qsizetype, qsizetype>>& words) {
    const QByteArrayView runBytes = bytes.sliced(run.begin, run.end - run.begin);
    // The first word that ends past the run's beginning (the words are in order).
    const auto word = std::upper_bound(words.begin(), words.end(), run.begin, [](qsizetype at, const auto& w) { return at < w.second; });
    const bool overlaps = word != words.end() && word->first < run.end;
    if (run.encoding && run.encoding->form != Form::utf8 && !overlaps) {
        const std::optional<QString> text = TextEncodings::read(*run.encoding, runBytes, Undefined::replace);
        if (text && !holdsReplacement(*text) && !holdsImpossible(*text) && keepsAscii(*run.encoding, runBytes, *text)) return *text;
    }
    return lost(runBytes);
}

// UTF-8 with its runs read as the reading has them (rule 3).
QString utf8WithRuns(QByteArrayView bytes, const std::vector<Run>& runs) {
    const std::vector<std::pair<qsizetype, qsizetype>> words = wordsOfUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    qsizetype done = 0;
    for (const Run& run : runs) {
        if (run.begin < done || run.end <= run.begin || run.end > bytes.size()) continue;  // none the decoder could give
        appendAsWritten(text, bytes.sliced(done, run.begin - done));
        text += runText(bytes, run, words);
        done = run.end;
    }
    appendAsWritten(text, bytes.sliced(done));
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

}  // namespace

namespace {

std::optional<QString> textOf(QByteArrayView file, const std::optional<Reading>& reading) {
    // Rule 1.
    if (const std::optional<TextEncodings::Mark> mark = TextEncodings::byteOrderMark(file)) {
        if (mark->encoding.form == Form::utf8) return utf8WithRuns(file, reading && reading->encoding.form == Form::utf8 ? reading->runs : std::vector<Run>());
        return TextEncodings::read(mark->encoding, file.sliced(mark->size), Undefined::replace);
    }
    // Rule 2.
    if (file.isValidUtf8()) {
        const std::optional<Encoding> unicode = plainlyUnicode(file);
        if (reading && unicode && reading->encoding == *unicode) return TextEncodings::read(*unicode, file, Undefined::replace);
        if (reading && reading->encoding.isIso2022()) {
            if (auto text = TextEncodings::read(reading->encoding, file, Undefined::stop)) return text;
        }
        QString text;
        appendAsWritten(text, file);
        return text;
    }
    if (!reading) return std::nullopt;
    if (reading->encoding.form == Form::utf8) return utf8WithRuns(file, reading->runs);
    // A reading of the whole file: rules 4 and 5 (a code page's reading holds no character no text
    // holds; one in UTF-16 without a mark breaks rule 5).
    std::optional<QString> text = TextEncodings::read(reading->encoding, file, Undefined::replace);
    if (!text || !keepsAscii(reading->encoding, file, *text) || (reading->encoding.isUnicode() && holdsImpossible(*text)))
        return conservative(file);
    return text;
}

}  // namespace

std::optional<QString> text(QByteArrayView file, const std::optional<Reading>& reading) {
    std::optional<QString> text = textOf(file, reading);
    // No text file holds NUL.
    if (text && text->contains(QChar(u'\0'))) return std::nullopt;
    return text;
}

std::optional<Encoding> plainlyUnicode(QByteArrayView bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    std::optional<Encoding> encoding;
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
        const auto controlsAt = [&](qsizetype parity) {
            qsizetype controls = 0;
            for (qsizetype i = parity; i < bytes.size(); i += 2) controls += data[i] < 0x20 ? 1 : 0;
            return controls;
        };
        const qsizetype pairs = bytes.size() / 2;
        const qsizetype oddControls = controlsAt(1);
        const qsizetype evenControls = controlsAt(0);
        // Nearly every other byte a control, the bytes between them mostly not.
        const auto plain = [&](qsizetype high, qsizetype low) { return 8 * high >= 7 * pairs && 2 * low < pairs; };
        if (plain(oddControls, evenControls)) encoding = Encoding{Form::utf16LE};
        else if (plain(evenControls, oddControls)) encoding = Encoding{Form::utf16BE};
    }
    if (!encoding) return std::nullopt;
    // Checked on an opening of whole pairs: a file may run to megabytes.
    const qsizetype checkedBytes = std::min<qsizetype>(bytes.size(), 64 * 1024);
    const std::optional<QString> text = TextEncodings::read(*encoding, bytes.first(checkedBytes), Undefined::stop, checkedBytes == bytes.size());
    if (!text || holdsImpossible(*text)) return std::nullopt;
    if (!TextPlausibility::assess(*text).ofOneWritingSystem()) return std::nullopt;
    return encoding;
}

bool isWordOfUtf8(const Group& group) {
    if (!group.wordOfOneWritingSystem || !group.ofOneLanguage) return false;
    const bool between = group.strayBefore && group.strayAfter;
    return !(between && group.twoByteLetters && (group.letters == 2 || group.oneTrailByte));
}

void forEachGroup(QByteArrayView bytes, const std::function<void(const Group&)>& visit,
                  const std::function<void(qsizetype begin, qsizetype end)>& stray) {
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    const auto isAsciiWord = [](uchar b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); };
    Group group;
    bool open = false;
    int system = TextPlausibility::kAnyWritingSystem;
    bool mixed = false;
    bool strayBefore = false;  // whether the last break was a stray piece
    LanguageAlphabets::Languages languages;  // that write every letter of the group, once told
    bool languagesTold = false;
    uchar trail = 0;  // the last byte of the group's last character
    bool sawLetter = false;   // whether the group holds anything but punctuation yet
    qsizetype lastBreak = 0;  // past its last punctuation before that
    const auto close = [&](bool strayAfter) {
        if (!open) return;
        group.strayAfter = strayAfter;
        if (!sawLetter) {
            group.lettersBegin = group.begin;
            group.lettersEnd = group.end;
        }
        group.writingSystem = system;
        group.mixed = mixed;
        group.wordOfOneWritingSystem = !mixed && group.letters >= 2;
        visit(group);
        open = false;
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar lead = data[i];
        // A byte-order mark stands between words, as white space does.
        const bool mark = lead == 0xEF && i + 2 < bytes.size() && data[i + 1] == 0xBB && data[i + 2] == 0xBF;
        if (mark) {
            close(false);
            strayBefore = false;
            i += 3;
            continue;
        }
        if (lead < 0x80 && !isAsciiWord(lead)) {
            close(false);
            strayBefore = false;
            ++i;
            continue;
        }
        const TextEncodings::Unit unit = lead < 0x80 ? TextEncodings::Unit{UnitKind::ascii, i + 1} : TextEncodings::unitAt(data, bytes.size(), i);
        if (unit.kind == UnitKind::stray) {
            close(true);
            strayBefore = true;
            if (stray) stray(i, unit.end);
            i = unit.end;
            continue;
        }
        if (!open) {
            lastBreak = i;
            group = Group{.begin = i, .end = i, .charactersBegin = -1, .charactersEnd = -1, .lettersBegin = i, .lettersEnd = i, .strayBefore = strayBefore};
            sawLetter = false;
            open = true;
            languagesTold = false;
            system = TextPlausibility::kAnyWritingSystem;
            mixed = false;
        }
        if (unit.kind == UnitKind::character) {
            if (group.characters == 0) group.charactersBegin = i;
            group.charactersEnd = unit.end;
            ++group.characters;
            const char32_t c = TextEncodings::codePointOf(bytes.sliced(i, unit.end - i));
            group.marksOnly = group.marksOnly && (QChar::isMark(c) || TextEncodings::isImpossible(c) ||
                                                  (QChar::isLetter(c) && !LanguageAlphabets::isOfALanguage(c)));
            group.punctuationOnly = group.punctuationOnly && (QChar::isPunct(c) || QChar::isSpace(c));
            group.accentsOnly = group.accentsOnly && (QChar::isPunct(c) || QChar::isSpace(c) ||
                                                      (QChar::isMark(c) && QChar::script(c) == QChar::Script_Inherited));
            const int of = TextPlausibility::writingSystemOf(c);
            if (of >= 0) {
                ++group.letters;
                mixed = mixed || (system >= 0 && of != system);
                system = of;
                // The languages that write its letters, where their alphabets tell.
                const LanguageAlphabets::Class letterClass = LanguageAlphabets::wordClassOf(c);
                if (letterClass == LanguageAlphabets::kNoLanguage) {
                    group.ofOneLanguage = false;
                } else if (letterClass != LanguageAlphabets::kNotWeighed) {
                    languages = languagesTold ? languages & LanguageAlphabets::writersOf(letterClass) : LanguageAlphabets::writersOf(letterClass);
                    languagesTold = true;
                    group.ofOneLanguage = group.ofOneLanguage && languages.any();
                }
            }
            // Punctuation around the rest of the group may be the script's own, the rest a paste's.
            if (!QChar::isPunct(c) && !QChar::isSpace(c)) {
                if (!sawLetter) group.lettersBegin = lastBreak;
                group.lettersEnd = unit.end;
                sawLetter = true;
            } else {
                lastBreak = unit.end;
            }
            const bool twoBytes = unit.end - i == 2;
            group.twoByteLetters = group.twoByteLetters && (twoBytes || of < 0);
            group.oneTrailByte = group.oneTrailByte && twoBytes && (group.characters == 1 || data[unit.end - 1] == trail);
            trail = data[unit.end - 1];
        } else {
            ++group.ascii;
            if (!sawLetter) group.lettersBegin = lastBreak;
            group.lettersEnd = unit.end;
            sawLetter = true;
        }
        group.end = unit.end;
        i = unit.end;
    }
    close(false);
}

// Characters of more than one byte each count, in UTF-16 every one.
bool keepsAscii(const Encoding& encoding, QByteArrayView bytes, QStringView text) {
    if (TextEncodings::asciiTaken(encoding, bytes) == 0) return true;
    qsizetype common = 0;
    for (qsizetype i = 0; i < text.size() && common < kSeveral; ++i) {
        const char32_t c = text[i].unicode();
        const bool multiByte = encoding.isUnicode() || c >= 0x80;
        if (multiByte && (c < 0x80 ? QChar::isLetterOrNumber(c) : TextPlausibility::isInCommonUse(c))) ++common;
    }
    return common >= kSeveral;
}

std::optional<QString> conservative(QByteArrayView file) {
    const auto [letters, strays] = utf8Share(file);
    const bool nearlyAscii = kBytesPerStray * strays <= file.size();
    if (!nearlyAscii && (letters == 0 || letters < strays)) return std::nullopt;
    QString text;
    appendAsWritten(text, file);
    return text;
}

QString lost(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype done = 0;  // what is read as UTF-8
    const auto keep = [&](qsizetype until) {
        for (qsizetype i = done; i < until;) {
            const TextEncodings::Unit unit = TextEncodings::unitAt(bytes, i);
            if (unit.kind == UnitKind::ascii) text += QChar(uchar(bytes[i]));
            else text += QString(unit.end - i, QChar(QChar::ReplacementCharacter));
            i = unit.end;
        }
        done = until;
    };
    forEachGroup(bytes, [&](const Group& group) {
        if (!isWordOfUtf8(group)) return;
        keep(group.charactersBegin);
        appendAsWritten(text, bytes.sliced(group.charactersBegin, group.charactersEnd - group.charactersBegin));
        done = group.charactersEnd;
    });
    keep(bytes.size());
    return text;
}

}  // namespace TextDecodingGate
