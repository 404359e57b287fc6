/*
 * Creates takes, sets the part of them that is used and compares them. make() and setTrim() let
 * only finite numbers through, which also matters to the comparison, as NaN never equals itself.
 */
#include "Take.h"

#include "Scripts/UnicodeText.h"

#include <algorithm>
#include <cmath>

Take Take::make(QString file, double duration, QDateTime createdAt, QStringList subclips) {
    Take take;
    take.id = QUuid::createUuid();
    take.file = std::move(file);
    take.duration = std::isfinite(duration) ? duration : 0.0;
    take.createdAt = std::move(createdAt);
    take.subclips = std::move(subclips);
    return take;
}

void Take::setTrim(double start, std::optional<double> end) {
    // For example, a start of -2 with an infinite end is stored as 0 and none.
    trimIn = std::isfinite(start) && start >= 0 ? start : 0.0;
    trimOut = end && std::isfinite(*end) ? end : std::nullopt;
}

bool operator==(const Take& a, const Take& b) {
    const auto sameText = [](const QString& x, const QString& y) { return UnicodeText::equal(x, y); };
    // Given both ends of both lists, std::equal also treats lists of different lengths as unequal.
    return a.id == b.id && sameText(a.file, b.file) && a.duration == b.duration && a.createdAt == b.createdAt
        && a.isStarred == b.isStarred && a.trimIn == b.trimIn && a.trimOut == b.trimOut
        && std::equal(a.subclips.begin(), a.subclips.end(), b.subclips.begin(), b.subclips.end(), sameText);
}
