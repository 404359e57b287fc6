// Writes the opening's animated icon: cadenzo-glance <output.png>
// The application keeps the result as Resources/Images/cadenzo-glance-loop.png.
#include "GlanceArtwork.h"

#include "Platform/Media/MediaAnimation.h"

#include <QGuiApplication>
#include <QTextStream>

#include <vector>

// Renders the whole loop into memory first, because writeAnimatedPng takes all the frames in one
// call, and returns 1 if that call fails.
int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: cadenzo-glance <output.png>\n";
        return 2;
    }
    std::vector<QImage> frames;
    // Each frame takes 256 × 256 × 4 bytes, so the 96 frames hold 24 MiB together.
    for (int i = 0; i < GlanceArtwork::kFrameCount; ++i) frames.push_back(GlanceArtwork::frame(i));
    MediaError error;
    if (!writeAnimatedPng(QString::fromLocal8Bit(argv[1]), frames, 1, GlanceArtwork::kFramesPerSecond, &error)) {
        err << "cadenzo-glance: " << error.message << "\n";
        return 1;
    }
    return 0;
}
