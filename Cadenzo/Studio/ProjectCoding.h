#pragma once

#include "Caption.h"
#include "RecordingProject.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The form of project.json, read and written only by ProjectStore.
//
// Written: one pretty-printed UTF-8 object, the members of every object in ascending order of
// their names, "/" escaped as "\/". UUIDs in upper-case hyphenated form, time stamps as
// "2025-03-01T09:30:00Z" (UTC, whole seconds: fractions are dropped), enumerations by their
// raw texts, `Framing` and `ExportSettings` ("export") as nested objects, aliases as
// {"display", "spoken"}, captions as {"end", "id", "lines", "needsReview", "start",
// "wordStarts"}. A member that may be absent (scriptID, scriptText, splitBefore,
// captionsMadeFrom, a step's selectedTakeID, a take's trimOut) is left out when it holds no
// value; every other member is always written, empty lists included.
//
// Read strictly: every member that is not optional is required at every level; a missing
// one, null in it, a value of the wrong JSON type, an enumeration text that is not one of
// the raw texts (exactly, case-sensitive), a string that is not a UUID, or a time stamp that
// is not an ISO 8601 date-time makes the whole file unreadable. Null in an optional member
// means no value; members with unknown names are ignored.
namespace ProjectCoding {

// The file's bytes, or none when a number is not finite or a time stamp cannot be written
// (invalid, or outside the years 1 to 9999). `failedMember` then names one such
// member, as "steps[1].takes[0].duration".
std::optional<QByteArray> encode(const RecordingProject& project, QString* failedMember = nullptr);
std::optional<RecordingProject> decode(QByteArrayView json);

// One caption object on its own, in the form used inside the file.
std::optional<QByteArray> encodeCaption(const Caption& caption);
std::optional<Caption> decodeCaption(QByteArrayView json);

}  // namespace ProjectCoding
