/*
 * Gives each export format its file extension and its bytes: text is the body alone, Markdown puts
 * the title above it as a heading, and Word is left to DocxWriter.
 */
#include "ScriptExport.h"

#include "DocxWriter.h"

namespace ScriptExport {

QString fileExtension(Format format) {
    switch (format) {
    case Format::text: return QStringLiteral("txt");
    case Format::markdown: return QStringLiteral("md");
    case Format::docx: return QStringLiteral("docx");
    }
    return QString();
}

QByteArray data(const Script& script, Format format) {
    switch (format) {
    case Format::text: return script.body.toUtf8();
    case Format::markdown: return (QStringLiteral("# ") + script.title + QStringLiteral("\n\n") + script.body).toUtf8();
    case Format::docx: return DocxWriter::data(script);
    }
    return QByteArray();
}

}  // namespace ScriptExport
