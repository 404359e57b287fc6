/*
 * Works out the two secondary texts of a library row: the line of a script that matches the
 * search, and its age in words. Neither function keeps state; the age depends on the two dates
 * passed in, the local time zone and the interface language.
 */
#include "LibraryRowText.h"

#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"

#include <QRegularExpression>

std::optional<QString> LibraryRowText::snippet(const QString& body, const QString& query) {
    const QStringList terms = LibraryModel::searchTerms(query);
    if (terms.isEmpty()) return std::nullopt;
    const QString& first = terms.first();
    for (const QString& line : body.split(u'\n')) {
        // Only the comparison uses the folded text; the returned line keeps its own letters and
        // points.
        if (LibraryModel::fold(LibraryModel::stripHebrewPoints(line)).contains(first)) return line.trimmed();
    }
    return std::nullopt;
}

QString LibraryRowText::relativeDate(const QDateTime& updated, const QDateTime& now) {
    const qint64 seconds = updated.secsTo(now);
    QString text;
    // One of a unit has a phrase of its own ("a week ago"); more take the count.
    const auto unit = [&](const char* name, qint64 count) {
        const QString key = QStringLiteral("date.ago.%1").arg(QLatin1String(name));
        if (count == 1) return Localization::text(key + QStringLiteral(".one"));
        return Localization::format(key + QStringLiteral(" %lld"), count);
    };
    // Counts midnights passed in local time, not spans of 24 hours: from 23:00 to 01:00 is 2 hours
    // but 1 day, so it reads as yesterday, while 23:50 to 00:10 still reads as 20 minutes.
    const qint64 days = updated.toLocalTime().date().daysTo(now.toLocalTime().date());
    // Also a date ahead of now, which a computer whose clock runs ahead wrote.
    if (seconds < 60) text = Localization::text(QStringLiteral("date.now"));
    else if (seconds < 3600) text = unit("minutes", seconds / 60);
    else if (seconds < 86400 && days == 0) text = unit("hours", seconds / 3600);
    else if (days == 1) text = Localization::text(QStringLiteral("date.yesterday"));
    else if (days < 7) text = unit("days", std::max<qint64>(1, days));
    else if (days < 31) text = unit("weeks", days / 7);
    else if (days < 365) text = unit("months", days / 30);
    else text = unit("years", days / 365);
    static const QRegularExpression kCount(QStringLiteral("\\s*\\(\\d+\\)"));
    return text.remove(kCount);
}
