/*
 * Works out the texts of a step card and the list move that a dropped card stands for. dragText()
 * writes the identifier in a form that dropMove() can read back, and a drop that fails a check
 * yields no move.
 */
#include "TimelineContent.h"

#include "Platform/Localization.h"

#include <QRegularExpression>

#include <algorithm>

namespace TimelineContent {

QString keptLengthText(const Take& take) {
    // Without an out point the take runs to its end: in 1.5 and duration 4.0 give "2.5".
    const double end = take.trimOut.value_or(take.duration);
    return QString::asprintf("%.1f", std::max(0.0, end - take.trimIn));
}

int takeNumber(const RecordingStep& step, const QUuid& take) {
    for (qsizetype i = 0; i < step.takes.size(); ++i)
        if (step.takes[i].id == take) return int(i) + 1;
    return 1;
}

QStringList takeMenuTitles(const RecordingStep& step) {
    QStringList titles;
    for (qsizetype i = 0; i < step.takes.size(); ++i) {
        QString title = Localization::format(QStringLiteral("studio.take.number %lld"), qlonglong(i + 1));
        if (step.takes[i].isStarred) title += QStringLiteral(" \u2605");
        titles << title;
    }
    return titles;
}

QString dragText(const QUuid& step) { return step.toString(QUuid::WithoutBraces).toUpper(); }

namespace {

// Only the plain form of a UUID: 36 characters, hexadecimal digits and hyphens at their places.
std::optional<QUuid> uuidText(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Checked first because QUuid::fromString() also takes other spellings, such as one in braces.
    if (!form.match(text).hasMatch()) return std::nullopt;
    return QUuid::fromString(text);
}

int indexOf(const QList<RecordingStep>& steps, const QUuid& id) {
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps[i].id == id) return int(i);
    return -1;
}

}  // namespace

std::optional<Move> dropMove(const QList<RecordingStep>& steps, const QStringList& items, const QUuid& target) {
    if (items.isEmpty()) return std::nullopt;
    const std::optional<QUuid> dragged = uuidText(items.first());
    if (!dragged) return std::nullopt;
    const int from = indexOf(steps, *dragged);
    const int to = indexOf(steps, target);
    if (from < 0 || to < 0) return std::nullopt;
    // With three steps, dropping the first on the last gives from 0 to offset 3, and the last on
    // the first from 2 to offset 0; a card dropped on itself gives two equal values.
    return Move{from, from < to ? to + 1 : to};
}

}  // namespace TimelineContent
