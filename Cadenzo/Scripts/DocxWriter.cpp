/*
 * Turns a script's body into the three parts of a small Word document and zips them. data() is the
 * entry point: documentXML() splits the body into lines, strips characters XML forbids, escapes
 * the rest and writes one paragraph per line, then package() archives the parts and returns the
 * bytes.
 */
#include "DocxWriter.h"

#include "Platform/ZipArchive.h"

#include <QDateTime>

#include <algorithm>

namespace DocxWriter {
namespace {

// Has to stay above the constants built from it, since globals in one source file are initialised
// from top to bottom.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

const QString kContentTypes =
    kDeclaration +
    QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                   "<Override PartName=\"/word/document.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                   "</Types>");

// The target must match both the part name in kContentTypes and the entry path in data(); renaming
// the document part means changing all three.
const QString kPackageRelationships =
    kDeclaration +
    QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                   "Target=\"word/document.xml\"/>"
                   "</Relationships>");

bool isLineBreak(char16_t c) {
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// XML 1.0 allows tab, line feed, carriage return, U+0020–U+D7FF, U+E000–U+FFFD and the
// scalars above U+FFFF. Anything else (other control characters, lone surrogates, U+FFFE,
// U+FFFF) would make Word refuse the whole document, so it is left out.
QString withoutForbiddenCharacters(const QString& line) {
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        // A complete surrogate pair is copied whole and the extra increment steps past its low
        // half; a surrogate that reaches the next test is unpaired and is dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < line.size() && QChar::isLowSurrogate(line[i + 1].unicode())) {
            out += line[i];
            out += line[++i];
            continue;
        }
        if (QChar::isSurrogate(c)) continue;
        if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) out += line[i];
    }
    return out;
}

// The ampersand goes first: replaced later, it would also hit the entities just written and turn
// "&lt;" into "&amp;lt;".
QString escaped(QString line) {
    line.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    line.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    line.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    line.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return line;
}

// The body's lines split at every line-break character, as the markup parser splits them,
// except that a CR LF pair ends one line, not two.
QStringList bodyLines(const QString& body) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char16_t c = body[i].unicode();
        if (!isLineBreak(c)) continue;
        lines.append(body.mid(start, i - start));
        // Steps over the LF of a CR LF pair, so "a\r\nb" gives "a" and "b" with no empty line
        // between them.
        if (c == u'\r' && i + 1 < body.size() && body[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    // The rest after the last break is always added, even when empty: "a\n" gives "a" and an empty
    // line, and an empty body gives one empty line, so the document has at least one paragraph.
    lines.append(body.mid(start));
    return lines;
}

}  // namespace

QString documentXML(const QString& body, TextDirection fallback) {
    QString document = kDeclaration +
                       QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>");
    for (const QString& raw : bodyLines(body)) {
        // Cleaning comes before the empty test below, so a line made only of forbidden characters
        // becomes an empty paragraph.
        const QString line = withoutForbiddenCharacters(raw);
        // Direction is decided line by line, so one document can mix both. A right-to-left line is
        // marked twice, on the paragraph for its layout and on the run for its characters.
        const bool rtl = TextDirection::detectDirection(line, fallback) == TextDirection::rtl;
        const QString paragraphProperties = rtl ? QStringLiteral("<w:pPr><w:bidi/></w:pPr>") : QString();
        const QString runProperties = rtl ? QStringLiteral("<w:rPr><w:rtl/></w:rPr>") : QString();
        document += QStringLiteral("<w:p>") + paragraphProperties;
        // An empty line still gets its paragraph, just without a run, which keeps blank lines in
        // the document. The preserve attribute on the text keeps leading and trailing spaces.
        if (!line.isEmpty())
            document += QStringLiteral("<w:r>") + runProperties + QStringLiteral("<w:t xml:space=\"preserve\">") + escaped(line) +
                        QStringLiteral("</w:t></w:r>");
        document += QStringLiteral("</w:p>");
    }
    document += QStringLiteral("<w:sectPr/></w:body></w:document>");
    return document;
}

// Sorts again although the map's keys are already ordered, because QString order puts U+1F600,
// stored as D83D DE00, before U+FFFD, while code-point order puts it after. An empty result from
// the archive writer counts as failure and throws, so callers never receive empty bytes.
QByteArray package(const QMap<QString, QString>& entries) {
    auto writer = createZipArchive();
    QStringList paths = entries.keys();
    // Ascending code-point order (QString compares UTF-16 units, which differs only past the BMP).
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    // Taken once so that all entries carry the same timestamp.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& path : paths) writer->addFile(path, entries.value(path).toUtf8(), now);
    QByteArray bytes = writer->finish();
    if (bytes.isEmpty()) throw ZipArchiveError(QStringLiteral("The file could not be written."));
    return bytes;
}

// The sorted order puts "[Content_Types].xml" first, as "[" comes before "_" and "w". The script's
// own direction serves as the fallback for its lines.
QByteArray data(const Script& script) {
    return package({{QStringLiteral("[Content_Types].xml"), kContentTypes},
                    {QStringLiteral("_rels/.rels"), kPackageRelationships},
                    {QStringLiteral("word/document.xml"), documentXML(script.body, script.direction)}});
}

}  // namespace DocxWriter
