// The animated-picture layer on FFmpeg: an animated PNG written by the layer is played back
// frame by frame on a fake clock, with its transparency, its delays and its loop.

#include "Platform/AnimatedImage.h"
#include "Platform/Media/MediaAnimation.h"

#include "FakeClock.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Four frames of 8 × 6 pixels, each one colour, the third half transparent.
std::vector<QImage> fixtureFrames() {
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255, 128), QColor(255, 255, 0)};
    std::vector<QImage> frames;
    for (const QColor& colour : colours) {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(colour);
        frames.push_back(image);
    }
    return frames;
}

struct Delivered {
    int index;
    double time;
    QRgb pixel;
};

QString writeFixture() {
    const QString path = TestSupport::freshFolder(QStringLiteral("animated")) + QStringLiteral("/four.png");
    MediaError error;
    EXPECT_TRUE(writeAnimatedPng(path, fixtureFrames(), 1, 10, &error)) << error.message.toStdString();
    return path;
}

TEST(AnimatedImage, playsFromTheStartFrameAtTheFileDelaysAndLoops) {
    const QString path = writeFixture();
    auto clock = std::make_shared<FakeClock>(0.0);
    const auto images = makeSystemAnimatedImage(clock);

    EXPECT_EQ(images->firstFrame(path).pixel(3, 3), qRgb(255, 0, 0));

    std::vector<Delivered> delivered;
    auto playback = images->play(path, 1, [&](int index, const QImage& frame, bool& stop) {
        delivered.push_back({index, clock->now(), frame.pixel(3, 3)});
        stop = delivered.size() == 5;
    });
    EXPECT_TRUE(delivered.empty());  // on the next turn, not inside play()
    clock->advance(2);
    // Frames 1, 2, 3, then the loop: 0, 1; a tenth of a second apart; then it stopped.
    const int indexes[] = {1, 2, 3, 0, 1};
    ASSERT_EQ(delivered.size(), 5u);
    for (size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].index, indexes[i]) << i;
        EXPECT_NEAR(delivered[i].time, 0.1 * double(i), 1e-9) << i;
    }
    EXPECT_EQ(delivered[0].pixel, qRgb(0, 255, 0));
    // The half-transparent blue keeps its alpha (premultiplied).
    EXPECT_NEAR(qAlpha(delivered[1].pixel), 128, 1);
    EXPECT_NEAR(qBlue(delivered[1].pixel), 128, 2);
    EXPECT_EQ(delivered[3].pixel, qRgb(255, 0, 0));
}

TEST(AnimatedImage, destroyingThePlaybackEndsIt) {
    const QString path = writeFixture();
    auto clock = std::make_shared<FakeClock>(0.0);
    const auto images = makeSystemAnimatedImage(clock);
    int frames = 0;
    auto playback = images->play(path, 0, [&](int, const QImage&, bool&) { ++frames; });
    clock->advance(0.15);
    EXPECT_EQ(frames, 2);
    playback.reset();
    clock->advance(2);
    EXPECT_EQ(frames, 2);
}

TEST(AnimatedImage, unreadableFilesAndMissingFramesDeliverNothing) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("animatedBad"));
    QFile junk(folder + QStringLiteral("/junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    const QString fixture = writeFixture();
    struct Case {
        const char* name;
        QString path;
        int start;
    };
    const Case cases[] = {
        {"missing file", folder + QStringLiteral("/none.png"), 0},
        {"not a picture", junk.fileName(), 0},
        {"start beyond the last frame", fixture, 4},
    };
    auto clock = std::make_shared<FakeClock>(0.0);
    const auto images = makeSystemAnimatedImage(clock);
    for (const Case& c : cases) {
        int frames = 0;
        auto playback = images->play(c.path, c.start, [&](int, const QImage&, bool&) { ++frames; });
        clock->advance(1);
        EXPECT_EQ(frames, 0) << c.name;
    }
    EXPECT_TRUE(images->firstFrame(folder + QStringLiteral("/none.png")).isNull());
    EXPECT_TRUE(images->firstFrame(junk.fileName()).isNull());
}

TEST(AnimatedImage, writingRefusesFramesOfDifferentSizesAndLeavesNoFile) {
    const QString path = TestSupport::freshFolder(QStringLiteral("animatedSizes")) + QStringLiteral("/mixed.png");
    std::vector<QImage> frames = fixtureFrames();
    frames.push_back(QImage(9, 6, QImage::Format_ARGB32));
    MediaError error;
    EXPECT_FALSE(writeAnimatedPng(path, frames, 1, 10, &error));
    EXPECT_FALSE(error.isNone());
    EXPECT_FALSE(QFile::exists(path));
}

// The opening's own animation: decoded from the application's resources, long enough to reach
// frame 83.
TEST(AnimatedImage, theBundledOpeningAnimationReachesFrameEightyThree) {
    auto clock = std::make_shared<FakeClock>(0.0);
    const auto images = makeSystemAnimatedImage(clock);
    const QString resource = QStringLiteral(":/Images/cadenzo-glance-loop.png");
    const QImage first = images->firstFrame(resource);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.width(), first.height());
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);  // transparent around the tile
    int last = -1;
    double at = 0;
    auto playback = images->play(resource, 15, [&](int index, const QImage&, bool& stop) {
        last = index;
        at = clock->now();
        stop = index >= 83;
    });
    clock->advance(5);
    EXPECT_EQ(last, 83);
    EXPECT_LT(at, 2.2);  // the frames end before the opening's latest hand-over
}

}  // namespace
