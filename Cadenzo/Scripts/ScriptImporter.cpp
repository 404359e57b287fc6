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
#include <unicode/ucnv.h>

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

// UTF-16 without a byte-order mark, told by its zero bytes: the high bytes of the ASCII
// characters (spaces, digits, punctuation, Latin letters) that almost every text holds, at
// odd offsets in little-endian order and at even offsets in big-endian order; the other
// offsets hold a zero only for the rare character whose low byte is zero (U+3000, U+4E00).
// Text in a single-byte encoding or UTF-8 holds no zero byte at all.
std::optional<QString> decodeUnmarkedUTF16(const QByteArray& bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        if (bytes[i] == 0) ++evenZeros;
        if (bytes[i + 1] == 0) ++oddZeros;
    }
    if (oddZeros > 4 * evenZeros) return decodeStrictly(bytes, QStringConverter::Utf16LE);
    if (evenZeros > 4 * oddZeros) return decodeStrictly(bytes, QStringConverter::Utf16BE);
    return std::nullopt;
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
    if (auto text = decodeUnmarkedUTF16(bytes)) return *text;
    if (auto text = decodeStrictly(bytes, QStringConverter::Utf8)) {
        text->remove(QChar(0xFEFF));
        return *text;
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
