#pragma once

#include "MediaFixtures.h"

#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaWriter.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// Takes whose pictures show where they were cut and turned, and the pictures of an exported
// film read back, for the export's tests.
namespace FilmFixtures {

// A lavfi graph of `seconds` of pictures at 30 per second in two colours: the first on the
// left (or top) half of a width × height picture, the second on the other half.
inline QString halves(int width, int height, const char* first, const char* second, bool sideBySide, double seconds) {
    const int partWidth = sideBySide ? width / 2 : width;
    const int partHeight = sideBySide ? height : height / 2;
    const QString part = QStringLiteral("color=c=%1:s=%2x%3:r=30:d=%4[%5]");
    return part.arg(QLatin1String(first)).arg(partWidth).arg(partHeight).arg(seconds).arg(QStringLiteral("a")) +
           QLatin1Char(';') +
           part.arg(QLatin1String(second)).arg(partWidth).arg(partHeight).arg(seconds).arg(QStringLiteral("b")) +
           (sideBySide ? QStringLiteral(";[a][b]hstack") : QStringLiteral(";[a][b]vstack"));
}

// A take of the graph's pictures at `framesPerSecond` (stored as they come, shown turned by
// `rotationDegrees`) and the sound given, or none.
inline bool writeTake(const QString& path, const QString& graph, const std::optional<std::vector<float>>& sound,
                      int rotationDegrees = 0, int framesPerSecond = 30) {
    const std::vector<MediaFrame> pictures = MediaFixtures::frames(graph);
    if (pictures.empty()) return false;
    MediaVideoSettings video;
    video.width = pictures.front().width();
    video.height = pictures.front().height();
    video.preset = QStringLiteral("ultrafast");
    video.rotationDegrees = rotationDegrees;
    video.frameRateNumerator = framesPerSecond;
    auto writer = MediaWriter::create(path, video, sound ? std::optional(MediaAudioSettings{}) : std::nullopt);
    if (!writer) return false;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (!writer->writeVideo(pictures[i], std::int64_t(i))) return false;
    if (sound && !writer->writeAudio(sound->data(), int(sound->size()), 0)) return false;
    return writer->finish();
}

// Every picture of a file, in order, as RGB images.
inline std::vector<QImage> pictures(const QString& path) {
    std::vector<QImage> result;
    MediaInput::Options options;
    options.audio = false;
    auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, options);
    if (!input) return result;
    MediaImageScaler scaler;
    for (;;) {
        const MediaFrame frame = input->read();
        if (frame.isNull()) break;
        if (frame.kind() == MediaFrame::Kind::video) result.push_back(scaler.toImage(frame));
    }
    return result;
}

// The colour names of the fixtures, told apart with room for the encoder's losses.
using ColourTest = bool (*)(QColor);
inline bool isRed(QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }
inline bool isGreen(QColor c) { return c.green() > 180 && c.red() < 80 && c.blue() < 80; }
inline bool isBlue(QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; }
inline bool isWhite(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
inline bool isMagenta(QColor c) { return c.red() > 150 && c.green() < 110 && c.blue() > 90 && c.red() > c.blue(); }

// How many pixels of `area` pass `test`, and the mean x of those that do (-1 for none).
struct Count {
    int pixels = 0;
    double meanX = -1.0;
};
template <typename Test>
Count count(const QImage& image, QRect area, Test test) {
    Count result;
    double sumX = 0.0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixelColor(x, y))) {
                ++result.pixels;
                sumX += x;
            }
    if (result.pixels > 0) result.meanX = sumX / result.pixels;
    return result;
}

}  // namespace FilmFixtures
