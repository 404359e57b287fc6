/*
 * Checks the rules that pick a camera and its format, drive the level meter and recognize phone
 * cameras. They are plain functions of their arguments, so the tests need no device and run as
 * tables of cases. The two choosing functions return an index into the list they are given, or
 * nothing if no entry will do.
 */
#include "Studio/StudioCaptureRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace StudioCaptureRules;

// The tests differ only in size, so the frame rate is the same for every format and cannot tip a
// choice.
MediaCameraFormat format(int width, int height) { return MediaCameraFormat{width, height, 30.0, {}, {}}; }

TEST(StudioCaptureRules, formatIsTheLargestUpTo3840Wide) {
    struct Case {
        const char* what;
        std::vector<MediaCameraFormat> formats;
        std::optional<std::size_t> expected;
    };
    // Only the width is limited, so 2160 x 3840 passes although its height is far greater than the
    // other sides. Equal areas go to the earlier entry, and a smaller format placed before them
    // shows that this is not simply the first in the list.
    const Case cases[] = {
        {"4096 is too wide", {format(4096, 2160), format(3840, 2160)}, 1},
        {"largest area wins", {format(640, 480), format(1920, 1080), format(1280, 720)}, 1},
        {"equal areas: the earlier", {format(1920, 1080), format(1080, 1920)}, 0},
        {"equal areas, the earlier after a smaller one", {format(640, 480), format(1280, 720), format(720, 1280)}, 1},
        {"a portrait 2160 x 3840 fits", {format(1280, 720), format(2160, 3840)}, 1},
        {"3841 is one too many", {format(3841, 2160), format(640, 480)}, 1},
        {"nothing fits", {format(4096, 2160)}, std::nullopt},
        {"no formats", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseFormat(c.formats), c.expected) << c.what;
}

TEST(StudioCaptureRules, cameraIsTheRequestedOneElseTheDefaultElseTheFirst) {
    const std::vector<MediaCamera> cameras = {MediaCamera{QStringLiteral("a"), {}, {}, {}},
                                              MediaCamera{QStringLiteral("b"), {}, {}, {}},
                                              MediaCamera{QStringLiteral("c"), {}, {}, {}}};
    struct Case {
        const char* what;
        std::optional<QString> requested;
        std::optional<QString> fallback;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"requested", QStringLiteral("c"), QStringLiteral("b"), 2},
        {"stored camera gone: the default", QStringLiteral("gone"), QStringLiteral("b"), 1},
        {"nothing requested: the default", std::nullopt, QStringLiteral("b"), 1},
        {"stored camera and default gone: the first", QStringLiteral("gone"), QStringLiteral("also gone"), 0},
        {"no default: the first", std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseCamera(cameras, c.requested, c.fallback), c.expected) << c.what;
    // With no cameras there is no first one to fall back on, so the result is empty even though an
    // id was requested.
    EXPECT_EQ(chooseCamera({}, QStringLiteral("a"), QStringLiteral("a")), std::nullopt);
}

TEST(StudioCaptureRules, meterTargetSpansMinus55ToMinus10Decibels) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> powerDb;
        double expected;
    };
    // The scale is linear over 45 dB and held between 0 and 1: −32.5 gives (−32.5 + 55) / 45 =
    // 0.5. A missing or NaN level counts as silence. NaN needs a case of its own, since every
    // ordering comparison with it is false.
    const Case cases[] = {
        {-55.0, 0.0}, {-80.0, 0.0}, {-inf, 0.0}, {-10.0, 1.0}, {0.0, 1.0}, {inf, 1.0},
        {-32.5, 0.5}, {-21.0, 34.0 / 45.0}, {std::nullopt, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(meterTarget(c.powerDb), c.expected) << (c.powerDb ? *c.powerDb : -1000.0);
}

TEST(StudioCaptureRules, meterRisesFastAndFallsSlowly) {
    struct Case {
        double from, target;
        double expected[2];
    };
    // Rising covers half of the remaining distance per step, so 0 goes to 0.5 and then 0.75.
    // Falling covers 15 percent of it: 1 goes to 0.85, then 0.85 · 0.85 = 0.7225. At the target
    // the level stays put.
    const Case cases[] = {{0.0, 1.0, {0.5, 0.75}}, {1.0, 0.0, {0.85, 0.7225}}, {0.4, 0.4, {0.4, 0.4}}};
    for (const Case& c : cases) {
        double level = c.from;
        for (double expected : c.expected) {
            // Each result is fed back in, so the second value also checks that the step starts
            // from the current level.
            level = meterStep(level, c.target);
            EXPECT_DOUBLE_EQ(level, expected) << c.from << " towards " << c.target;
        }
    }
}

TEST(StudioCaptureRules, phoneCamerasAreKnownByTheirNames) {
    struct Case {
        const char* name;
        bool phone;
    };
    // "Microphone" and "Headphones" contain the letters "phone" but must not match, while "Pixel
    // phone" and "iPhone Camera" must. A plain search for those letters would therefore be wrong.
    const Case cases[] = {
        {"DroidCam", true},        {"Droidcam Source 3", true}, {"Iriun Webcam", true},
        {"Android Webcam", true},  {"iPhone Camera", true},     {"Pixel phone", true},
        {"Integrated Camera: Integrated C", false},             {"HD Pro Webcam C920", false},
        {"Microphone array", false}, {"Headphones cam", false},  {"Telephoto Lens", false},
    };
    for (const Case& c : cases) {
        MediaCamera camera;
        // Only the name is filled in, so the answer cannot depend on the id or the formats.
        camera.name = QString::fromUtf8(c.name);
        EXPECT_EQ(isPhoneCamera(camera), c.phone) << c.name;
    }
}

}  // namespace
