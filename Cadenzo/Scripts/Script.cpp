/*
 * Fills in a missing title, merges the aliases written in the body with the stored ones, and
 * compares scripts; the body is parsed afresh on each merge.
 */
#include "Script.h"

#include "ScriptMarkup.h"
#include "UnicodeText.h"

#include "Platform/Localization.h"

QString Script::displayTitle() const {
    return title.isEmpty() ? Localization::text(QStringLiteral("script.untitled")) : title;
}

QList<ScriptAlias> Script::allAliases() const {
    QList<ScriptAlias> result = ScriptMarkup::parse(body).aliases;
    // Fixed before anything is appended, so stored aliases are checked against the inline ones
    // only: two stored aliases with the same display both stay.
    const qsizetype inlineCount = result.size();
    for (const ScriptAlias& stored : aliases) {
        if (stored.display.isEmpty()) continue;
        bool shadowed = false;
        for (qsizetype i = 0; i < inlineCount && !shadowed; ++i) {
            shadowed = UnicodeText::equal(result[i].display, stored.display);
        }
        if (!shadowed) result.append(stored);
    }
    return result;
}

bool operator==(const Script& a, const Script& b) {
    return a.id == b.id && UnicodeText::equal(a.title, b.title) && UnicodeText::equal(a.body, b.body)
        && a.direction == b.direction && a.aliases == b.aliases && a.createdAt == b.createdAt
        && a.updatedAt == b.updatedAt;
}
