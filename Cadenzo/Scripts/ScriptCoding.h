#pragma once

#include "Script.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// The JSON form of a script, shared by every reader and writer of script files.
//
// Written: one UTF-8 object with every key ("aliases", "body", "createdAt", "direction",
// "id", "title", "updatedAt") in ascending order, alias objects as {"display", "spoken"},
// pretty-printed with two-space indents, "/" unescaped, dates as RFC 3339 date-times in UTC
// without fractional seconds ("2025-03-01T09:30:00Z"), the id in upper case.
//
// Read strictly: "body", "createdAt", "id", "title" and "updatedAt" are required; a missing
// "aliases" is an empty list and a missing "direction" is rtl; a present key of the wrong
// JSON type, a direction other than "rtl" or "ltr", an alias without "display" or "spoken",
// or a date with a fraction of a second or in any other form makes the whole text
// unreadable. Other keys are ignored.
namespace ScriptCoding {

// None when a date cannot be written as an RFC 3339 date-time (invalid, or outside the
// years 1 to 9999), so a file that could not be read back is never written.
std::optional<QByteArray> encode(const Script& script);
std::optional<Script> decode(QByteArrayView json);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, the fraction of the second dropped.
std::optional<QString> formatDate(const QDateTime& date);
// An RFC 3339 date-time without fraction, with "Z" or a "+HH:MM"/"-HH:MM" offset, whose
// moment lies in the years 1 to 9999 in UTC (the range formatDate() writes).
std::optional<QDateTime> parseDate(QStringView text);

// The canonical form: 8-4-4-4-12 hexadecimal digits, upper case.
QString canonicalId(const QUuid& id);
// Only that form (either letter case) is read.
std::optional<QUuid> parseId(QStringView text);

}  // namespace ScriptCoding
