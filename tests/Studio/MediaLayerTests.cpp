#include "MediaFixtures.h"
#include "TestSupport.h"

#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"
#include "Platform/Media/MediaWriter.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <malloc.h>

namespace {

using namespace MediaFixtures;

// What a player sees of a written file: the streams, their codecs, size, turn, length and
// start, then the pictures and the sound themselves.
TEST(MediaWriter, writtenFilesProbeAndDecodeAsWritten) {
    struct Case {
        const char* name;
        int rotation;
    };
    const Case cases[] = {{"clip.mov", 0}, {"clip.mp4", 90}};
    const QString folder = TestSupport::freshFolder(QStringLiteral("media-roundtrip"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(writeClip(path, 320, 240, 1.0, c.rotation));

        MediaError error;
        const auto info = probeMedia(path, &error);
        ASSERT_TRUE(info) << error.message.toStdString();
        EXPECT_GT(info->sizeBytes, 0);
        EXPECT_NEAR(info->durationSeconds, 1.0, 0.05);
        const MediaStreamInfo* video = info->firstVideo();
        const MediaStreamInfo* audio = info->firstAudio();
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codec, QStringLiteral("h264"));
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 240);
        EXPECT_EQ(video->rotationDegrees, c.rotation);
        EXPECT_NEAR(video->frameRate, 30.0, 0.01);
        EXPECT_EQ(video->frameCount, 30);
        EXPECT_NEAR(video->startSeconds, 0.0, 1e-6);
        EXPECT_EQ(audio->codec, QStringLiteral("aac"));
        EXPECT_EQ(audio->sampleRate, 48000);
        EXPECT_EQ(audio->channels, 1);
        EXPECT_NEAR(audio->startSeconds, 0.0, 1e-6);

        const auto sound = decodeAudioSamples(path, 48000, 1, &error);
        ASSERT_TRUE(sound) << error.message.toStdString();
        EXPECT_NEAR(double(sound->size()), 48000.0, 1024.0);
        // The tone comes back at its level (one eighth of full scale: 0.088 RMS).
        EXPECT_NEAR(rms(*sound, 0.1, 0.9), 0.125 / std::sqrt(2.0), 0.01);

        MediaInput::Options picturesOnly;
        picturesOnly.audio = false;
        auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, picturesOnly);
        ASSERT_TRUE(input);
        MediaImageScaler scaler;
        int pictures = 0;
        QImage first;
        for (MediaFrame frame = input->read(); !frame.isNull(); frame = input->read()) {
            if (pictures++ == 0) first = scaler.toImage(frame, QSize(160, 160));
        }
        EXPECT_EQ(pictures, 30);
        ASSERT_EQ(first.size(), QSize(160, 120));
        std::set<QRgb> colours;
        for (int x = 0; x < first.width(); x += 8) colours.insert(first.pixel(x, first.height() / 2));
        EXPECT_GT(colours.size(), 4u) << "the test picture's colour bars are gone";
    }
}

// Sound placed after what was written leaves silence between; sound that overlaps it loses
// the overlap, so the streams stay in step with the pictures.
TEST(MediaWriter, soundIsPlacedAtItsPosition) {
    const QString path = TestSupport::freshFolder(QStringLiteral("media-placement")) + QStringLiteral("/placed.mov");
    MediaVideoSettings video;
    video.width = 160;
    video.height = 120;
    video.preset = QStringLiteral("ultrafast");
    auto writer = MediaWriter::create(path, video, MediaAudioSettings{});
    ASSERT_TRUE(writer);
    const auto pictures = frames(QStringLiteral("testsrc2=size=160x120:rate=30:duration=1"));
    for (std::size_t i = 0; i < pictures.size(); ++i) ASSERT_TRUE(writer->writeVideo(pictures[i], std::int64_t(i)));
    const auto quarter = tone(0.25);
    ASSERT_TRUE(writer->writeAudio(quarter.data(), int(quarter.size()), 0));        // 0 .. 0.25
    ASSERT_TRUE(writer->writeAudio(quarter.data(), int(quarter.size()), 24000));    // 0.5 .. 0.75
    ASSERT_TRUE(writer->writeAudio(quarter.data(), int(quarter.size()), 28800));    // 0.6 .. 0.85: 0.15 s overlap
    ASSERT_TRUE(writer->finish());

    const auto sound = decodeAudioSamples(path, 48000, 1);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(double(sound->size()), 0.85 * 48000, 1024.0);
    EXPECT_GT(rms(*sound, 0.05, 0.2), 0.07);
    EXPECT_LT(rms(*sound, 0.3, 0.45), 0.01) << "the gap is not silent";
    EXPECT_GT(rms(*sound, 0.55, 0.8), 0.07);
}

// An encoder that takes interleaved floats (raw PCM in a CAF file) gets every sample as it
// was, in place, with silence in a gap and the overlap dropped.
TEST(MediaWriter, rawSoundFilesKeepEverySample) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("media-raw"));
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const QString path = folder + QStringLiteral("/sound-%1.caf").arg(channels);
        MediaAudioSettings settings;
        settings.channels = channels;
        settings.encoder = QStringLiteral("pcm_f32le");
        auto writer = MediaWriter::create(path, std::nullopt, settings);
        ASSERT_TRUE(writer);
        std::vector<float> block(std::size_t(100 * channels));
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = float(i + 1) / 1000.0f * (i % 2 ? -1.0f : 1.0f);
        ASSERT_TRUE(writer->writeAudio(block.data(), 100, 0));
        ASSERT_TRUE(writer->writeAudio(block.data(), 100, 150));  // 50 frames of silence before it
        ASSERT_TRUE(writer->writeAudio(block.data(), 100, 200));  // its first 50 frames overlap
        ASSERT_TRUE(writer->finish());

        std::vector<float> expected = block;
        expected.resize(std::size_t(150 * channels), 0.0f);
        expected.insert(expected.end(), block.begin(), block.end());
        expected.insert(expected.end(), block.begin() + 50 * channels, block.end());
        const auto sound = decodeAudioSamples(path, 48000, channels);
        ASSERT_TRUE(sound);
        EXPECT_EQ(*sound, expected);
        const auto info = probeMedia(path);
        ASSERT_TRUE(info && info->firstAudio());
        EXPECT_EQ(info->firstAudio()->codec, QStringLiteral("pcm_f32le"));
        EXPECT_EQ(info->firstAudio()->channels, channels);
    }
}

TEST(MediaLayer, failuresSayWhy) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("media-failures"));
    const QString text = folder + QStringLiteral("/notes.mov");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("these are not pictures");
    }
    MediaError error;
    EXPECT_FALSE(probeMedia(folder + QStringLiteral("/missing.mov"), &error));
    EXPECT_TRUE(error.deviceMissing()) << error.message.toStdString();

    error = {};
    EXPECT_FALSE(probeMedia(text, &error));
    EXPECT_FALSE(error.isNone());

    error = {};
    EXPECT_FALSE(MediaWriter::create(folder + QStringLiteral("/no/such/folder/take.mov"), MediaVideoSettings{320, 240},
                                     std::nullopt, &error));
    EXPECT_TRUE(error.deviceMissing()) << error.message.toStdString();

    error = {};
    EXPECT_FALSE(MediaInput::open(MediaInputSpec{QStringLiteral("no-such-format"), QStringLiteral("x"), {}}, &error));
    EXPECT_FALSE(error.isNone());

    // A file without sound has no samples to give.
    const QString silent = folder + QStringLiteral("/silent.mov");
    MediaVideoSettings video{160, 120};
    video.preset = QStringLiteral("ultrafast");
    auto writer = MediaWriter::create(silent, video, std::nullopt);
    ASSERT_TRUE(writer);
    const auto pictures = frames(QStringLiteral("testsrc2=size=160x120:rate=30:duration=0.2"));
    for (std::size_t i = 0; i < pictures.size(); ++i) ASSERT_TRUE(writer->writeVideo(pictures[i], std::int64_t(i)));
    ASSERT_TRUE(writer->finish());
    error = {};
    EXPECT_FALSE(decodeAudioSamples(silent, 48000, 1, &error));
    EXPECT_FALSE(error.isNone());
}

TEST(MediaSampleConverter, decodesToAnyRateAndChannelCount) {
    const QString path = TestSupport::freshFolder(QStringLiteral("media-rates")) + QStringLiteral("/tone.mov");
    ASSERT_TRUE(writeClip(path, 160, 120, 1.0));
    struct Case {
        int rate;
        int channels;
    };
    for (const Case c : {Case{48000, 1}, Case{16000, 1}, Case{44100, 2}}) {
        SCOPED_TRACE(c.rate);
        const auto samples = decodeAudioSamples(path, c.rate, c.channels);
        ASSERT_TRUE(samples);
        EXPECT_NEAR(double(samples->size()) / c.channels, double(c.rate), c.rate * 0.025);
    }
}

// Sound at a rate no recorder makes is refused block by block too (a stream may change its rate
// midway; a device says what it likes), before a resampler is made for it.
TEST(MediaSampleConverter, refusesRatesNoRecorderMakes) {
    struct Case {
        int rate;
        bool converted;
    };
    const Case cases[] = {{1, false}, {7999, false}, {8000, true}, {768000, true}, {768001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto input = MediaInput::open(
            MediaInputSpec{QStringLiteral("lavfi"), QStringLiteral("aevalsrc=0.1:s=%1:n=4096:d=1").arg(c.rate), {}});
        ASSERT_TRUE(input);
        const MediaFrame block = input->read();
        ASSERT_EQ(block.sampleRate(), c.rate);
        MediaSampleConverter converter(48000, 1);
        std::vector<float> sound;
        MediaError error;
        EXPECT_EQ(converter.convert(block, sound, &error), c.converted);
        EXPECT_EQ(error.soundRateRefused(), !c.converted) << error.message.toStdString();
        EXPECT_EQ(sound.empty(), !c.converted);
    }
}

// Room after an image's last row in the buffer it lives in, as the allocator sized it (the
// scaler's own images, like Qt's, start their buffer).
std::size_t roomAfterRows(const QImage& image) {
    return malloc_usable_size(const_cast<uchar*>(image.constBits())) - std::size_t(image.sizeInBytes());
}

// The scaler writes its images again for later pictures, but never one that is still held: every
// image keeps the picture it was made from, however many are held, in the packed encoding webcams
// send as in planes. Nor does it write into a copy of one: a copy has no room past its rows, and
// at 170 pixels a row the library writes 24 bytes past the last one, beyond the end of the copy's
// buffer. (The library is not built with the address sanitizer, which therefore never sees that
// write: the room is checked instead, in every build.)
TEST(MediaImageScaler, anImageStillHeldIsNeverWrittenAgain) {
    for (const char* encoding : {"yuyv422", "yuv420p"}) {
        SCOPED_TRACE(encoding);
        const QString colours[] = {QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("green"),
                                   QStringLiteral("white"), QStringLiteral("black")};
        std::vector<MediaFrame> pictures;
        for (const QString& colour : colours) {
            const auto made =
                frames(QStringLiteral("color=c=%1:s=170x96:r=30:d=0.04,format=%2").arg(colour, QLatin1String(encoding)));
            ASSERT_FALSE(made.empty());
            pictures.push_back(made.front());
        }
        MediaImageScaler scaler;
        std::vector<std::pair<QImage, QColor>> held;  // each image and the colour of its picture
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const QImage image = scaler.toImage(pictures[i]);
                ASSERT_EQ(image.size(), QSize(170, 96));
                EXPECT_GE(roomAfterRows(image), MediaImageScaler::kRowOverrun)
                    << "round " << round << ", picture " << i << ": written where the scaler overruns the buffer";
                held.emplace_back(image, QColor(colours[i]));
            }
            for (std::size_t i = 0; i < held.size(); ++i) {
                const QColor shown = held[i].first.pixelColor(85, 48);
                const QColor& expected = held[i].second;
                EXPECT_LE(std::abs(shown.red() - expected.red()) + std::abs(shown.green() - expected.green()) +
                              std::abs(shown.blue() - expected.blue()),
                          40)
                    << "image " << i << " shows " << shown.name().toStdString();
            }
            held.erase(held.begin(), held.begin() + std::ptrdiff_t(held.size() / 2));  // some are let go
        }
    }
}

TEST(MediaImageScaler, fitsInsideItsBoundsKeepingProportions) {
    struct Case {
        QSize picture, bounds, expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {1280, 720}, {1280, 720}},
        {{1920, 1080}, {800, 800}, {800, 450}},
        {{1080, 1920}, {1280, 720}, {405, 720}},
        {{640, 360}, {1280, 720}, {640, 360}},  // never enlarged
        {{640, 360}, {}, {640, 360}},           // no bounds: as it is
        {{3, 1000}, {100, 100}, {1, 100}},      // never shrinks to nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaImageScaler::fittedSize(c.picture, c.bounds), c.expected)
            << c.picture.width() << "x" << c.picture.height();
}

}  // namespace
