/*
 * Builds the WebVTT and SRT documents as text. Both use timing() and cueText() for their cues and
 * differ in the header, the cue numbers and the sign before the milliseconds.
 */
#include "CaptionFiles.h"

#include "Scripts/TextDirection.h"

#include <cmath>

namespace {

// Far beyond any film, yet small enough that the millisecond count fits in 64 bits.
constexpr double kLongestSeconds = 1e12;

QString cueText(const Caption& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.lines.size(); ++i) {
        const QString& line = caption.lines[i];
        // Line feeds go between lines only, since a blank line ends a cue in both formats.
        if (i > 0) text += QLatin1Char('\n');
        if (TextDirection::detectDirection(TextDirection::stripBidiIsolates(line), TextDirection::rtl) == TextDirection::rtl)
            text += QChar(0x200F);
        text += line;
    }
    return text;
}

QString timing(const Caption& caption, const QString& separator) {
    return subtitleTimestamp(caption.start, separator) + QStringLiteral(" --> ") + subtitleTimestamp(caption.end, separator)
         + QLatin1Char('\n');
}

}  // namespace

QString subtitleTimestamp(double seconds, const QString& separator) {
    // `!(seconds > 0)` also catches not-a-number.
    const double clamped = !(seconds > 0) ? 0.0 : std::min(seconds, kLongestSeconds);
    // Rounding the whole time before splitting it lets the carry through: 59.9996 s becomes 60000
    // ms and prints as 00:01:00, not as 60 seconds.
    const long long ms = std::llround(clamped * 1000.0);  // halves away from zero
    // 3725.5 s is 3725500 ms, which gives 01:02:05 and 500.
    return QString::asprintf("%02lld:%02lld:%02lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60) + separator
         + QString::asprintf("%03lld", ms % 1000);
}

QString webVTT(const QList<Caption>& captions) {
    const QString separator = QStringLiteral(".");
    QString document = QStringLiteral("WEBVTT\n\n");
    for (qsizetype i = 0; i < captions.size(); ++i) {
        // A cue's text ends without a line feed, so two are needed for the blank line.
        if (i > 0) document += QStringLiteral("\n\n");
        document += timing(captions[i], separator) + cueText(captions[i]);
    }
    return document + QLatin1Char('\n');
}

QString srt(const QList<Caption>& captions) {
    const QString separator = QStringLiteral(",");
    QString document;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (i > 0) document += QStringLiteral("\n\n");
        document += QString::number(i + 1) + QLatin1Char('\n') + timing(captions[i], separator) + cueText(captions[i]);
    }
    // Without captions the document is this line feed alone.
    return document + QLatin1Char('\n');
}
