#pragma once

#include "Cue.h"
#include "ScriptAlias.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The one parser of script markup: cue headings ("## Name"), slide markers ("[[slide 3]]",
// also "Slide", "SLIDE" and "שקף") and inline spoken aliases ("{display|spoken}"). The
// body itself is never rewritten; callers parse it whenever they need its parts.
namespace ScriptMarkup {

struct Parsed {
    QStringList paragraphs;      // every non-empty line after markup removal, trimmed
    QList<Cue> cues;             // in body order; a cue's id is its position here
    QList<ScriptAlias> aliases;  // each distinct inline pair, in order of first appearance
};

// Pure and total: the same body always gives the same result.
Parsed parse(QStringView body);

// Takes the first slide marker out of `line` and returns its number; the rest of the line
// has doubled spaces collapsed and is trimmed. Returns none, leaving `line` unchanged, when
// the line has no marker or its digits are not an ASCII number within 64 bits.
std::optional<qint64> slideMarker(QString& line);

}  // namespace ScriptMarkup
