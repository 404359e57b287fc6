#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The secondary texts of a row of the library list.
namespace LibraryRowText {

// The first line of `body` whose folded text, without Hebrew points and accents, contains the
// first search term of `query`; trimmed. None without a term or without such a line.
std::optional<QString> snippet(const QString& body, const QString& query);

// `updated` relative to `now` in words of the interface language ("yesterday", "3 days ago"); a
// date after `now` (a computer whose clock runs ahead wrote it) reads as now.
QString relativeDate(const QDateTime& updated, const QDateTime& now);

}  // namespace LibraryRowText
