#include "ScriptImporter.h"

#include "OfficeXML.h"
#include "RTFReader.h"
#include "ScriptMarkup.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <poppler-document.h>
#include <poppler-page.h>

#include <uchardet/uchardet.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace ScriptImporter {
namespace {

QByteArray readWholeFile(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) throw DescribedError(file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw DescribedError(file.errorString());
    return bytes;
}

// A decoding that yields NUL is a wrong guess: no text file holds that character.
std::optional<QString> withoutNul(QString text) {
    if (text.contains(QChar(u'\0'))) return std::nullopt;
    return text;
}

std::optional<QString> decodeStrictly(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return withoutNul(std::move(text));
}

// Which writing system a script belongs to: the Chinese, Japanese and Korean scripts are one.
int writingSystem(UScriptCode script) {
    switch (script) {
    case USCRIPT_HAN: case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA: case USCRIPT_BOPOMOFO: case USCRIPT_HANGUL: return USCRIPT_HAN;
    default: return script;
    }
}

// One byte order's reading of bytes taken for UTF-16 without a byte-order mark.
struct UTF16Reading {
    std::optional<QString> text;  // none when the bytes do not decode, or decode to NUL
    // Only assigned characters, none for private use, no controls but tab, line feed, form
    // feed and carriage return; and at least kConsistentShare of the letters in one writing
    // system or Latin. Bytes read in the wrong order give characters scattered over unrelated
    // blocks, private use and unassigned ones among them.
    bool plausible = false;
    double consistency = 0;
};

constexpr double kConsistentShare = 0.8;

UTF16Reading readUTF16(const QByteArray& bytes, QStringConverter::Encoding order) {
    UTF16Reading reading;
    reading.text = decodeStrictly(bytes, order);
    if (!reading.text) return reading;
    std::map<int, qsizetype> letters;  // writing system → letters
    qsizetype allLetters = 0;
    for (const char32_t c : QStringView(*reading.text).toUcs4()) {
        const int8_t type = u_charType(static_cast<UChar32>(c));
        if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR) return reading;
        if (type == U_CONTROL_CHAR && c != U'\t' && c != U'\n' && c != U'\f' && c != U'\r') return reading;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN) continue;
        ++letters[writingSystem(script)];
        ++allLetters;
    }
    if (allLetters == 0) {
        reading.consistency = 1;
    } else {
        const auto main = std::max_element(letters.begin(), letters.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const qsizetype latin = main->first == USCRIPT_LATIN ? 0 : letters[USCRIPT_LATIN];
        reading.consistency = double(main->second + latin) / double(allLetters);
    }
    reading.plausible = reading.consistency >= kConsistentShare;
    return reading;
}

// UTF-16 without a byte-order mark. Both byte orders are read; the one whose text is
// plausible (above) is taken. When both are, the bytes below 0x20 decide: they are the high
// bytes of the characters below U+2000 (ASCII, Latin, Greek, Cyrillic, Hebrew, Arabic) that
// most texts hold, at odd offsets in little-endian order and at even offsets in big-endian
// order. When neither is (a character for private use, say), the zero bytes alone decide if
// they clearly lean to one side.
std::optional<QString> decodeUnmarkedUTF16(const QByteArray& bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    struct Counts {
        qsizetype small = 0;
        qsizetype zero = 0;
        void add(char byte) {
            small += static_cast<uchar>(byte) < 0x20;
            zero += byte == 0;
        }
    } even, odd;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        even.add(bytes[i]);
        odd.add(bytes[i + 1]);
    }
    const UTF16Reading little = readUTF16(bytes, QStringConverter::Utf16LE);
    const UTF16Reading big = readUTF16(bytes, QStringConverter::Utf16BE);
    if (little.plausible && big.plausible) {
        if (even.small != odd.small) return even.small > odd.small ? big.text : little.text;
        return big.consistency > little.consistency ? big.text : little.text;
    }
    if (little.plausible) return little.text;
    if (big.plausible) return big.text;
    if (odd.zero > 4 * even.zero) return little.text;
    if (even.zero > 4 * odd.zero) return big.text;
    return std::nullopt;
}

// Of the bytes at even offsets or at odd ones, whichever holds more, how many no text in a
// byte-oriented encoding holds (controls other than tab, line and page breaks, and the shifts
// and escapes of the ISO 2022 encodings), but UTF-16 holds as the high bytes of most
// alphabets (Hebrew letters are 0x05 and a byte of their own, Cyrillic ones 0x04 and an
// ASCII byte) and as the low bytes of the ideographic comma and full stop.
qsizetype strayBytes(const QByteArray& bytes) {
    auto stray = [](char byte) {
        const auto b = static_cast<uchar>(byte);
        return b < 0x09 || (b >= 0x10 && b < 0x20 && b != 0x1B);
    };
    qsizetype even = 0;
    qsizetype odd = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        even += stray(bytes[i]);
        odd += stray(bytes[i + 1]);
    }
    return std::max(even, odd);
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Decodes with an ICU converter that stops at the first byte the encoding does not define.
std::optional<QString> decodeWithICU(const QByteArray& bytes, const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::vector<UChar> out(static_cast<std::size_t>(bytes.size()) * 2 + 4);
    const int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), bytes.constData(),
                                         static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return withoutNul(QString(reinterpret_cast<const QChar*>(out.data()), length));
}

struct UchardetCloser {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The system's detection: a byte-order mark first, then uchardet's guess of the encoding.
std::optional<QString> decodeDetected(const QByteArray& bytes) {
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        if (*bom != QStringConverter::Utf8) return decodeStrictly(bytes, *bom);
    }
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetCloser> detector(uchardet_new());
    if (uchardet_handle_data(detector.get(), bytes.constData(), static_cast<size_t>(bytes.size())) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const QByteArray charset = uchardet_get_charset(detector.get());
    if (charset.isEmpty() || charset == "ASCII" || charset == "UTF-8") return std::nullopt;
    return decodeWithICU(bytes, charset.constData());
}

void checkSize(const QString& filePath) {
    const QFileInfo info(filePath);
    if (info.exists() && info.size() > kImportSizeLimit) throw ImportError::tooLarge();
}

}  // namespace

const QStringList& importableExtensions() {
    static const QStringList extensions = {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("markdown"),
                                           QStringLiteral("rtf"), QStringLiteral("docx"), QStringLiteral("pdf"),
                                           QStringLiteral("pptx")};
    return extensions;
}

QString readPlainText(const QString& filePath) {
    const QByteArray bytes = readWholeFile(filePath);
    // UTF-16 comes first where its bytes show: a zero byte, or stray bytes for a quarter of
    // the characters (UTF-8 cannot tell those apart from ASCII). In what is not UTF-8 one
    // stray byte is enough.
    const qsizetype stray = strayBytes(bytes);
    if (bytes.contains('\0') || stray * 8 >= bytes.size()) {
        if (auto text = decodeUnmarkedUTF16(bytes)) return *text;
    }
    if (auto text = decodeStrictly(bytes, QStringConverter::Utf8)) {
        text->remove(QChar(0xFEFF));
        return *text;
    }
    if (stray > 0) {
        if (auto text = decodeUnmarkedUTF16(bytes)) return *text;
    }
    if (auto text = decodeDetected(bytes)) return *text;
    if (auto text = decodeWithICU(bytes, "windows-1255")) return *text;
    throw ImportError::unreadable(QFileInfo(filePath).fileName());
}

QString readRTF(const QString& filePath) {
    const auto text = RTFReader::plainText(readWholeFile(filePath));
    if (!text) throw ImportError::unreadable(QFileInfo(filePath).fileName());
    return *text;
}

QString readPDF(const QString& filePath) {
    const QByteArray bytes = readWholeFile(filePath);
    std::vector<char> data(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&data));
    if (!document || document->is_locked()) throw ImportError::unreadable(QFileInfo(filePath).fileName());
    QStringList pages;
    qint64 characters = 0;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        if (text.isEmpty()) continue;
        // Compressed page contents can unpack to far more text than the file's size.
        characters += text.size() + 1;
        if (characters > kImportTextLimit) throw ImportError::tooLarge();
        pages.append(text);
    }
    return pages.join(QLatin1Char('\n'));
}

Imported import(const QString& filePath) {
    const QFileInfo info(filePath);
    const QString extension = info.suffix().toLower();
    checkSize(filePath);
    QString text;
    if (extension == u"txt" || extension == u"md" || extension == u"markdown") text = readPlainText(filePath);
    else if (extension == u"rtf") text = readRTF(filePath);
    else if (extension == u"docx") text = OfficeXML::docxText(readWholeFile(filePath));
    else if (extension == u"pdf") text = readPDF(filePath);
    else if (extension == u"pptx") text = OfficeXML::pptxText(readWholeFile(filePath));
    else throw ImportError::unsupported(extension);

    const QString body = text.trimmed();
    if (body.isEmpty()) throw ImportError::empty();
    const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(body);
    const QString first = parsed.paragraphs.isEmpty() ? body : parsed.paragraphs.first();
    return Imported{info.completeBaseName(), body, TextDirection::detectDirection(first, TextDirection::rtl)};
}

}  // namespace ScriptImporter
