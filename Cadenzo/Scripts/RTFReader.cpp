#include "RTFReader.h"

#include "JohabDecoder.h"

#include <unicode/ucnv.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

namespace RTFReader {
namespace {

constexpr int kMaxDepth = 512;
constexpr int kWindowsLatin = 1252;
constexpr int kJohab = 1361;  // no system converter: read by JohabDecoder
// Pseudo code pages of the symbol fonts that are read by their glyphs.
constexpr int kSymbolGlyphs = -1;
constexpr int kWingdingsGlyphs = -2;

// The code page Word reads a font's character set in. DEFAULT (1), the symbol set (2) and
// unknown sets have none and follow the document.
std::optional<int> codePageOfCharset(int charset) {
    switch (charset) {
    case 0: return 1252;     // ANSI
    case 77: return 10000;   // Mac Roman
    case 78: return 932;     // Mac Shift JIS, read as its Windows form
    case 79: return 949;     // Mac Hangul
    case 80: return 936;     // Mac GB2312
    case 81: return 950;     // Mac Big5
    case 85: return 10006;   // Mac Greek
    case 86: return 10081;   // Mac Turkish
    case 88: return 10029;   // Mac Central European
    case 89: return 10007;   // Mac Cyrillic
    case 128: return 932;    // Shift JIS
    case 129: return 949;    // Hangul
    case 130: return kJohab;
    case 134: return 936;    // GB2312
    case 136: return 950;    // Big5
    case 161: return 1253;   // Greek
    case 162: return 1254;   // Turkish
    case 163: return 1258;   // Vietnamese
    case 177: case 181: return 1255;             // Hebrew
    case 178: case 179: case 180: return 1256;   // Arabic
    case 186: return 1257;   // Baltic
    case 204: return 1251;   // Russian
    case 222: return 874;    // Thai
    case 238: return 1250;   // Eastern European
    case 254: return 437;    // PC 437
    case 255: return 850;    // OEM
    default: return std::nullopt;
    }
}

// Whether `byte` opens a two-byte character in a double-byte code page; the byte after it is
// its trail, whatever its value.
bool isLeadByte(int codePage, unsigned char byte) {
    switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);   // Shift JIS
    case 936: case 949: case 950: return byte >= 0x81 && byte <= 0xFE;                   // GBK, Hangul, Big5
    case kJohab: return JohabDecoder::isLeadByte(byte);
    default: return false;
    }
}

// The Symbol font's glyphs from 0x20 to 0xFF; 0 where it has none.
constexpr std::array<char16_t, 224> kSymbolFont = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

// The Wingdings glyphs that lists use as bullets; its other glyphs are pictures, not text.
char16_t wingdingsGlyph(unsigned char byte) {
    switch (byte) {
    case 0x20: return u' ';
    case 0x6C: return 0x25CF;  // ●
    case 0x6E: return 0x25A0;  // ■
    case 0x6F: return 0x25A1;  // □
    case 0x71: return 0x2751;  // ❑
    case 0x75: return 0x25C6;  // ◆
    case 0x76: return 0x2756;  // ❖
    case 0xA7: return 0x25AA;  // ▪
    case 0xD8: return 0x27A2;  // ➢
    case 0xFB: return 0x2717;  // ✗
    case 0xFC: return 0x2713;  // ✓
    case 0xFD: return 0x2612;  // ☒
    case 0xFE: return 0x2611;  // ☑
    default: return 0;
    }
}

char16_t glyph(int glyphs, unsigned char byte) {
    if (glyphs == kWingdingsGlyphs) return wingdingsGlyph(byte);
    if (byte < 0x20) return byte;
    return kSymbolFont[byte - 0x20];
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Destinations whose text is not part of the document's body.
const QSet<QByteArray>& skippedDestinations() {
    static const QSet<QByteArray> names = {
        "colortbl", "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable",
        "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
        "datastore", "object", "fldinst", "annotation", "atnid", "atnauthor", "bkmkstart", "bkmkend",
        "filetbl", "mmathPr", "pgdsctbl", "userprops", "nonshppict", "shpinst",
        "nonesttables"};  // the text a reader without nested tables shows in their place
    return names;
}

struct Font {
    std::optional<int> charset;   // \fcharsetN
    std::optional<int> codePage;  // \cpgN
    QByteArray name;
    bool nameDone = false;        // the name ends at its semicolon
    int glyphs = 0;               // kSymbolGlyphs or kWingdingsGlyphs for those fonts
};

struct GroupState {
    bool skip = false;
    bool starred = false;         // after \*: the next control word names an ignorable destination
    bool fontTable = false;       // inside \fonttbl
    int unicodeSkip = 1;          // \ucN: bytes that stand in for each \uN
    int font = -1;                // \fN; -1 is the default font (\deffN)
    int associatedFont = -1;      // \afN of right-to-left runs; -1 is \adeffN
    bool rightToLeft = false;     // \rtlch, until \ltrch
    bool afNamesOtherRuns = false;  // an \af after \loch, \hich or \dbch is not the right-to-left font
};

class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    std::optional<QString> run() {
        if (!m_data.startsWith("{\\rtf")) return std::nullopt;
        GroupState state;
        int pendingSkip = 0;  // fallback bytes still to drop after a \uN
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                if (static_cast<int>(m_stack.size()) >= kMaxDepth) return std::nullopt;
                m_stack.push_back(state);
                state.starred = false;
                pendingSkip = 0;
            } else if (c == '}') {
                ++m_pos;
                if (m_stack.empty()) return std::nullopt;
                state = m_stack.back();
                m_stack.pop_back();
                pendingSkip = 0;
                if (m_stack.empty()) {
                    m_done = true;
                    break;
                }
            } else if (c == '\\') {
                ++m_pos;
                controlWord(state, pendingSkip);
            } else if (c == '\r' || c == '\n') {
                ++m_pos;  // line ends in RTF source carry no text
            } else {
                ++m_pos;
                // A lead byte written directly takes the next byte as its trail, even a
                // backslash or a brace; the two count as two bytes against \ucN.
                const auto byte = static_cast<unsigned char>(c);
                const bool pair = byte >= 0x81 && m_pos < m_data.size() && isLeadByte(directCodePage(state), byte);
                if (pendingSkip > 0) {
                    pendingSkip = std::max(0, pendingSkip - (pair ? 2 : 1));
                    m_pos += pair ? 1 : 0;
                    continue;
                }
                if (state.starred) state.skip = true;
                textByte(state, c, false);
                if (pair) textByte(state, m_data[m_pos++], false);
            }
        }
        if (!m_done) return std::nullopt;
        flushBytes();
        return m_text;
    }

private:
    void emitText(const GroupState& state, const QString& text) {
        if (state.skip || state.fontTable) return;
        flushBytes();
        m_text += text;
    }

    // One byte of text, written directly in the file (`escaped` false) or as \'hh.
    void textByte(const GroupState& state, char byte, bool escaped) {
        if (state.skip) return;
        if (state.fontTable) {
            fontNameByte(byte);
            return;
        }
        if (byte == '\0') return;
        const int codePage = codePageOf(state, escaped);
        if (!m_bytes.isEmpty() && codePage != m_bytesCodePage) flushBytes();
        m_bytesCodePage = codePage;
        m_bytes.append(byte);
    }

    void fontNameByte(char byte) {
        auto font = m_fonts.find(m_definingFont);
        if (font == m_fonts.end() || font->nameDone) return;
        if (byte != ';') {
            if (font->name.size() < 256) font->name.append(byte);
            return;
        }
        font->nameDone = true;
        // The fonts whose bytes stand for their glyphs, whatever character set they declare.
        const QByteArray name = font->name.trimmed().toLower();
        if (name == "wingdings") font->glyphs = kWingdingsGlyphs;
        else if (name == "symbol") font->glyphs = kSymbolGlyphs;
    }

    int documentCodePage() const { return m_ansiCodePage.value_or(m_characterSetCodePage); }

    const Font* fontOf(const GroupState& state) const {
        if (state.rightToLeft) {
            const int associated = state.associatedFont >= 0 ? state.associatedFont : m_defaultAssociatedFont;
            const auto found = m_fonts.constFind(associated);
            if (found != m_fonts.constEnd()) return &*found;
        }
        const auto found = m_fonts.constFind(state.font >= 0 ? state.font : m_defaultFont);
        return found == m_fonts.constEnd() ? nullptr : &*found;
    }

    // The code page of the run's font: its own code page, else its character set's, else the
    // document's. Bytes written directly in a font of the ANSI set are read in the document's
    // code page: tools that write them type in that code page and leave the font table alone.
    int codePageOf(const GroupState& state, bool escaped) const { return codePageOfFont(fontOf(state), escaped); }

    // The code page of a byte written directly: in the font table, the font being named.
    int directCodePage(const GroupState& state) const {
        if (!state.fontTable) return codePageOf(state, false);
        const auto font = m_fonts.constFind(m_definingFont);
        return codePageOfFont(font == m_fonts.constEnd() ? nullptr : &*font, false);
    }

    int codePageOfFont(const Font* font, bool escaped) const {
        if (font == nullptr) return documentCodePage();
        if (font->glyphs != 0) return font->glyphs;
        if (font->codePage && *font->codePage > 0) return *font->codePage;
        if (!font->charset) return documentCodePage();
        if (*font->charset == 0 && !escaped) return documentCodePage();
        return codePageOfCharset(*font->charset).value_or(documentCodePage());
    }

    UConverter* converter(int codePage) {
        auto found = m_converters.find(codePage);
        if (found == m_converters.end()) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<UConverter, ConverterCloser> made(ucnv_open(("windows-" + QByteArray::number(codePage)).constData(), &status));
            if (U_FAILURE(status)) made.reset();
            found = m_converters.emplace(codePage, std::move(made)).first;
        }
        return found->second.get();
    }

    // Decodes the gathered bytes together, so that a double-byte code page sees each lead
    // byte with its trail byte; bytes the code page does not map become U+FFFD.
    void flushBytes() {
        if (m_bytes.isEmpty()) return;
        if (m_bytesCodePage < 0) {
            for (const char byte : std::as_const(m_bytes)) {
                if (const char16_t c = glyph(m_bytesCodePage, static_cast<unsigned char>(byte))) m_text += QChar(c);
            }
        } else {
            m_text += decoded(m_bytes, m_bytesCodePage);
        }
        m_bytes.clear();
    }

    // A code page without a converter is read as the document's, and that as Windows-1252.
    QString decoded(const QByteArray& bytes, int codePage) {
        for (const int candidate : {codePage, documentCodePage(), kWindowsLatin}) {
            if (candidate == kJohab) return JohabDecoder::decode(bytes);
            UConverter* decoder = converter(candidate);
            if (decoder == nullptr) continue;
            std::vector<UChar> out(static_cast<std::size_t>(bytes.size()) * 2 + 4);
            UErrorCode status = U_ZERO_ERROR;
            ucnv_reset(decoder);
            const int32_t length = ucnv_toUChars(decoder, out.data(), static_cast<int32_t>(out.size()), bytes.constData(),
                                                 static_cast<int32_t>(bytes.size()), &status);
            if (U_FAILURE(status)) return QString(bytes.size(), QChar::ReplacementCharacter);
            return QString(reinterpret_cast<const QChar*>(out.data()), length);
        }
        return QString::fromLatin1(bytes);
    }

    // Reads an optional signed decimal parameter; values are clamped to a 32-bit range.
    std::optional<long long> parameter() {
        bool negative = false;
        if (m_pos < m_data.size() && m_data[m_pos] == '-' && m_pos + 1 < m_data.size() && std::isdigit(static_cast<unsigned char>(m_data[m_pos + 1]))) {
            negative = true;
            ++m_pos;
        }
        if (m_pos >= m_data.size() || !std::isdigit(static_cast<unsigned char>(m_data[m_pos]))) return std::nullopt;
        long long value = 0;
        while (m_pos < m_data.size() && std::isdigit(static_cast<unsigned char>(m_data[m_pos]))) {
            if (value < 10'000'000'000LL) value = value * 10 + (m_data[m_pos] - '0');
            ++m_pos;
        }
        return negative ? -value : value;
    }

    static int fontNumber(long long value) { return static_cast<int>(std::clamp<long long>(value, 0, 1'000'000)); }

    void controlSymbol(GroupState& state, int& pendingSkip, char c) {
        switch (c) {
        case '\\': case '{': case '}':
            if (pendingSkip > 0) --pendingSkip;
            else textByte(state, c, false);
            return;
        case '\'': {
            const QByteArray hex = m_data.mid(m_pos, 2);
            m_pos += hex.size();
            if (pendingSkip > 0) {
                --pendingSkip;
                return;
            }
            bool ok = false;
            const int byte = hex.toInt(&ok, 16);
            if (ok) textByte(state, static_cast<char>(byte), true);
            return;
        }
        case '~': emitText(state, QString(QChar(0x00A0))); return;
        case '_': emitText(state, QString(QChar(0x2011))); return;
        case '-': return;  // optional hyphen
        case '*': state.starred = true; return;
        case '\n': case '\r': emitText(state, QStringLiteral("\n")); return;  // "\<newline>" is \par
        default: return;
        }
    }

    void unicodeCharacter(const GroupState& state, long long code) {
        if (code < 0) code += 65536;  // RTF writes code points above 32767 as negative 16-bit numbers
        if (code <= 0 || code > 0xFFFF) return;
        // Symbol fonts reach their glyphs through the private-use range U+F020 to U+F0FF.
        if (code >= 0xF020 && code <= 0xF0FF && !state.skip && !state.fontTable) {
            const int glyphs = codePageOf(state, true);
            if (glyphs < 0) {
                if (const char16_t c = glyph(glyphs, static_cast<unsigned char>(code & 0xFF))) emitText(state, QString(QChar(c)));
                return;
            }
        }
        emitText(state, QString(QChar(static_cast<char16_t>(code))));
    }

    // Control words of the font table: each entry's number, character set, code page and name.
    void fontTableWord(const QByteArray& word, std::optional<long long> value) {
        if (!value) return;
        if (word == "f") {
            m_definingFont = fontNumber(*value);
            m_fonts[m_definingFont] = Font{};
        } else if (word == "fcharset" || word == "cpg") {
            auto font = m_fonts.find(m_definingFont);
            if (font == m_fonts.end()) return;
            const int number = static_cast<int>(std::clamp<long long>(*value, 0, 100'000));
            (word == "fcharset" ? font->charset : font->codePage) = number;
        }
    }

    void controlWord(GroupState& state, int& pendingSkip) {
        if (m_pos >= m_data.size()) return;
        const char c = m_data[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            controlSymbol(state, pendingSkip, c);
            return;
        }
        qsizetype start = m_pos;
        while (m_pos < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[m_pos])) && m_pos - start < 32) ++m_pos;
        const QByteArray word = m_data.mid(start, m_pos - start);
        const std::optional<long long> value = parameter();
        if (m_pos < m_data.size() && m_data[m_pos] == ' ') ++m_pos;  // the delimiting space belongs to the word

        if (state.starred) {
            // "{\*\destination": one this reader may ignore; the properties of a nested table
            // row are read, for the row ends they carry.
            state.starred = false;
            if (word != "nesttableprops") state.skip = true;
        }
        if (word == "u" && value) {
            unicodeCharacter(state, *value);
            pendingSkip = state.unicodeSkip;
            return;
        }
        if (word == "uc" && value) {
            state.unicodeSkip = static_cast<int>(std::clamp<long long>(*value, 0, 16));
            return;
        }
        pendingSkip = 0;
        if (state.fontTable) {
            if (!state.skip) fontTableWord(word, value);
            return;
        }
        if (word == "fonttbl") {
            state.fontTable = true;
            return;
        }
        if (skippedDestinations().contains(word)) {
            state.skip = true;
            return;
        }
        if (characterFormatting(state, word, value)) return;
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row" || word == "nestrow")
            emitText(state, QStringLiteral("\n"));
        else if (word == "tab" || word == "cell" || word == "nestcell") emitText(state, QStringLiteral("\t"));
        else if (word == "emdash") emitText(state, QString(QChar(0x2014)));
        else if (word == "endash") emitText(state, QString(QChar(0x2013)));
        else if (word == "bullet") emitText(state, QString(QChar(0x2022)));
        else if (word == "lquote") emitText(state, QString(QChar(0x2018)));
        else if (word == "rquote") emitText(state, QString(QChar(0x2019)));
        else if (word == "ldblquote") emitText(state, QString(QChar(0x201C)));
        else if (word == "rdblquote") emitText(state, QString(QChar(0x201D)));
        else if (word == "bin" && value) m_pos += std::clamp<long long>(*value, 0, m_data.size() - m_pos);
    }

    // The control words that choose the code page of the text that follows.
    bool characterFormatting(GroupState& state, const QByteArray& word, std::optional<long long> value) {
        if (word == "ansicpg") {
            if (value && *value > 0 && *value < 100000) m_ansiCodePage = static_cast<int>(*value);
        } else if (word == "mac") {
            m_characterSetCodePage = 10000;
        } else if (word == "pc") {
            m_characterSetCodePage = 437;
        } else if (word == "pca") {
            m_characterSetCodePage = 850;
        } else if (word == "deff") {
            if (value) m_defaultFont = fontNumber(*value);
        } else if (word == "adeff") {
            if (value) m_defaultAssociatedFont = fontNumber(*value);
        } else if (word == "f") {
            if (value) state.font = fontNumber(*value);
        } else if (word == "af") {
            if (value && !state.afNamesOtherRuns) state.associatedFont = fontNumber(*value);
        } else if (word == "rtlch" || word == "ltrch") {
            state.rightToLeft = word == "rtlch";
            state.afNamesOtherRuns = false;
        } else if (word == "loch" || word == "hich" || word == "dbch") {
            state.afNamesOtherRuns = true;
        } else if (word == "plain") {
            state.font = -1;
            state.associatedFont = -1;
            state.rightToLeft = false;
            state.afNamesOtherRuns = false;
        } else {
            return false;
        }
        return true;
    }

    const QByteArray& m_data;
    qsizetype m_pos = 0;
    std::vector<GroupState> m_stack;
    QHash<int, Font> m_fonts;
    int m_definingFont = -1;
    int m_defaultFont = -1;
    int m_defaultAssociatedFont = -1;
    std::optional<int> m_ansiCodePage;
    int m_characterSetCodePage = kWindowsLatin;
    std::map<int, std::unique_ptr<UConverter, ConverterCloser>> m_converters;
    QByteArray m_bytes;
    int m_bytesCodePage = kWindowsLatin;
    QString m_text;
    bool m_done = false;
};

}  // namespace

std::optional<QString> plainText(const QByteArray& rtf) { return Reader(rtf).run(); }

}  // namespace RTFReader
