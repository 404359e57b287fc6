#include "ScriptImporter.h"

#include "OfficeXML.h"
#include "PlainTextDecoder.h"
#include "RTFReader.h"
#include "ScriptMarkup.h"

#include <QFile>
#include <QFileInfo>

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ScriptImporter {
namespace {

// The file's bytes; with `limit`, at most one byte more than that.
QByteArray readWholeFile(const QString& filePath, std::optional<qint64> limit = std::nullopt) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) throw DescribedError(file.errorString());
    QByteArray bytes;
    if (!limit) bytes = file.readAll();
    while (limit && bytes.size() <= *limit) {
        const QByteArray chunk = file.read(*limit + 1 - bytes.size());
        if (chunk.isEmpty()) break;
        bytes += chunk;
    }
    if (file.error() != QFileDevice::NoError) throw DescribedError(file.errorString());
    return bytes;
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
    // Refused before it is read where the file system tells the size; a file that grows, or
    // one without a size, is read no further than one byte past the limit.
    const QFileInfo info(filePath);
    if (info.exists() && info.size() > kPlainTextSizeLimit) throw ImportError::textTooLarge();
    const QByteArray bytes = readWholeFile(filePath, kPlainTextSizeLimit);
    if (bytes.size() > kPlainTextSizeLimit) throw ImportError::textTooLarge();
    if (auto text = PlainTextDecoder::decode(bytes)) return *text;
    // Bytes of zero that no reading takes (UTF-16 reads them) are no text at all.
    if (bytes.contains('\0')) throw ImportError::unreadable(info.fileName());
    if (PlainTextDecoder::holdsUtf8(bytes)) throw ImportError::damagedUtf8();
    throw ImportError::unknownEncoding();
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

    // Trimmed in place: a long text is not held twice while it is parsed.
    const QString body = std::move(text).trimmed();
    if (body.isEmpty()) throw ImportError::empty();
    const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(body);
    const QString first = parsed.paragraphs.isEmpty() ? body : parsed.paragraphs.first();
    return Imported{info.completeBaseName(), body, TextDirection::detectDirection(first, TextDirection::rtl)};
}

}  // namespace ScriptImporter
