#pragma once

#include "Scripts/Script.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// A script as one sync record carries it: its JSON with the keys of the script files
// ("aliases", "body", "createdAt", "direction", "id", "title", "updatedAt"), written compact,
// its dates in UTC with the milliseconds of the moment, so that two edits within one second
// still tell which came later ("2026-01-15T09:30:00.250Z"; a whole second is written without a
// fraction). Read with the rules of the script files, except that a date may carry a fraction.
namespace ScriptPayload {

// None when the script cannot be written (a date outside the years 1 to 9999).
std::optional<QByteArray> encode(const Script& script);
std::optional<Script> decode(QByteArrayView json);

// The date forms above.
std::optional<QString> formatDate(const QDateTime& date);
std::optional<QDateTime> parseDate(QStringView text);

}  // namespace ScriptPayload
