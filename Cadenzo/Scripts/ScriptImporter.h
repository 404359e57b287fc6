#pragma once

#include "ImportError.h"
#include "TextDirection.h"

#include <QString>

// Turns one document (plain text, Markdown, RTF, Word, PDF or PowerPoint speaker notes) into
// what a new script needs. Failures throw ImportError or the reading layer's LocalizedError.
namespace ScriptImporter {

struct Imported {
    QString title;            // the file name without its last extension
    QString body;             // the text, trimmed at both ends
    TextDirection direction;  // of the body's first paragraph; rtl without a strong letter
};

Imported import(const QString& filePath);

// The readers import() dispatches to, by lower-cased extension.
// Plain text: in the encoding its bytes show (PlainTextDecoder), at most kPlainTextSizeLimit
// bytes; unknownEncoding where no encoding reads them as text, damagedUtf8 where they are UTF-8
// in part but too much of them is not, unreadable where they are no text at all (they hold
// bytes of zero).
QString readPlainText(const QString& filePath);
QString readRTF(const QString& filePath);
QString readPDF(const QString& filePath);

// The extensions import() accepts, lower case.
const QStringList& importableExtensions();

}  // namespace ScriptImporter
