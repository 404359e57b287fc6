#pragma once

#include "Studio/RecordingStep.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// What the timeline strip shows of a step and what a drop on one of its cards does.
namespace TimelineContent {

// The kept length of a take: its out point (or its end) less its in point, never below 0,
// written with one decimal ("0.0").
QString keptLengthText(const Take& take);

// The 1-based place of `take` among the step's takes; 1 when it is not one of them.
int takeNumber(const RecordingStep& step, const QUuid& take);

// The take menu's items: "studio.take.number %lld" for each take in order, with " ★" after a
// starred take.
QStringList takeMenuTitles(const RecordingStep& step);

// A card's drag item: the step's identifier as UUID text.
QString dragText(const QUuid& step);

// Moving a card dropped on the card of `target`: from where, and to which offset of the list
// before the move (after the target when moving forward, in front of it when moving back).
struct Move {
    int from = 0;
    int toOffset = 0;
    friend bool operator==(const Move&, const Move&) = default;
};

// The move for dropped text items: only the first counts, and it must be the UUID text of a
// step of the list; none when the drop is refused.
std::optional<Move> dropMove(const QList<RecordingStep>& steps, const QStringList& items, const QUuid& target);

}  // namespace TimelineContent
