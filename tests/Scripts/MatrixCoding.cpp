/*
 * Writes text in a named encoding, reads it back strictly, and keeps score of how well files in
 * those encodings were recognised. encode() builds the UTF forms by hand, Johab through a reversed
 * decoder table and everything else with ICU, and gives nothing when the text can't be written
 * exactly. Results are gathered in a Tally by kind and outcome. expectNoWorseThanKept() then holds
 * the tally against counts read from a text file, where exact readings may not fall and wrong ones
 * may not rise.
 */
#include "MatrixCoding.h"

#include "Scripts/JohabDecoder.h"
#include "Scripts/TextPlausibility.h"
#include "TestSupport.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>

namespace MatrixCoding {

// These names go to encode(). The ending "+mark" is this code's own and asks for a byte order mark
// in front; "Johab" and the UTF names are handled here, and the others must be names ICU knows.
const std::vector<const char*> kEncodings = {
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
    "windows-1257", "windows-1258", "windows-874", "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
    "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "ISO-8859-11", "ISO-8859-13",
    "ISO-8859-15", "KOI8-R", "KOI8-U", "ibm-866", "ibm-855", "ibm-852", "ibm-850", "ibm-437", "ibm-862",
    "x-mac-cyrillic", "x-mac-centraleurroman", "Shift_JIS", "EUC-JP", "ISO-2022-JP", "GBK", "GB18030", "EUC-CN",
    "ISO-2022-CN", "Big5", "Big5-HKSCS", "EUC-TW", "EUC-KR", "windows-949", "Johab", "ISO-2022-KR",
    "UTF-16LE", "UTF-16BE", "UTF-16LE+mark", "UTF-16BE+mark", "UTF-8+mark",
};

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first character or byte it does not write or read, opened once
// for each name: the tables convert many short texts.
UConverter* strictConverter(const char* name) {
    // One set for each thread, because a converter carries state while it works and can't be used
    // by two threads at once.
    thread_local std::map<std::string, Converter> converters;
    auto it = converters.find(name);
    if (it == converters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        Converter converter(ucnv_open(name, &status));
        // A name ICU can't open is kept as null, so it is looked up only once and every caller
        // gets null for it.
        if (U_FAILURE(status)) converter.reset();
        if (converter) {
            // By default ICU puts a substitute for what it can't convert and reports success. With
            // these callbacks it fails instead, which the callers turn into an empty result.
            ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        }
        it = converters.emplace(name, std::move(converter)).first;
    }
    // Clears what the last conversion left behind, such as a shift to another character set in the
    // ISO-2022 encodings. The converter stays owned by the map.
    if (it->second) ucnv_reset(it->second.get());
    return it->second.get();
}

std::optional<QString> decodeWith(UConverter* converter, const QByteArray& bytes) {
    // Room for one UTF-16 unit per byte and 16 more. If that were too little, ICU would report an
    // overflow, which is a failure here and not a shortened text.
    QString text(bytes.size() + 16, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t units = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                        bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    text.truncate(units);
    return text;
}

std::optional<QByteArray> encodeWithICU(const QString& text, const char* name) {
    UConverter* converter = strictConverter(name);
    if (!converter) return std::nullopt;
    // Eight bytes for each UTF-16 unit and 16 more, so that escape sequences fit too: three units
    // get 40 bytes.
    QByteArray bytes(text.size() * 8 + 16, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()),
                                           reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    bytes.truncate(length);
    ucnv_reset(converter);
    // Reads the bytes back, since a converter can write a character in a form that reads as
    // another. Bytes that don't read at all are unequal to the text as well and are refused.
    if (decodeWith(converter, bytes) != text) return std::nullopt;
    // EUC-CN is GB2312, which GB18030 extends: bytes GB18030 reads otherwise lie in the rows
    // GB2312 leaves to users, where ICU's table puts characters of IBM's own (the prolonged sound
    // mark "ー" at FE ED) that no other program writes or reads so.
    if (qstricmp(name, "EUC-CN") == 0) {
        const auto asGb18030 = decodeStrictly(bytes, "GB18030");
        if (!asGb18030 || *asGb18030 != text) return std::nullopt;
    }
    return bytes;
}

// Johab, which ICU lacks, through the table of the decoder under test: the matrices test which
// encoding is found, the Johab tests the table.
std::optional<QByteArray> encodeJohab(const QString& text) {
    // Built on first use by decoding every pair of lead and trail byte in the ranges, then kept.
    static const QHash<QChar, QByteArray> table = [] {
        QHash<QChar, QByteArray> codes;
        for (unsigned lead = 0x84; lead <= 0xF9; ++lead) {
            for (unsigned trail = 0x31; trail <= 0xFE; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                const auto c = JohabDecoder::decodeStrictly(QByteArrayView(pair, 2));
                // Pairs that don't decode, or give more than one unit, are passed over. If several
                // pairs give the same character, the lowest is kept.
                if (c && c->size() == 1 && !codes.contains(c->front())) codes.insert(c->front(), QByteArray(pair, 2));
            }
        }
        return codes;
    }();
    QByteArray bytes;
    for (const QChar c : text) {
        // ASCII is one byte with its own value and doesn't need the table. A single character
        // missing from the table refuses the whole text.
        if (c.unicode() < 0x80) bytes += char(c.unicode());
        else if (const auto it = table.find(c); it != table.end()) bytes += *it;
        else return std::nullopt;
    }
    return bytes;
}

// Each code unit (UTF-16) or code point (UTF-32) of `text` in `width` bytes.
QByteArray unicodeUnits(const QString& text, int width, bool littleEndian) {
    QByteArray bytes;
    const auto append = [&](char32_t unit) {
        for (int i = 0; i < width; ++i) {
            // For U+05D0 in two bytes, little-endian shifts by 0 and then 8 and gives D0 05;
            // big-endian shifts by 8 and then 0 and gives 05 D0.
            const int shift = 8 * (littleEndian ? i : width - 1 - i);
            bytes.append(char((unit >> shift) & 0xFF));
        }
    };
    // A character beyond U+FFFF stays two surrogates of two bytes each here, while toUcs4() below
    // joins them into one unit of four.
    if (width == 2) {
        for (const QChar c : text) append(c.unicode());
    } else {
        for (const char32_t c : text.toUcs4()) append(c);
    }
    return bytes;
}

}  // namespace

std::optional<QByteArray> encode(const QString& text, const QString& encoding) {
    if (encoding.startsWith(u"UTF-16") || encoding.startsWith(u"UTF-32")) {
        const int width = encoding.startsWith(u"UTF-16") ? 2 : 4;
        // In "UTF-16LE+mark" the two letters after the sixth are "LE". Any other ending gives
        // big-endian.
        const bool little = encoding.mid(6, 2) == u"LE";
        const QByteArray units = unicodeUnits(text, width, little);
        // The mark goes through the same function as the text, so it has the same byte order: FF
        // FE for UTF-16LE, FE FF for UTF-16BE.
        return encoding.endsWith(u"+mark") ? unicodeUnits(QString(QChar(0xFEFF)), width, little) + units : units;
    }
    if (encoding == u"UTF-8+mark") return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    if (encoding == u"Johab") return encodeJohab(text);
    return encodeWithICU(text, encoding.toLatin1().constData());
}

bool isUnicode(const QString& encoding) { return encoding.startsWith(u"UTF-"); }

// Empty both when ICU doesn't know the encoding and when the bytes aren't valid in it; callers
// can't tell the two apart.
std::optional<QString> decodeStrictly(const QByteArray& bytes, const char* encoding) {
    UConverter* converter = strictConverter(encoding);
    if (!converter) return std::nullopt;
    return decodeWith(converter, bytes);
}

QString repairedPaste(const QByteArray& bytes) {
    QString text;
    // One replacement character for each byte from 0x80 up, not for each character: "é" in UTF-8,
    // C3 A9, gives two. The cast matters where char is signed, as E9 would otherwise compare as a
    // negative number and pass for ASCII.
    for (const char byte : bytes) text += uchar(byte) >= 0x80 ? QChar(QChar::ReplacementCharacter) : QChar(uchar(byte));
    return text;
}

std::vector<QString> leftOutReadings(const std::vector<LeftOut>& pairs, const QString& language,
                                     const QString& writingSystem, const QString& encoding, const QByteArray& bytes) {
    std::vector<QString> readings;
    for (const LeftOut& pair : pairs) {
        // A pair may name either a language or a writing system, so it is skipped only if neither
        // matches.
        if (language != QLatin1String(pair.language) && writingSystem != QLatin1String(pair.language)) continue;
        if (encoding != QLatin1String(pair.written)) continue;
        const auto read = decodeStrictly(bytes, pair.read);
        // Counts only if the bytes are valid in the other encoding and the result also passes for
        // real text.
        if (read && TextPlausibility::assess(*read).plausible()) readings.push_back(*read);
    }
    return readings;
}

QString outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::exact: return QStringLiteral("exact");
    case Outcome::repaired: return QStringLiteral("repaired");
    case Outcome::refused: return QStringLiteral("refused");
    case Outcome::leftOut: return QStringLiteral("left out");
    case Outcome::leftOutAsUtf8: return QStringLiteral("left out as UTF-8");
    case Outcome::wrong: return QStringLiteral("wrong");
    }
    return {};
}

void Tally::add(const QString& kind, Outcome outcome) {
    // Keeps the kinds in the order they were first added, which is the order of the lines in
    // summary() and in the printed counts.
    if (!kinds.contains(kind)) kinds << kind;
    ++counts[kind][outcome];
}

int Tally::count(const QString& kind, Outcome outcome) const {
    // Looked up with find, because asking must not add entries; a kind or outcome never added
    // counts as 0.
    const auto byKind = counts.find(kind);
    if (byKind == counts.end()) return 0;
    const auto it = byKind->second.find(outcome);
    return it == byKind->second.end() ? 0 : it->second;
}

int Tally::total(Outcome outcome) const {
    int sum = 0;
    for (const QString& kind : kinds) sum += count(kind, outcome);
    return sum;
}

QString Tally::summary() const {
    // Sets which outcomes are shown and in what order. An outcome missing here would be left out
    // of the summary.
    constexpr Outcome kOutcomes[] = {Outcome::exact,   Outcome::repaired,      Outcome::refused,
                                     Outcome::leftOut, Outcome::leftOutAsUtf8, Outcome::wrong};
    QStringList lines;
    // Takes the counting as a function, so the lines for single kinds and the closing "all" line
    // share one format.
    const auto line = [&](const QString& label, const auto& countOf) {
        QStringList parts;
        for (const Outcome outcome : kOutcomes) parts << QStringLiteral("%1 %2").arg(countOf(outcome)).arg(outcomeName(outcome));
        lines << label + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    };
    for (const QString& kind : kinds) line(kind, [&](Outcome outcome) { return count(kind, outcome); });
    line(QStringLiteral("all"), [&](Outcome outcome) { return total(outcome); });
    return lines.join(QLatin1Char('\n'));
}

Kept kept(const QString& path) {
    Kept counts;
    QFile file(path);
    // A file that can't be opened gives empty counts, which expectNoWorseThanKept() reports as
    // missing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return counts;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // Two fields are a kind and its exact count; three starting with "wrong" are a kind and
        // its wrong count. Other lines are ignored. Fields are split at spaces, so a kind may not
        // contain one.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2) counts.exact[QString::fromLatin1(fields[0])] = fields[1].toInt();
        if (fields.size() == 3 && fields[0] == "wrong") counts.wrong[QString::fromLatin1(fields[1])] = fields[2].toInt();
    }
    return counts;
}

void expectNoWorseThanKept(const Tally& tally, const char* keptFile) {
    // The counts below are printed in the form that kept() reads, so the lines can be copied into
    // the file as they are.
    std::cout << "exact and wrong files per kind, to keep in " << keptFile << " where they improved:\n";
    for (const QString& kind : tally.kinds) std::cout << kind.toStdString() << ' ' << tally.count(kind, Outcome::exact) << '\n';
    for (const QString& kind : tally.kinds) std::cout << "wrong " << kind.toStdString() << ' ' << tally.count(kind, Outcome::wrong) << '\n';
    const Kept counts = kept(TestSupport::sourceFolder() + u'/' + QLatin1String(keptFile));
    ASSERT_FALSE(counts.exact.empty()) << keptFile << " is missing";
    // Goes through the kept kinds, so one that no longer turns up in the tally counts as 0 and
    // fails if its kept count is higher.
    for (const auto& [kind, count] : counts.exact) {
        EXPECT_GE(tally.count(kind, Outcome::exact), count) << "fewer " << kind.toStdString() << " files read exactly than " << keptFile << " keeps";
    }
    // Goes through the kinds of this run instead, so a new kind is checked too: without a kept
    // line, not one wrong reading is allowed.
    for (const QString& kind : tally.kinds) {
        const auto ceiling = counts.wrong.find(kind);
        EXPECT_LE(tally.count(kind, Outcome::wrong), ceiling == counts.wrong.end() ? 0 : ceiling->second)
            << "more " << kind.toStdString() << " files read as other text than " << keptFile << " keeps";
    }
}

}  // namespace MatrixCoding
