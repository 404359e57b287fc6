// Take files that lie: a project folder can come from anywhere (a sync, a download, a
// colleague), and every file in it is read as hostile.

#include "HostileTakes.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"
#include "Studio/CaptionTranscriber.h"
#include "Studio/ExportPipeline.h"
#include "Studio/SegmentPlayer.h"
#include "Studio/TakeFrame.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ExportFixtures::Film;
using StudioExporter::MediaFailure;

// How one use of a take ended: what the media layer said when it refused, and whether anything
// came out of the file at all.
struct Outcome {
    bool readSomething = false;
    std::optional<MediaError> error;
    QString description;  // what the user is shown
};

// Everything the studio does with a take file; `saysWhy` for those that pass the media layer's
// reason on.
struct Use {
    const char* name;
    bool saysWhy;
    std::function<Outcome(const Film& film, const QString& path)> run;
};

Outcome failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const MediaFailure& failure) {
        return {false, failure.error(), failure.localizedDescription()};
    } catch (const LocalizedError& failure) {
        return {false, std::nullopt, failure.localizedDescription()};
    } catch (const std::exception&) {
        return {false, std::nullopt, {}};
    }
    return {true, std::nullopt, {}};
}

Outcome exportOf(const Film& film) {
    const QString out = TestSupport::freshFolder(QStringLiteral("hostile-export-out"));
    StudioExporter::ExportMonitor monitor;
    return failureOf([&] {
        StudioExporter::exportFilm(film.project, film.store, out, QStringLiteral("film.mp4"), std::nullopt, {}, monitor);
    });
}

const Use kUses[] = {
    {"probe", true,
     [](const Film&, const QString& path) {
         MediaError error;
         const auto info = probeMedia(path, &error);
         return info ? Outcome{true, std::nullopt, {}} : Outcome{false, error, {}};
     }},
    {"thumbnail", false, [](const Film&, const QString& path) { return Outcome{takeFrame(path, 0.3, QSize(320, 160)).has_value(), {}, {}}; }},
    {"sound", true, [](const Film&, const QString& path) {
         return failureOf([&] { StudioExporter::readAudio(path, 0.0, std::nullopt); });
     }},
    {"playback", false, [](const Film&, const QString& path) { return Outcome{SegmentPlayer::wholeFile(path).has_value(), {}, {}}; }},
    {"captions", false, [](const Film&, const QString& path) {
         return failureOf([&] { CaptionTranscriber::prepareAudio(path); });
     }},
    {"export", true, [](const Film& film, const QString&) { return exportOf(film); }},
};

// A take that is a playlist or a concatenation script names another file; no use of the take
// may open that file, and each refuses the take as a kind of file the studio does not read.
TEST(HostileTake, aTakeThatNamesOtherFilesIsRefusedAndNothingElseIsOpened) {
    struct Redirect {
        const char* name;
        QByteArray (*text)(const QString& target);
        bool beside;  // the target lies in the takes folder (the script reader refuses other places)
    };
    const Redirect redirects[] = {{"playlist", &HostileTakes::playlist, false},
                                  {"concatenation script", &HostileTakes::concatScript, true}};
    for (const Redirect& redirect : redirects) {
        Film film(QStringLiteral("hostile-redirect"));
        const QString outside = redirect.beside ? film.path(QStringLiteral("takes/red.mov"))
                                                : TestSupport::freshFolder(QStringLiteral("elsewhere")) + "/red.mov";
        ASSERT_TRUE(HostileTakes::writeRedFilm(outside));
        const QString take = film.path(QStringLiteral("takes/take.mov"));
        ASSERT_TRUE(HostileTakes::writeText(take, redirect.text(redirect.beside ? QStringLiteral("red.mov") : outside)));
        film.addStep(ExportFixtures::take(QStringLiteral("takes/take.mov")));

        HostileTakes::OpenWatch watch(outside);
        ASSERT_TRUE(watch.isWatching());
        EXPECT_EQ(exportOf(film).description,
                  Localization::format(QStringLiteral("studio.take.error.format %@"), QStringLiteral("take.mov")));
        for (const Use& use : kUses) {
            const Outcome outcome = use.run(film, take);
            EXPECT_FALSE(watch.opened()) << redirect.name << ", " << use.name << ": the other file was opened";
            EXPECT_FALSE(outcome.readSomething) << redirect.name << ", " << use.name;
            if (!use.saysWhy) continue;
            EXPECT_TRUE(outcome.error) << redirect.name << ", " << use.name << ": no reason given";
            if (outcome.error) {
                EXPECT_TRUE(outcome.error->formatRefused())
                    << redirect.name << ", " << use.name << ": " << outcome.error->message.toStdString();
            }
        }
    }
}

}  // namespace

// Pictures beyond 8192 pixels on a side are refused for that take, before anything of their
// size is made; up to the limit they are read.
TEST(HostileTake, picturesLargerThanTheLimitAreRefusedForThatTake) {
    struct Case {
        int width;
        int height;
        bool refused;
    };
    const Case cases[] = {{8192, 32, false}, {32, 8193, true}, {16000, 16000, true}};
    for (const Case& c : cases) {
        Film film(QStringLiteral("hostile-size"));
        const QString take = film.path(QStringLiteral("takes/take.mov"));
        if (!HostileTakes::writeTakeClaimingPictureSize(take, c.width, c.height))
            GTEST_SKIP() << "the ffmpeg program is missing (tools/install-deps.sh installs it)";
        film.addStep(ExportFixtures::take(QStringLiteral("takes/take.mov")));
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        MediaError error;
        const auto info = probeMedia(take, &error);
        if (!c.refused) {
            ASSERT_TRUE(info) << size << ": " << error.message.toStdString();
            ASSERT_TRUE(info->firstVideo());
            EXPECT_EQ(info->firstVideo()->width, c.width);
            continue;
        }
        EXPECT_FALSE(info) << size;
        EXPECT_TRUE(error.pictureTooLarge()) << size << ": " << error.message.toStdString();
        for (const Use& use : kUses) {
            const Outcome outcome = use.run(film, take);
            EXPECT_FALSE(outcome.readSomething) << size << ", " << use.name;
            if (use.saysWhy && outcome.error) {
                EXPECT_TRUE(outcome.error->pictureTooLarge()) << size << ", " << use.name;
            }
        }
        EXPECT_EQ(exportOf(film).description,
                  Localization::format(QStringLiteral("studio.take.error.pictureSize %@ %lld"), QStringLiteral("take.mov"),
                                       MediaInput::kLargestPictureSide))
            << size;
    }
}

// Sound whose header claims two billion samples a second is refused as it is read, never
// resampled: building that resampler alone takes half a minute.
TEST(HostileTake, soundAtARateNoRecorderMakesIsRefused) {
    Film film(QStringLiteral("hostile-rate"));
    const QString take = film.path(QStringLiteral("takes/take.wav"));
    // A short WAV file of 16-bit samples whose rate field says 1,929,388,864.
    QByteArray wav = QByteArray::fromHex(
        "52494646c60c000057415645666d74201000000001000100401f00736c657600020010004c4953541a000000494e464f49534654"
        "0e0000004c61766635392e32372e3130300064617461800c0000");
    wav.append(QByteArray(0xc80, '\x0f'));
    ASSERT_TRUE(HostileTakes::writeText(take, wav));

    MediaError error;
    auto reader = MediaSampleReader::open(take, 48000, 1, &error);
    ASSERT_TRUE(reader) << error.message.toStdString();
    std::vector<float> sound;
    EXPECT_FALSE(reader->read(sound, &error));
    EXPECT_FALSE(error.isEnd());
    EXPECT_TRUE(sound.empty());
}

// The length a take's container claims sizes nothing: it says ten hours, while its pictures
// and sound last one second, and the take is read, played and exported as the second it is.
TEST(HostileTake, aContainerClaimingHoursIsAsLongAsItsPicturesAndSound) {
    Film film(QStringLiteral("hostile-length"));
    const QString take = film.path(QStringLiteral("takes/take.mov"));
    ASSERT_TRUE(ExportFixtures::writeTake(take, 1.0, MediaFixtures::tone(1.0)));
    ASSERT_TRUE(HostileTakes::claimContainerLength(take, 36000.0));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/take.mov")));

    const auto info = probeMedia(take);
    ASSERT_TRUE(info);
    ASSERT_NEAR(info->durationSeconds, 1.0, 0.05);
    const std::vector<float> sound = StudioExporter::readAudio(take, 0.0, std::nullopt);
    EXPECT_NEAR(double(sound.size()), 48000.0, 2400.0);
    EXPECT_LE(sound.capacity(), 2 * sound.size()) << "room for more than was read";
    const auto segments = StudioExporter::segments(film.project, film.store);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_NEAR(segments[0].end, 1.0, 0.05);
    const auto preview = SegmentPlayer::wholeFile(take);
    ASSERT_TRUE(preview);
    EXPECT_NEAR(preview->durationSeconds, 1.0, 0.05);

    const QString out = TestSupport::freshFolder(QStringLiteral("hostile-length-out"));
    StudioExporter::ExportMonitor monitor;
    const StudioExporter::Result result = StudioExporter::exportFilm(film.project, film.store, out,
                                                                     QStringLiteral("film.mp4"), std::nullopt, {}, monitor);
    EXPECT_NEAR(result.duration, 1.0, 0.05);
}

// A take that truly lasts longer than the studio uses (a picture held for three hours) is
// refused for that take before any of its length is made, in the film and in its captions.
TEST(HostileTake, aTakeLongerThanTheStudioUsesIsRefusedBeforeAnythingIsMade) {
    Film film(QStringLiteral("hostile-held"));
    const QString take = film.path(QStringLiteral("takes/take.mov"));
    ASSERT_TRUE(HostileTakes::writeHeldPictureTake(take, 3 * 3600.0));
    film.addStep(ExportFixtures::take(QStringLiteral("takes/take.mov")));
    const QString expected = Localization::format(QStringLiteral("studio.take.error.length %@ %lld"),
                                                  QStringLiteral("take.mov"),
                                                  qint64(StudioExporter::kLongestFilmSeconds / 3600));
    try {
        StudioExporter::segments(film.project, film.store);
        FAIL() << "the take was used";
    } catch (const StudioExporter::ExportError& error) {
        EXPECT_EQ(error.localizedDescription(), expected);
    }
    EXPECT_EQ(exportOf(film).description, expected);
}
