/*
 * Checks how a take's picture becomes a film frame: the crop, its scale, an even output size, a
 * whole frame rate and the place of each segment on the film's timeline. The geometry tests work
 * from VideoGeometry values alone, while the video stage test writes small movie files and reads
 * their pictures back. Two pixel spaces run through the file. renderSettings reports its crop on
 * the upright picture, after the take's rotation, and pictureGeometry reports it in the pixels as
 * stored.
 */
#include "ExportFixtures.h"
#include "FilmFixtures.h"

#include "Studio/ExportVideo.h"
#include "Studio/RenderSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using StudioExporter::VideoGeometry;

// The take's size is as stored, before its rotation, while the crop is on the upright picture and
// before scaling. A 1920 × 1080 take turned by 90 degrees is therefore cropped as 1080 × 1920.
struct RenderCase {
    const char* name;
    VideoGeometry take;
    Framing::Aspect aspect;
    bool limitTo1080;
    double centerY;
    QRectF crop;
    double scale;
    QSize renderSize;
};

TEST(RenderSettings, cropScaleAndEvenRenderSize) {
    // The limit applies to the crop's short side: 2160 is scaled by 1080 / 2160 = 0.5, while 1080
    // or less keeps scale 1. Odd sizes are made even only in the render size: 1079 × 9 / 16 =
    // 606.94 gives a crop 607 wide, rendered as 608 × 1080 with the scale still 1.
    const RenderCase cases[] = {
        {"landscape take, vertical film", {{1920, 1080}, 0, 30}, Framing::Aspect::vertical, true, 0.5,
         {656, 0, 608, 1080}, 1.0, {608, 1080}},
        {"4K landscape, limited", {{3840, 2160}, 0, 30}, Framing::Aspect::landscape, true, 0.5,
         {0, 0, 3840, 2160}, 0.5, {1920, 1080}},
        {"4K landscape, unlimited", {{3840, 2160}, 0, 30}, Framing::Aspect::landscape, false, 0.5,
         {0, 0, 3840, 2160}, 1.0, {3840, 2160}},
        {"short side exactly 1080 stays", {{1920, 1080}, 0, 30}, Framing::Aspect::landscape, true, 0.5,
         {0, 0, 1920, 1080}, 1.0, {1920, 1080}},
        {"odd crop width becomes even", {{1078, 1079}, 0, 30}, Framing::Aspect::vertical, true, 0.5,
         {236, 0, 607, 1079}, 1.0, {608, 1080}},
        {"portrait recording, vertical film", {{1920, 1080}, 90, 30}, Framing::Aspect::vertical, true, 0.5,
         {0, 0, 1080, 1920}, 1.0, {1080, 1920}},
        {"portrait recording, landscape film", {{1920, 1080}, 270, 30}, Framing::Aspect::landscape, true, 0.25,
         {0, 176, 1080, 608}, 1.0, {1080, 608}},
        {"square of a 4K take", {{3840, 2160}, 0, 30}, Framing::Aspect::square, true, 0.5,
         {840, 0, 2160, 2160}, 0.5, {1080, 1080}},
    };
    for (const RenderCase& c : cases) {
        RecordingProject project = RecordingProject::make(QStringLiteral("Film"), QDateTime::currentDateTimeUtc());
        project.framing.aspect = Framing::Aspect::portrait;  // overridden by the export's aspect
        project.framing.centerY = c.centerY;
        project.exportSettings.limitTo1080 = c.limitTo1080;
        const auto render = StudioExporter::renderSettings(project, c.aspect, c.take);
        EXPECT_EQ(render.crop, c.crop) << c.name;
        EXPECT_DOUBLE_EQ(render.scale, c.scale) << c.name;
        EXPECT_EQ(render.renderSize, c.renderSize) << c.name;
    }

    // Without an aspect of its own the export takes the project's.
    RecordingProject project = RecordingProject::make(QStringLiteral("Film"), QDateTime::currentDateTimeUtc());
    // Same take and shape as the first row of the table, so the fallback must lead to the same 608
    // × 1080.
    project.framing.aspect = Framing::Aspect::vertical;
    EXPECT_EQ(StudioExporter::effectiveAspect(project, std::nullopt), Framing::Aspect::vertical);
    EXPECT_EQ(StudioExporter::renderSettings(project, std::nullopt, {{1920, 1080}, 0, 30}).renderSize, QSize(608, 1080));
}

TEST(RenderSettings, frameRateRoundsToWholeFramesOfAtLeastOne) {
    struct Case {
        double nominal;
        int framesPerSecond;
    };
    // A usable rate is rounded to the nearest whole number and then raised to at least 1: 0.4
    // rounds to 0 and becomes 1. Zero, negative and non-finite rates count as unknown and give 30.
    const Case cases[] = {{29.97, 30}, {59.94, 60}, {23.976, 24}, {25.0, 25}, {0.4, 1},
                          {0.5, 1},    {0.0, 30},   {-5.0, 30},   {NAN, 30},   {INFINITY, 30}};
    for (const Case& c : cases) EXPECT_EQ(StudioExporter::framesPerSecond(c.nominal), c.framesPerSecond) << c.nominal;
}

// Each take is cut by its own upright picture; the cut is found in its stored pixels.
TEST(RenderSettings, pictureGeometryFramesEachTakeInItsStoredPixels) {
    Framing framing;
    framing.aspect = Framing::Aspect::landscape;
    framing.centerY = 0.25;
    // The upright crop is turned back into stored pixels. At 90 degrees the upright y becomes the
    // stored x, 176, and width and height swap. At 180 and 270 degrees the offset is measured from
    // the far edge: 1920 − 176 − 608 = 1136.
    struct Case {
        VideoGeometry take;
        QRect stored;
    };
    // On the upright 1080 × 1920 picture the crop is (0, 176, 1080, 608).
    const Case cases[] = {
        {{{1080, 1920}, 0, 30}, {0, 176, 1080, 608}},
        {{{1920, 1080}, 90, 30}, {176, 0, 608, 1080}},
        {{{1080, 1920}, 180, 30}, {0, 1136, 1080, 608}},
        {{{1920, 1080}, 270, 30}, {1136, 0, 608, 1080}},
    };
    for (const Case& c : cases) {
        const auto geometry = StudioExporter::pictureGeometry(framing, c.take, QSize(1080, 608));
        EXPECT_EQ(geometry.crop, c.stored) << c.take.rotationDegrees;
        // The rotation is passed on unchanged, since the crop is in stored pixels and the picture
        // still has to be turned. The size is that of the film frame, already upright.
        EXPECT_EQ(geometry.rotationDegrees, c.take.rotationDegrees);
        EXPECT_EQ(geometry.size, QSize(1080, 608));
    }
}

TEST(ExportVideo, stagePlacesSegmentsOnTheFilmAndReadsEachTakesPicture) {
    ExportFixtures::Film film(QStringLiteral("video-stage"));
    const QString wide = film.path(QStringLiteral("takes/wide.mov"));
    const QString turned = film.path(QStringLiteral("takes/turned.mov"));
    const QString mute = film.path(QStringLiteral("takes/sound.mov"));
    ASSERT_TRUE(FilmFixtures::writeTake(wide, QStringLiteral("color=c=red:s=160x90:r=30:d=1.5"), std::nullopt));
    ASSERT_TRUE(FilmFixtures::writeTake(turned, QStringLiteral("color=c=red:s=96x64:r=25:d=1"), std::nullopt, 90, 25));
    // This file has sound but no pictures, for the refusal below.
    ASSERT_TRUE(ExportFixtures::writeTake(mute, 1.0, MediaFixtures::tone(1.0), false));

    // 0.2504 s is 150.24 steps of 1/600 s; 1.2 - 0.2504 is 569.76.
    const std::vector<StudioExporter::Segment> segments{{wide, 0.2504, 1.2}, {turned, 0.0, 0.9}};
    const StudioExporter::VideoStage stage = StudioExporter::videoStage(segments);
    ASSERT_EQ(stage.placements.size(), 2u);
    // The fields are the start within the take, the start on the film and the length, in steps of
    // 1/600 s. The second segment begins at 570, exactly where the first ends, so rounding leaves
    // no gap or overlap.
    EXPECT_EQ(stage.placements[0], (StudioExporter::VideoStage::Placement{150, 0, 570}));
    EXPECT_EQ(stage.placements[1], (StudioExporter::VideoStage::Placement{0, 570, 540}));
    // Durations come from the rounded steps, 570 / 600 = 0.95, and not from the requested 0.9496,
    // so they agree with the placements.
    EXPECT_EQ(stage.durations, (std::vector<double>{0.95, 0.9}));
    EXPECT_EQ(stage.filmLength, 1110);
    ASSERT_EQ(stage.geometry.size(), 2u);
    EXPECT_EQ(stage.geometry[0].naturalSize, QSize(160, 90));
    EXPECT_EQ(stage.geometry[0].rotationDegrees, 0);
    EXPECT_NEAR(stage.geometry[0].frameRate, 30.0, 0.01);
    // The size stays as stored even though the take is turned by 90 degrees. Swapping the sides is
    // left to the code that uses the rotation.
    EXPECT_EQ(stage.geometry[1].naturalSize, QSize(96, 64));
    EXPECT_EQ(stage.geometry[1].rotationDegrees, 90);
    EXPECT_NEAR(stage.geometry[1].frameRate, 25.0, 0.01);

    // One take without pictures fails the whole stage, even after a good one, instead of being
    // skipped. The catch is written out because the error's value is compared, which EXPECT_THROW
    // cannot do.
    try {
        StudioExporter::videoStage({{wide, 0.0, 1.0}, {mute, 0.0, 1.0}});
        ADD_FAILURE() << "a take without pictures was taken";
    } catch (const StudioExporter::ExportError& error) {
        EXPECT_EQ(error, StudioExporter::ExportError::noVideo());
    }
    // Nothing was written at this path, so this covers a take that cannot be opened, as opposed to
    // one that opens but has no pictures.
    EXPECT_THROW(StudioExporter::videoStage({{film.path(QStringLiteral("takes/none.mov")), 0.0, 1.0}}),
                 StudioExporter::MediaFailure);
}

}  // namespace
