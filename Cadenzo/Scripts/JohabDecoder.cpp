#include "JohabDecoder.h"

#include <unicode/ucnv.h>

#include <array>
#include <memory>

namespace JohabDecoder {
namespace {

// A Hangul code is 1, then 5 bits each for the initial consonant, the vowel and the final
// consonant. Each field has a fill value for "none" and skips a few values; these give the
// index among the modern jamo (as U+AC00 orders syllables by them), kFill or kInvalid.
constexpr int kFill = -1;
constexpr int kInvalid = -2;

int initialIndex(int field) {
    if (field == 1) return kFill;
    if (field >= 2 && field <= 20) return field - 2;
    return kInvalid;
}

int vowelIndex(int field) {
    if (field == 2) return kFill;
    if (field >= 3 && field <= 7) return field - 3;
    if (field >= 10 && field <= 15) return field - 5;
    if (field >= 18 && field <= 23) return field - 7;
    if (field >= 26 && field <= 29) return field - 9;
    return kInvalid;
}

int finalIndex(int field) {
    if (field == 1) return kFill;
    if (field >= 2 && field <= 17) return field - 2;
    if (field >= 19 && field <= 29) return field - 3;
    return kInvalid;
}

// A consonant standing alone is written with the compatibility jamo U+3131 to U+314E, which
// list the initial and final consonants together; these are the offsets of each into them.
constexpr std::array<char16_t, 19> kInitialJamo = {0, 1, 3, 6, 7, 8, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
constexpr std::array<char16_t, 27> kFinalJamo = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 25, 26, 27, 28, 29};
constexpr char16_t kFirstConsonantJamo = 0x3131;
constexpr char16_t kFirstVowelJamo = 0x314F;

// The character of a two-byte code in the Hangul area (lead bytes 0x84 to 0xD3), or 0.
char16_t hangul(unsigned code) {
    const int initial = initialIndex((code >> 10) & 31);
    const int vowel = vowelIndex((code >> 5) & 31);
    const int final = finalIndex(code & 31);
    if (initial == kInvalid || vowel == kInvalid || final == kInvalid) return 0;
    if (initial >= 0 && vowel >= 0) return char16_t(0xAC00 + (initial * 21 + vowel) * 28 + (final == kFill ? 0 : final + 1));
    if (initial >= 0 && final == kFill) return char16_t(kFirstConsonantJamo + kInitialJamo[initial]);
    if (initial == kFill && vowel >= 0 && final == kFill) return char16_t(kFirstVowelJamo + vowel);
    if (initial == kFill && vowel == kFill && final >= 0) return char16_t(kFirstConsonantJamo + kFinalJamo[final]);
    if (initial == kFill && vowel == kFill && final == kFill) return 0x3000;
    return 0;
}

bool isSymbolLead(unsigned char byte) { return (byte >= 0xD9 && byte <= 0xDE) || (byte >= 0xE0 && byte <= 0xF9); }
bool isSymbolTrail(unsigned char byte) { return (byte >= 0x31 && byte <= 0x7E) || (byte >= 0x91 && byte <= 0xFE); }
bool isHangulTrail(unsigned char byte) { return (byte >= 0x41 && byte <= 0x7E) || (byte >= 0x81 && byte <= 0xFE); }

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The symbols and hanja (lead bytes 0xD9 to 0xDE and 0xE0 to 0xF9): each lead byte holds two
// KS X 1001 rows, the first on trail bytes 0x31 to 0x7E and 0x91 to 0xA0, the second on 0xA1
// to 0xFE. The compatibility jamo of row 4 are left out: Johab writes them in its Hangul area.
class SymbolTable {
public:
    SymbolTable() {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> unified(ucnv_open("windows-949", &status));
        if (U_FAILURE(status)) return;
        ucnv_setToUCallBack(unified.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        for (unsigned lead = 0xD9; lead <= 0xF9; ++lead) {
            if (!isSymbolLead(static_cast<unsigned char>(lead))) continue;
            for (unsigned trail = 0x31; trail <= 0xFE; ++trail) {
                if (!isSymbolTrail(static_cast<unsigned char>(trail))) continue;
                unsigned row = lead <= 0xDE ? 0x21 + 2 * (lead - 0xD9) : 0x4A + 2 * (lead - 0xE0);
                unsigned column = 0;
                if (trail >= 0xA1) {
                    ++row;
                    column = trail - 0xA1 + 0x21;
                } else {
                    column = trail <= 0x7E ? trail - 0x31 + 0x21 : trail - 0x91 + 0x6F;
                }
                if (row == 0x24 && column <= 0x53) continue;
                const char euc[2] = {static_cast<char>(row | 0x80), static_cast<char>(column | 0x80)};
                UChar out[2];
                status = U_ZERO_ERROR;
                const int32_t length = ucnv_toUChars(unified.get(), out, 2, euc, 2, &status);
                if (U_SUCCESS(status) && length == 1 && out[0] != 0xFFFD) m_characters[index(lead, trail)] = out[0];
            }
        }
    }

    char16_t at(unsigned char lead, unsigned char trail) const { return m_characters[index(lead, trail)]; }

private:
    static std::size_t index(unsigned lead, unsigned trail) { return (lead - 0xD9) * 256 + trail; }
    std::array<char16_t, (0xF9 - 0xD9 + 1) * 256> m_characters{};
};

const SymbolTable& symbols() {
    static const SymbolTable table;
    return table;
}

// Decodes until the end, or until a sequence Johab does not define when `strict`.
std::optional<QString> run(QByteArrayView bytes, bool strict, End end) {
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += QChar(lead);
            continue;
        }
        if (end == End::cut && isLeadByte(lead) && i + 1 == bytes.size()) break;
        const bool pair = isLeadByte(lead) && i + 1 < bytes.size();
        const auto trail = pair ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        char16_t c = 0;
        if (pair && lead <= 0xD3 && isHangulTrail(trail)) c = hangul(unsigned(lead) << 8 | trail);
        else if (pair && isSymbolLead(lead) && isSymbolTrail(trail)) c = symbols().at(lead, trail);
        if (c == 0 && strict) return std::nullopt;
        text += c == 0 ? QChar::ReplacementCharacter : QChar(c);
        // A lead byte whose trail is no trail byte at all leaves that byte to be read on its own.
        if (pair && (c != 0 || isHangulTrail(trail) || isSymbolTrail(trail))) ++i;
    }
    return text;
}

}  // namespace

bool isLeadByte(unsigned char byte) { return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xDE) || (byte >= 0xE0 && byte <= 0xF9); }

std::optional<QString> decodeStrictly(QByteArrayView bytes, End end) { return run(bytes, true, end); }

QString decode(QByteArrayView bytes) { return *run(bytes, false, End::whole); }

}  // namespace JohabDecoder
