#pragma once

#include <QString>
#include <QStringView>

// Text from outside (a phone's name, a server's error, a document's words) made fit for one
// line of a diagnostic log: what could end the line or make it read otherwise is escaped, and
// the length is bounded. Every log of the application writes its entries through it.
namespace LogText {

// The longest escaped text of one entry, in UTF-16 code units, before the ellipsis.
inline constexpr qsizetype kEntryLength = 4000;

// `text` with C0 and C1 controls and DEL as \n, \r, \t or \xHH, the line and paragraph
// separators, the invisible format characters (Unicode's category Cf: directional marks,
// embeddings, overrides and isolates, joiners, the soft hyphen, the byte order mark, tags) and
// a lone surrogate as \uHHHH, or \UHHHHHHHH beyond the first plane; everything else as it is. Past
// `maxLength` code units of the result it stops at a whole character or escape and ends in
// "…".
QString escaped(QStringView text, qsizetype maxLength = kEntryLength);

}  // namespace LogText
