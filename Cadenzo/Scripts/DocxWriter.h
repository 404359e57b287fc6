#pragma once

#include "Script.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// Writes a script as a minimal Word package: content types, package relationships and one
// document part with a paragraph per body line, right-to-left lines marked. Failures are the
// archive's ZipArchiveError.
namespace DocxWriter {

QByteArray data(const Script& script);

// A ZIP archive of the given entries (path → text), written in ascending path order.
QByteArray package(const QMap<QString, QString>& entries);

// The "word/document.xml" text for a body and its fallback direction.
QString documentXML(const QString& body, TextDirection fallback);

}  // namespace DocxWriter
