#pragma once

#include "ScriptAlias.h"
#include "TextDirection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// One script: a value, identified by `id`, stored as one JSON file.
struct Script {
    QUuid id;
    QString title;                               // as the user typed it; may be empty
    QString body;                                // the text with its markup, lines separated by line breaks
    TextDirection direction = TextDirection::rtl;  // fallback for paragraphs without a strong letter
    QList<ScriptAlias> aliases;                  // stored aliases, in the order the user made them
    QDateTime createdAt;
    QDateTime updatedAt;

    // The title when it has at least one character (blanks included), else the localised
    // "script.untitled".
    QString displayTitle() const;

    // The aliases the voice follower uses: the body's inline aliases first, in parse order,
    // then the stored aliases whose display is not empty and not the display of an inline
    // alias, in stored order.
    QList<ScriptAlias> allAliases() const;

    // All seven fields; texts as Unicode text, aliases element by element, dates exactly.
    friend bool operator==(const Script& a, const Script& b);
};
