#pragma once

#include "Script.h"

#include <QByteArray>
#include <QString>

// A script as the bytes of a file to export. Every format carries the body unchanged,
// markup included, so importing the file again gives the body back.
namespace ScriptExport {

enum class Format { text, markdown, docx };

// "txt", "md" or "docx".
QString fileExtension(Format format);

// Text and Markdown (UTF-8, no byte-order mark) never fail; Word fails only when the archive
// writer does (ZipArchiveError).
QByteArray data(const Script& script, Format format);

}  // namespace ScriptExport
