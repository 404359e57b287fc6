/*
 * Checks film playback against real clips whose pictures carry their own frame number, so a wrong
 * picture is caught by its content as well as by its time stamp. One lazily built pair of trimmed
 * takes serves the decoder and player tests. The decoder tests drain pictures and sound directly;
 * the player tests run on a fake clock and a fake sound output, so film time moves when the test
 * plays sound or, with no output device, advances the clock. Decoding itself takes real time, so
 * tests poll with a time limit before looking at a picture. The last test reads single pictures
 * from clips of its own.
 */
#include "ExportFixtures.h"
#include "FakeClock.h"
#include "FakeSoundOutput.h"
#include "PlaybackFixtures.h"
#include "TestSupport.h"

#include "Studio/FilmDecoder.h"
#include "Studio/SegmentPlayer.h"
#include "Studio/StudioExporter.h"
#include "Studio/TakeFrame.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace PlaybackFixtures;
using MediaFixtures::kPatienceMs;
using StudioExporter::PreviewItem;

constexpr double kFrame = 1.0 / kFrameRate;

// Two trimmed takes of numbered pictures: A (with a tone) from 0.2 to 1.0 s, then B (without
// sound) from 0.3 to 1.1 s; 1.6 s of film, B beginning at 0.8 s.
struct TwoTakes {
    // Must stay the first member: the initialisers of a and b call film.path, and members are
    // initialised in the order they are declared.
    ExportFixtures::Film film{QStringLiteral("two-takes")};
    QString a = film.path(QStringLiteral("takes/a.mov"));
    QString b = film.path(QStringLiteral("takes/b.mov"));
    PreviewItem item;

    TwoTakes() {
        // Both clips run past their trimmed end, so the cut at the end is tested as well as the
        // one at the start: A lasts 1.2 s but is kept to 1.0 s, B lasts 1.4 s but is kept to 1.1
        // s.
        EXPECT_TRUE(writeNumberedClip(a, 1.2, true));
        EXPECT_TRUE(writeNumberedClip(b, 1.4, false));
        film.addStep(ExportFixtures::take(QStringLiteral("takes/a.mov"), 0.2, 1.0));
        film.addStep(ExportFixtures::take(QStringLiteral("takes/b.mov"), 0.3, 1.1));
        item = StudioExporter::previewItem(StudioExporter::segments(film.project, film.store));
    }
};

// Built on first use and shared from then on, so the clips are written once per run. A failed
// expectation in the constructor is reported in whichever test came first. Tests must leave the
// takes and the item unchanged.
TwoTakes& twoTakes() {
    static TwoTakes takes;
    return takes;
}

// Every picture the decoder gives from `from` to the film's end.
std::vector<FilmDecoder::Picture> allPictures(FilmDecoder& decoder, double from) {
    // Starting again on the same decoder is allowed, and one test below relies on it to jump back
    // and forth. If the wait runs out, the failure is recorded and the pictures received so far
    // are still returned.
    decoder.start(from);
    std::vector<FilmDecoder::Picture> pictures;
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            FilmDecoder::Picture picture;
            while (decoder.takePicture(&picture)) pictures.push_back(picture);
            return decoder.picturesEnded();
        },
        kPatienceMs))
        << "the pictures did not end";
    return pictures;
}

TEST(FilmDecoder, playsTwoTrimmedTakesBackToBackWithoutGaps) {
    TwoTakes& takes = twoTakes();
    ASSERT_NEAR(takes.item.durationSeconds, 1.6, 1e-9);
    FilmDecoder decoder(takes.item, {});
    const auto pictures = allPictures(decoder, 0.0);
    ASSERT_FALSE(pictures.empty());

    EXPECT_EQ(pictures.front().filmSeconds, 0.0);
    EXPECT_EQ(pictures.front().url, takes.a);
    EXPECT_EQ(frameNumber(pictures.front().image), frameAt(0.2));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& p = pictures[i];
        // The picture is the frame its time stamp names, and sits where its segment puts it.
        EXPECT_EQ(frameNumber(p.image), frameAt(p.sourceSeconds)) << i;
        // Film time is the segment's place on the film plus the distance into its kept part. B's
        // picture at 0.5 s in its file belongs at 0.8 + 0.5 - 0.3 = 1.0 s.
        const double segmentStart = p.url == takes.a ? 0.2 : 0.3;
        const double filmStart = p.url == takes.a ? 0.0 : 0.8;
        if (i > 0) {
            EXPECT_NEAR(p.filmSeconds, filmStart + p.sourceSeconds - segmentStart, 1e-6) << i;
            EXPECT_GT(p.filmSeconds, pictures[i - 1].filmSeconds) << i;
            // Holds across the cut too: A's frame 29 sits at 29/30 - 0.2 = 0.767 s, one frame
            // before B begins at 0.8 s.
            EXPECT_LE(p.filmSeconds - pictures[i - 1].filmSeconds, kFrame + 1e-6) << "gap before picture " << i;
        }
        EXPECT_LT(p.filmSeconds, takes.item.durationSeconds);
    }
    // A's kept frames 6..29, then B's 9..32.
    const auto firstOfB = std::find_if(pictures.begin(), pictures.end(), [&](const auto& p) { return p.url == takes.b; });
    ASSERT_NE(firstOfB, pictures.end());
    EXPECT_NEAR(firstOfB->filmSeconds, 0.8, 1e-6);
    EXPECT_EQ(frameNumber(firstOfB->image), frameAt(0.3));
    EXPECT_EQ(frameNumber((firstOfB - 1)->image), 29);
    EXPECT_EQ(frameNumber(pictures.back().image), 32);
    // Each take keeps 0.8 s, which is 24 pictures at 30 a second. The end of a trim is exclusive:
    // 1.0 s would be A's frame 30, and 29 is the last one kept.
    EXPECT_EQ(pictures.size(), std::size_t(24 + 24));
}

TEST(FilmDecoder, startsOnThePictureDueAtAnyTime) {
    TwoTakes& takes = twoTakes();
    FilmDecoder decoder(takes.item, {});
    struct Case {
        double from;
        bool inB;
        int frame;
    };
    // The order matters little to the results but makes the one decoder restart backwards and
    // forwards over the cut.
    const Case cases[] = {
        {1.0, true, frameAt(0.5)},     // across the boundary: 0.2 s into B's kept part
        {0.79, false, frameAt(0.99)},  // A's last frame, then B
        {0.8, true, frameAt(0.3)},     // the boundary itself
        {0.5, false, frameAt(0.7)},
        {0.0, false, frameAt(0.2)},
    };
    for (const Case& c : cases) {
        const auto pictures = allPictures(decoder, c.from);
        ASSERT_FALSE(pictures.empty()) << c.from;
        // The first picture carries the time asked for, not the time its frame begins. From 0.79
        // s, A's frame 29 is stamped 0.79 although it begins at 0.767 s, so the next picture may
        // follow sooner than a full frame, here after 0.01 s.
        EXPECT_EQ(pictures.front().filmSeconds, c.from);
        EXPECT_EQ(pictures.front().url, c.inB ? takes.b : takes.a) << c.from;
        EXPECT_EQ(frameNumber(pictures.front().image), c.frame) << c.from;
        if (pictures.size() > 1) {
            EXPECT_LE(pictures[1].filmSeconds - c.from, kFrame + 1e-6) << c.from;
        }
    }
}

TEST(FilmDecoder, soundRunsToTheFilmsEndWithSilenceWhereATakeHasNone) {
    TwoTakes& takes = twoTakes();
    FilmDecoder decoder(takes.item, {});
    for (const double from : {0.0, 0.4}) {
        decoder.start(from);
        std::vector<float> sound;
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] {
                // A read of zero samples can mean that nothing is decoded yet, so it ends this
                // round of reading and soundEnded decides whether the wait is over.
                float block[4096];
                while (const std::size_t n = decoder.readSound(block, 4096)) sound.insert(sound.end(), block, block + n);
                return decoder.soundEnded();
            },
            kPatienceMs));
        // One value per sample at 48000 a second: 76800 from the start, 57600 from 0.4 s. B has no
        // sound of its own, so a decoder that left its part out would fall short by 38400.
        EXPECT_NEAR(double(sound.size()), (1.6 - from) * 48000.0, 1.0) << from;
        // A's tone until 0.8 s on the film, then B's silence.
        EXPECT_NEAR(MediaFixtures::rms(sound, 0.05, 0.75 - from), 0.125 / std::sqrt(2.0), 0.01) << from;
        // The windows count from where reading began, hence the subtraction: from 0.4 s the
        // silence is measured between 0.42 and 1.2 s, starting 0.02 s after the cut.
        EXPECT_LT(MediaFixtures::rms(sound, 0.82 - from, 1.6 - from), 1e-4) << from;
    }
}

// A player on a fake clock whose sound is played by the test.
struct PlayerHarness {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Shared with the output the player creates, so the test can play sound, inspect what was
    // heard or make the device unavailable from outside the player.
    std::shared_ptr<FakeSoundOutput::State> sound = std::make_shared<FakeSoundOutput::State>();
    std::unique_ptr<SegmentPlayer> player;

    PlayerHarness() {
        SegmentPlayer::Services services;
        services.clock = clock;
        services.soundOutput = [state = sound] { return std::make_unique<FakeSoundOutput>(state); };
        services.soundSmoothingSeconds = 0.0;
        player = std::make_unique<SegmentPlayer>(services);
    }

    // Lets the player look at the decoder (its ticks run on the fake clock) until `done`.
    bool tickUntil(const std::function<bool()>& done) {
        return TestSupport::waitUntil(
            [&] {
                // Each poll moves the fake clock one tick, while the limit on the whole wait is in
                // real time. When sound leads, the film stands still during these ticks; when the
                // clock leads, waiting here moves the film on.
                clock->advance(SegmentPlayer::kTickSeconds);
                return done();
            },
            kPatienceMs);
    }

    int shownFrame() const { return frameNumber(player->picture()); }
};

TEST(SegmentPlayer, theSoundLeadsAndEveryPictureIsShownInTurn) {
    TwoTakes& takes = twoTakes();
    PlayerHarness h;
    h.player->replaceCurrentItem(takes.item);
    ASSERT_TRUE(h.tickUntil([&] { return !h.player->picture().isNull(); }));
    EXPECT_EQ(h.shownFrame(), frameAt(0.2));

    h.player->play();
    ASSERT_TRUE(h.tickUntil([&] { return h.sound->running; }));
    // The clock alone does not move the film: its time is the sound's.
    h.clock->advance(3.0);
    // The 3 s just advanced are longer than the whole 1.6 s film, so a player led by the clock
    // would already be at its end.
    EXPECT_EQ(h.player->currentTime(), 0.0);
    EXPECT_TRUE(h.player->soundLeads());

    std::vector<double> shownAt;
    // Playback ending at 1.6 s is the normal way out; the limit of 100 stops a player that keeps
    // showing new pictures without end.
    while (h.player->isPlaying() && shownAt.size() < 100) {
        // Half a frame at a time gives a picture two steps on show, so none is jumped over. The
        // repeated sighting is filtered out below by its film time.
        FakeSoundOutput::play(*h.sound, kFrame / 2);
        const double now = h.player->currentTime();
        // The picture due now arrives (the decoder may be a moment behind).
        ASSERT_TRUE(h.tickUntil([&] {
            // Due means that less than one frame of film time has passed since the picture's own
            // time. The last step ends playback, so a stopped player also ends the wait.
            const auto& shown = h.player->shownPicture();
            return !h.player->isPlaying() || (shown && now - shown->filmSeconds < kFrame + 1e-6);
        })) << now;
        if (h.player->shownPicture() && (shownAt.empty() || shownAt.back() != h.player->shownPicture()->filmSeconds))
            shownAt.push_back(h.player->shownPicture()->filmSeconds);
    }
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_FALSE(h.sound->running);  // the end stops the sound
    EXPECT_NEAR(h.player->currentTime(), 1.6, 1e-9);
    EXPECT_EQ(h.player->droppedFrames(), 0);
    ASSERT_EQ(shownAt.size(), std::size_t(48));
    for (std::size_t i = 1; i < shownAt.size(); ++i) EXPECT_LE(shownAt[i] - shownAt[i - 1], kFrame + 1e-6) << i;
    EXPECT_EQ(h.shownFrame(), 32);
    // What was heard: A's tone, then B's silence.
    EXPECT_GT(MediaFixtures::rms(h.sound->heard, 0.1, 0.7), 0.05);
    EXPECT_LT(MediaFixtures::rms(h.sound->heard, 0.85, 1.55), 1e-4);
}

TEST(SegmentPlayer, seekLandsOnTheRightPictureAndIsReported) {
    TwoTakes& takes = twoTakes();
    PlayerHarness h;
    std::vector<double> reported;
    const auto token = h.player->addPeriodicTimeObserver(0.05, [&](double t) { reported.push_back(t); });
    h.player->replaceCurrentItem(takes.item);
    ASSERT_TRUE(h.tickUntil([&] { return !h.player->picture().isNull(); }));

    struct Case {
        double to;
        QString file;
        int frame;
    };
    const Case cases[] = {{1.25, takes.b, frameAt(0.75)}, {0.3, takes.a, frameAt(0.5)}, {9.0, takes.b, 32}, {-1.0, takes.a, 6}};
    for (const Case& c : cases) {
        reported.clear();
        // The old picture stays available until the new one is decoded, so a rise in this count is
        // what tells that the seek's picture has arrived.
        const qint64 shown = h.player->shownFrames();
        h.player->seek(c.to);
        const double expected = std::clamp(c.to, 0.0, 1.6);
        EXPECT_EQ(h.player->currentTime(), expected);
        // The seek reports its clamped time once and before returning, as no tick has run since.
        ASSERT_EQ(reported, std::vector<double>{expected}) << c.to;
        ASSERT_TRUE(h.tickUntil([&] { return h.player->shownFrames() > shown; })) << c.to;
        // Exact even at the end: a seek to 9.0 is clamped to 1.6 and shows B's last picture, frame
        // 32, stamped 1.6.
        EXPECT_EQ(h.player->shownPicture()->filmSeconds, expected);
        EXPECT_EQ(h.player->shownPicture()->url, c.file) << c.to;
        EXPECT_EQ(h.shownFrame(), c.frame) << c.to;
    }

    // While playing the observer hears every 0.05 s of film time; once removed, nothing.
    h.player->seek(0.0);
    h.player->play();
    ASSERT_TRUE(h.tickUntil([&] { return h.sound->running; }));
    // Drops the report made by the seek to 0.0, so that the count below covers playing alone.
    reported.clear();
    for (int i = 0; i < 10; ++i) {
        FakeSoundOutput::play(*h.sound, 0.025);
        h.clock->advance(SegmentPlayer::kTickSeconds);
    }
    // Ten steps of 0.025 s make 0.25 s of film, which holds five intervals of 0.05 s.
    ASSERT_EQ(reported.size(), std::size_t(5));
    EXPECT_NEAR(reported.back(), 0.25, 1e-6);
    h.player->removeTimeObserver(token);
    EXPECT_EQ(h.player->observerCount(), 0);
    // Enough film time for four more reports if the observer were still registered.
    FakeSoundOutput::play(*h.sound, 0.2);
    h.clock->advance(SegmentPlayer::kTickSeconds);
    EXPECT_EQ(reported.size(), std::size_t(5));

    // Pausing holds the time and stops the sound; emptying the player stops everything.
    h.player->pause();
    EXPECT_FALSE(h.sound->running);
    const double held = h.player->currentTime();
    h.clock->advance(1.0);
    EXPECT_EQ(h.player->currentTime(), held);
    h.player->play();
    ASSERT_TRUE(h.tickUntil([&] { return h.sound->running; }));
    h.player->replaceCurrentItem(std::nullopt);
    EXPECT_FALSE(h.sound->running);
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_TRUE(h.player->picture().isNull());
}

TEST(SegmentPlayer, withoutAnOutputDeviceTheClockLeads) {
    TwoTakes& takes = twoTakes();
    PlayerHarness h;
    // Set before the item and play, so the player finds no device from the beginning.
    h.sound->available = false;
    h.player->replaceCurrentItem(takes.item);
    h.player->play();
    ASSERT_TRUE(h.tickUntil([&] { return h.player->currentTime() > 0.0; }));
    EXPECT_FALSE(h.player->soundLeads());
    const double before = h.player->currentTime();
    h.clock->advance(0.5);
    EXPECT_NEAR(h.player->currentTime(), before + 0.5, 1e-6);
    h.clock->advance(5.0);
    EXPECT_FALSE(h.player->isPlaying());  // played to its end
    // The 5 s step overshoots the end by far; the time stops at the film's length exactly.
    EXPECT_EQ(h.player->currentTime(), 1.6);
}

TEST(SegmentPlayer, aWholeFileIsItsOwnFilmAndAnUnreadableOneIsNone) {
    TwoTakes& takes = twoTakes();
    const auto whole = SegmentPlayer::wholeFile(takes.a);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->video.size(), std::size_t(1));
    EXPECT_EQ(whole->video[0].sourceStart, 0.0);
    // The length comes from the written file, so it is compared loosely, within one and a half
    // frames.
    EXPECT_NEAR(whole->durationSeconds, 1.2, 0.05);
    EXPECT_EQ(whole->sound.size(), std::size_t(1));
    EXPECT_FALSE(SegmentPlayer::wholeFile(takes.film.path(QStringLiteral("takes/missing.mov"))));
    const QString junk = takes.film.path(QStringLiteral("takes/junk.mov"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    // Closing flushes the buffered bytes, so the file on disk has its junk content before it is
    // examined. Unlike the missing file, this one exists and can be opened.
    file.close();
    EXPECT_FALSE(SegmentPlayer::wholeFile(junk));
}

TEST(TakeFrame, thePictureAtATimeUprightAndFitted) {
    const QString root = TestSupport::freshFolder(QStringLiteral("take-frame"));
    const QString plain = root + QStringLiteral("/plain.mov");
    const QString turned = root + QStringLiteral("/turned.mov");
    const QString shortClip = root + QStringLiteral("/short.mov");
    ASSERT_TRUE(writeNumberedClip(plain, 1.0, false, 640, 360));
    ASSERT_TRUE(writeNumberedClip(turned, 1.0, false, 640, 360, 90));
    ASSERT_TRUE(writeNumberedClip(shortClip, 0.2, false, 160, 120));

    const auto frame = takeFrame(plain, 0.3, QSize(320, 160));
    ASSERT_TRUE(frame);
    // The smaller scale wins: 160/360 is less than 320/640, and 640 * 160/360 = 284.4 gives a
    // width of 284.
    EXPECT_EQ(frame->size(), QSize(284, 160));
    EXPECT_EQ(frameNumber(*frame), frameAt(0.3));

    const auto upright = takeFrame(turned, 0.3, QSize(320, 160));
    ASSERT_TRUE(upright);
    // Turned by 90 degrees, the 640 by 360 picture stands 360 by 640; scaled by 160/640 it becomes
    // 90 by 160.
    EXPECT_EQ(upright->size(), QSize(90, 160));  // shown standing, fitted in height
    EXPECT_EQ(frameNumber(*upright), frameAt(0.3));

    const auto last = takeFrame(shortClip, 0.3, QSize(320, 160));
    ASSERT_TRUE(last);
    // A clip of 0.2 s holds six pictures, numbered 0 to 5.
    EXPECT_EQ(frameNumber(*last), 5);  // the clip ends before 0.3 s: its last picture
    EXPECT_EQ(last->size(), QSize(160, 120));  // never enlarged

    EXPECT_FALSE(takeFrame(root + QStringLiteral("/missing.mov"), 0.3, QSize(320, 160)));
}

}  // namespace
