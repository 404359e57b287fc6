// Take files that lie: a project folder can come from anywhere (a sync, a download, a
// colleague), and every file in it is read as hostile.

#include "HostileTakes.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"
#include "Studio/CaptionTranscriber.h"
#include "Studio/ExportPipeline.h"
#include "Studio/FilmDecoder.h"
#include "Studio/SegmentPlayer.h"
#include "Studio/TakeFrame.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using ExportFixtures::Film;
using MediaFixtures::kPatienceMs;
using StudioExporter::MediaFailure;

// How one use of a take ended: what the media layer said when it refused, and whether anything
// came out of the file at all.
struct Outcome {
    bool readSomething = false;
    std::optional<MediaError> error;
    QString description;  // what the user is shown
};

// Everything the studio does with a take file; `saysWhy` for those that pass the media layer's
// reason on, `shown` for those whose refusal reaches the user as a text (the captions' in the
// log, the export's in its sheet).
struct Use {
    const char* name;
    bool saysWhy;
    bool shown;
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
    {"probe", true, false,
     [](const Film&, const QString& path) {
         MediaError error;
         const auto info = probeMedia(path, &error);
         return info ? Outcome{true, std::nullopt, {}} : Outcome{false, error, {}};
     }},
    {"thumbnail", false, false,
     [](const Film&, const QString& path) { return Outcome{takeFrame(path, 0.3, QSize(320, 160)).has_value(), {}, {}}; }},
    {"sound", true, false, [](const Film&, const QString& path) {
         return failureOf([&] { StudioExporter::readAudio(path, 0.0, std::nullopt); });
     }},
    {"playback", false, false,
     [](const Film&, const QString& path) { return Outcome{SegmentPlayer::wholeFile(path).has_value(), {}, {}}; }},
    {"captions", true, true, [](const Film&, const QString& path) {
         return failureOf([&] { CaptionTranscriber::prepareAudio(path); });
     }},
    {"export", true, true, [](const Film& film, const QString&) { return exportOf(film); }},
};

// Every use of the take refuses it; those that say why give `refused` as the reason, and those
// whose refusal is shown show `text`.
void expectRefusedEverywhere(const Film& film, const QString& take, bool (MediaError::*refused)() const,
                             const QString& text, const std::string& what) {
    for (const Use& use : kUses) {
        const Outcome outcome = use.run(film, take);
        EXPECT_FALSE(outcome.readSomething) << what << ", " << use.name;
        if (use.saysWhy) {
            EXPECT_TRUE(outcome.error) << what << ", " << use.name << ": no reason given";
            if (outcome.error) {
                EXPECT_TRUE((*outcome.error.*refused)()) << what << ", " << use.name << ": "
                                                         << outcome.error->message.toStdString();
            }
        }
        if (use.shown) EXPECT_EQ(outcome.description, text) << what << ", " << use.name;
    }
}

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
        expectRefusedEverywhere(
            film, take, &MediaError::formatRefused,
            Localization::format(QStringLiteral("studio.take.error.format %@"), QStringLiteral("take.mov")), redirect.name);
        EXPECT_FALSE(watch.opened()) << redirect.name << ": the other file was opened";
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
        expectRefusedEverywhere(film, take, &MediaError::pictureTooLarge,
                                Localization::format(QStringLiteral("studio.take.error.pictureSize %@ %lld"),
                                                     QStringLiteral("take.mov"), MediaInput::kLargestPictureSide),
                                size);
    }
}

// Sound at a rate no recorder makes, far below or far above any, is refused for that take
// before any of it is resampled: at one sample a second, the few kilobytes of a take's sound
// would become hours of it at the studio's rate, and resampling two billion a second builds
// filters for half a minute.
TEST(HostileTake, soundAtARateNoRecorderMakesIsRefusedForThatTake) {
    struct Case {
        const char* what;
        const char* file;
        std::function<bool(const QString& path)> write;
    };
    const Case cases[] = {
        {"a film whose sound says 1 Hz", "take.mov",
         [](const QString& path) { return HostileTakes::writeFilmWithSoundAtRate(path, 1); }},
        {"a WAV file at 1 Hz", "take.wav",
         [](const QString& path) { return HostileTakes::writeText(path, HostileTakes::waveAtRate(1, 48000)); }},
        {"a WAV file at 7,999 Hz", "take.wav",
         [](const QString& path) { return HostileTakes::writeText(path, HostileTakes::waveAtRate(7999, 48000)); }},
        {"a WAV file at 1,929,388,864 Hz", "take.wav",
         [](const QString& path) { return HostileTakes::writeText(path, HostileTakes::waveAtRate(1929388864, 3200)); }},
    };
    for (const Case& c : cases) {
        Film film(QStringLiteral("hostile-rate"));
        const QString name = QString::fromUtf8(c.file);
        const QString take = film.path(QStringLiteral("takes/") + name);
        ASSERT_TRUE(c.write(take)) << c.what;
        film.addStep(ExportFixtures::take(QStringLiteral("takes/") + name));
        expectRefusedEverywhere(film, take, &MediaError::soundRateRefused,
                                Localization::format(QStringLiteral("studio.take.error.soundRate %@ %lld %lld"), name,
                                                     qint64(MediaSampleConverter::kLowestSampleRate),
                                                     qint64(MediaSampleConverter::kHighestSampleRate)),
                                c.what);
    }

    // The rates of the recorders at either end are read.
    for (const quint32 rate : {8000u, 768000u}) {
        Film film(QStringLiteral("hostile-rate"));
        const QString take = film.path(QStringLiteral("takes/take.wav"));
        ASSERT_TRUE(HostileTakes::writeText(take, HostileTakes::waveAtRate(rate, int(rate / 10))));
        const std::vector<float> sound = StudioExporter::readAudio(take, 0.0, std::nullopt);
        EXPECT_NEAR(double(sound.size()), 4800.0, 48.0) << rate;
    }
}

// Sound that changes midway to a rate no recorder makes (a FLAC block says one sample a second)
// is refused when that block comes, naming the take, by all that reads the sound; the header
// is sound, so the take is probed and its pictures shown.
TEST(HostileTake, soundThatTurnsToARateNoRecorderMakesIsRefusedWhenItComes) {
    Film film(QStringLiteral("hostile-rate-change"));
    const QString take = film.path(QStringLiteral("takes/take.mkv"));
    if (!HostileTakes::writeTakeWhoseSoundChangesRate(take, 1))
        GTEST_SKIP() << "the ffmpeg program is missing (tools/install-deps.sh installs it)";
    film.addStep(ExportFixtures::take(QStringLiteral("takes/take.mkv")));
    const QString refusal = Localization::format(QStringLiteral("studio.take.error.soundRate %@ %lld %lld"),
                                                 QStringLiteral("take.mkv"),
                                                 qint64(MediaSampleConverter::kLowestSampleRate),
                                                 qint64(MediaSampleConverter::kHighestSampleRate));
    for (const Use& use : kUses) {
        const Outcome outcome = use.run(film, take);
        const std::string name = use.name;
        if (name == "probe" || name == "thumbnail" || name == "playback") {
            EXPECT_TRUE(outcome.readSomething) << use.name;
            continue;
        }
        EXPECT_FALSE(outcome.readSomething) << use.name;
        ASSERT_TRUE(outcome.error) << use.name << ": no reason given";
        EXPECT_TRUE(outcome.error->soundRateRefused()) << use.name << ": " << outcome.error->message.toStdString();
        if (use.shown) EXPECT_EQ(outcome.description, refusal) << use.name;
    }

    // Playing stops where the sound is refused, for that reason.
    const auto item = SegmentPlayer::wholeFile(take);
    ASSERT_TRUE(item);
    FilmDecoder decoder(*item, {});
    decoder.start(0.0);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            float block[4096];
            while (decoder.readSound(block, 4096) > 0) {
            }
            while (decoder.takePicture()) {
            }
            return decoder.failure() || decoder.soundEnded();
        },
        kPatienceMs));
    ASSERT_TRUE(decoder.failure()) << "the sound played to its end";
    EXPECT_EQ(decoder.failure()->url, take);
    EXPECT_GT(decoder.failure()->filmSeconds, 2.0);
    EXPECT_TRUE(decoder.failure()->error.soundRateRefused()) << decoder.failure()->error.message.toStdString();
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

// Hours asked of a sound file that holds one second make no room for those hours: reading it
// fits in far less address space than they would take (two hours of 48 kHz samples are
// 1.4 GB), in a child process whose address space is capped above what it already uses.
TEST(HostileTake, hoursAskedOfASecondOfSoundMakeNoRoomBeyondWhatTheFileCanHold) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps more address space than the cap leaves";
#else
    Film film(QStringLiteral("hostile-claimed-sound"));
    const QString take = film.path(QStringLiteral("takes/take.wav"));
    ASSERT_TRUE(HostileTakes::writeText(take, HostileTakes::waveAtRate(48000, 48000)));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exits 0 when the sound was read within the cap, 1 when room for it could not be had.
    const auto readUnderACap = [&take] {
        QFile status(QStringLiteral("/proc/self/statm"));
        const long pages = status.open(QIODevice::ReadOnly) ? status.readLine().split(' ').value(0).toLong() : 0;
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        try {
            const std::vector<float> sound = StudioExporter::readAudio(take, 0.0, StudioExporter::kLongestFilmSeconds);
            std::_Exit(sound.size() >= 47000 && sound.size() <= 49000 ? 0 : 2);
        } catch (const std::bad_alloc&) {
            std::_Exit(1);
        }
    };
    EXPECT_EXIT(readUnderACap(), ::testing::ExitedWithCode(0), "");
#endif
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
