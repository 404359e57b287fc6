/*
 * Works out display values from captions without keeping any state.
 */
#include "CaptionEditorContent.h"

#include "Scripts/TextDirection.h"
#include "Studio/CaptionFiles.h"

#include <QStringList>

namespace CaptionEditorContent {

std::optional<QUuid> currentCaptionID(const QList<Caption>& captions, double now) {
    // The end is exclusive: with captions at 1-2 s and 2-3 s, the time 2.0 belongs to the second.
    for (const Caption& caption : captions)
        if (caption.start <= now && caption.end > now) return caption.id;
    return std::nullopt;
}

int reviewCount(const QList<Caption>& captions) {
    return int(std::count_if(captions.begin(), captions.end(), [](const Caption& c) { return c.needsReview; }));
}

// Cuts the hours and their colon, three characters: 00:01:15.500 becomes 01:15.500.
QString timeLabel(double seconds) { return subtitleTimestamp(seconds, QStringLiteral(".")).mid(3); }

QString editDraft(const Caption& caption) {
    QStringList lines;
    for (const QString& line : caption.lines) lines << TextDirection::stripBidiIsolates(line);
    return lines.join(QLatin1Char(' '));
}

}  // namespace CaptionEditorContent
