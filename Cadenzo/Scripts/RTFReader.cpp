#include "RTFReader.h"

#include <unicode/ucnv.h>

#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

namespace RTFReader {
namespace {

constexpr int kMaxDepth = 512;

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Bytes of \'hh escapes in a Windows code page, decoded together so that double-byte code
// pages work; bytes the code page does not map become U+FFFD.
QString decodeCodePage(const QByteArray& bytes, int codePage) {
    if (bytes.isEmpty()) return QString();
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = "windows-" + QByteArray::number(codePage);
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.constData(), &status));
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        converter.reset(ucnv_open("windows-1252", &status));
        if (U_FAILURE(status)) return QString(bytes.size(), QChar::ReplacementCharacter);
    }
    std::vector<UChar> out(static_cast<std::size_t>(bytes.size()) * 2 + 4);
    const int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), bytes.constData(),
                                         static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return QString(bytes.size(), QChar::ReplacementCharacter);
    return QString(reinterpret_cast<const QChar*>(out.data()), length);
}

// Destinations whose text is not part of the document's body.
const QSet<QByteArray>& skippedDestinations() {
    static const QSet<QByteArray> names = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable",
        "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
        "datastore", "object", "fldinst", "annotation", "atnid", "atnauthor", "bkmkstart", "bkmkend",
        "filetbl", "mmathPr", "pgdsctbl", "userprops", "nonshppict", "shpinst"};
    return names;
}

struct GroupState {
    bool skip = false;
    int unicodeSkip = 1;  // \ucN: bytes that stand in for each \uN
};

class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    std::optional<QString> run() {
        if (!m_data.startsWith("{\\rtf")) return std::nullopt;
        std::vector<GroupState> stack;
        GroupState state;
        int pendingSkip = 0;  // fallback bytes still to drop after a \uN
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                if (static_cast<int>(stack.size()) >= kMaxDepth) return std::nullopt;
                stack.push_back(state);
                flushBytes();
                pendingSkip = 0;
                // "{\*\destination": a destination the reader may ignore.
                if (m_data.mid(m_pos, 2) == "\\*") state.skip = true;
            } else if (c == '}') {
                ++m_pos;
                if (stack.empty()) return std::nullopt;
                flushBytes();
                state = stack.back();
                stack.pop_back();
                pendingSkip = 0;
                if (stack.empty()) {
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
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                if (!state.skip) {
                    flushBytes();
                    m_text += QChar::fromLatin1(c);
                }
            }
        }
        if (!m_done) return std::nullopt;
        flushBytes();
        return m_text;
    }

private:
    void emitText(const GroupState& state, const QString& text) {
        if (state.skip) return;
        flushBytes();
        m_text += text;
    }

    void flushBytes() {
        if (m_bytes.isEmpty()) return;
        m_text += decodeCodePage(m_bytes, m_codePage);
        m_bytes.clear();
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

    void controlWord(GroupState& state, int& pendingSkip) {
        if (m_pos >= m_data.size()) return;
        const char c = m_data[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            // Control symbols.
            switch (c) {
            case '\\': case '{': case '}':
                if (pendingSkip > 0) --pendingSkip;
                else emitText(state, QString(QLatin1Char(c)));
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
                if (ok && !state.skip) m_bytes.append(static_cast<char>(byte));
                return;
            }
            case '~': emitText(state, QString(QChar(0x00A0))); return;
            case '_': emitText(state, QString(QChar(0x2011))); return;
            case '-': return;  // optional hyphen
            case '*': state.skip = true; return;
            case '\n': case '\r': emitText(state, QStringLiteral("\n")); return;  // "\<newline>" is \par
            default: return;
            }
        }
        qsizetype start = m_pos;
        while (m_pos < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[m_pos])) && m_pos - start < 32) ++m_pos;
        const QByteArray word = m_data.mid(start, m_pos - start);
        const std::optional<long long> value = parameter();
        if (m_pos < m_data.size() && m_data[m_pos] == ' ') ++m_pos;  // the delimiting space belongs to the word

        if (word == "u" && value) {
            long long code = *value;
            if (code < 0) code += 65536;  // RTF writes code points above 32767 as negative 16-bit numbers
            if (code >= 0 && code <= 0xFFFF) emitText(state, QString(QChar(static_cast<char16_t>(code))));
            pendingSkip = state.unicodeSkip;
            return;
        }
        if (word == "uc" && value) {
            state.unicodeSkip = static_cast<int>(std::clamp<long long>(*value, 0, 16));
            return;
        }
        if (word == "ansicpg" && value) {
            if (*value > 0 && *value < 100000) m_codePage = static_cast<int>(*value);
            return;
        }
        pendingSkip = 0;
        if (skippedDestinations().contains(word)) {
            state.skip = true;
            return;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page") emitText(state, QStringLiteral("\n"));
        else if (word == "tab") emitText(state, QStringLiteral("\t"));
        else if (word == "emdash") emitText(state, QString(QChar(0x2014)));
        else if (word == "endash") emitText(state, QString(QChar(0x2013)));
        else if (word == "bullet") emitText(state, QString(QChar(0x2022)));
        else if (word == "lquote") emitText(state, QString(QChar(0x2018)));
        else if (word == "rquote") emitText(state, QString(QChar(0x2019)));
        else if (word == "ldblquote") emitText(state, QString(QChar(0x201C)));
        else if (word == "rdblquote") emitText(state, QString(QChar(0x201D)));
        else if (word == "cell" || word == "row") emitText(state, word == "row" ? QStringLiteral("\n") : QStringLiteral("\t"));
        else if (word == "bin" && value) m_pos += std::clamp<long long>(*value, 0, m_data.size() - m_pos);
    }

    const QByteArray& m_data;
    qsizetype m_pos = 0;
    int m_codePage = 1252;
    QByteArray m_bytes;
    QString m_text;
    bool m_done = false;
};

}  // namespace

std::optional<QString> plainText(const QByteArray& rtf) { return Reader(rtf).run(); }

}  // namespace RTFReader
