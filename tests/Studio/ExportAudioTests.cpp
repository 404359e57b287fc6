/*
 * Checks the sound of an exported film from the takes to the encoded track. processAudio reads the
 * segments' sound, fits it to the picture's durations, evens out the takes and brings the whole to
 * a loudness target, reporting the level before and after. The result is written to a temporary
 * CAF file, which soundTrack reads back and cuts for the film writer. Most tests replace the file
 * reader with sounds held in memory, so expected levels follow from the sine waves put in; sample
 * positions assume 48000 samples a second.
 */
#include "ExportFixtures.h"
#include "SoundSignals.h"
#include "TestSupport.h"

#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaSamples.h"
#include "Studio/ExportAudio.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>

namespace {

using namespace ExportFixtures;
using namespace SoundSignals;
using StudioExporter::Segment;

// The integrated loudness of pure silence.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The length is seconds × 48000, so 0.48 s is 23040 samples: a longer sound loses its end and a
// shorter one gets zeros after its last sample. Halves round up (1.5 samples give 2 and 2.5 give
// 3, not the even 2), and a negative or NaN duration gives an empty sound.
TEST(ExportAudio, fitToLengthCutsOrPadsToThePicture) {
    const std::vector<float> half = sine(0.5, 440.0, 0.5);
    const std::vector<float> cut = StudioExporter::fitToLength(half, 0.48);
    // Stops the test on a wrong size, since the comparison after it relies on both sounds having
    // that many samples.
    ASSERT_EQ(cut.size(), 23040u);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), half.begin()));

    const std::vector<float> shorter = sine(0.46, 440.0, 0.5);
    const std::vector<float> padded = StudioExporter::fitToLength(shorter, 0.48);
    ASSERT_EQ(padded.size(), 23040u);
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), padded.begin()));
    EXPECT_TRUE(std::all_of(padded.begin() + 22080, padded.end(), [](float s) { return s == 0.0f; }));

    struct Case {
        double seconds;
        std::size_t count;
    };
    const Case cases[] = {{0.0, 0}, {1.5 / 48000.0, 2}, {2.5 / 48000.0, 3}, {-1.0, 0}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(StudioExporter::fitToLength(half, c.seconds).size(), c.count) << c.seconds;
}

TEST(ExportAudio, targetsAndHighPassFilter) {
    EXPECT_EQ(StudioExporter::loudnessTarget(ExportSettings::Loudness::social), -14.0);
    EXPECT_EQ(StudioExporter::loudnessTarget(ExportSettings::Loudness::youtube), -14.0);
    EXPECT_EQ(StudioExporter::loudnessTarget(ExportSettings::Loudness::podcast), -16.0);
    const Loudness::Coefficients expected{0.9926224727863112, -1.9852449455726224, 0.9926224727863112,
                                          -1.9851905179604825, 0.9852993731847625};
    // In the usual biquad order the first three numbers weigh the input. They add up to 0 (0.99262
    // - 1.98524 + 0.99262), which is why a constant offset does not get through.
    const Loudness::Coefficients coefficients = StudioExporter::highPassCoefficients();
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(coefficients[i], expected[i], 1e-15) << i;
}

// A reader that hands out the sound stored under each segment's file name.
struct FakeTakes {
    std::map<QString, std::vector<float>> sounds;
    int reads = 0;

    // The function holds a pointer to this object, which must outlive it. It ignores the segment's
    // start and end and gives the whole stored sound, and a name that was not stored throws from
    // at.
    StudioExporter::SegmentReader reader() {
        return [this](const Segment& segment) {
            ++reads;
            return sounds.at(segment.url);
        };
    }
};

// The mean level in decibels over the samples from `from` up to, not including, `to`, which must
// be larger. A full-scale sine gives about -3 dB, and pure zeros give minus infinity, which still
// passes the checks for silence.
double rmsDb(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return 10.0 * std::log10(sum / double(to - from));
}

// Takes at -20 and -14 LUFS and one recorded without a microphone: each fitted to its
// picture, the two matched, the film brought to the target.
TEST(ExportAudio, soundStageFitsMatchesAndNormalisesTakes) {
    FakeTakes takes;
    takes.sounds[QStringLiteral("quiet")] = sine(3.02, 997.0, sineAmplitudeFor(-20.0));  // 20 ms too long
    takes.sounds[QStringLiteral("loud")] = sine(2.9, 997.0, sineAmplitudeFor(-14.0));    // 0.1 s too short
    // An empty sound stands for a take without a microphone; fitting it makes two seconds of
    // zeros, so the film keeps its length.
    takes.sounds[QStringLiteral("no microphone")] = {};
    const std::vector<Segment> segments{{QStringLiteral("quiet"), 0.0, 3.0},
                                        {QStringLiteral("loud"), 0.0, 3.0},
                                        {QStringLiteral("no microphone"), 0.0, 2.0}};
    const ExportSettings settings;  // social: -14 LUFS, high-pass on
    const auto result = StudioExporter::processAudio(segments, {3.0, 3.0, 2.0}, settings, takes.reader());

    ASSERT_EQ(result.samples.size(), 8u * 48000u);
    // The level before is that of the fitted and joined takes, ahead of matching, filter and gain,
    // so it can be rebuilt here and compared exactly.
    const std::vector<float> raw = joined({StudioExporter::fitToLength(takes.sounds[QStringLiteral("quiet")], 3.0),
                                           StudioExporter::fitToLength(takes.sounds[QStringLiteral("loud")], 3.0),
                                           silence(2.0)});
    EXPECT_EQ(result.before, StudioExporter::measure(raw));
    // Matched: both takes at the same level (away from their edges and the filter's start);
    // the short take's padded end lowers its measurement, and so raises its level, by 0.04 dB.
    EXPECT_NEAR(rmsDb(result.samples, 24000, 120000), rmsDb(result.samples, 168000, 259200) - 0.04, 0.01);
    // The silence the missing microphone left, and the padding of the short take, stay silent.
    EXPECT_LT(rmsDb(result.samples, 6 * 48000 + 4800, 8 * 48000), -100.0);
    // The short take's sound ends at sample 144000 + 139200 = 283200. The window starts 2800
    // samples later, to let the high-pass filter die away, and its bound is looser than the one
    // for the silent take.
    EXPECT_LT(rmsDb(result.samples, 286000, 288000), -60.0);
    EXPECT_NEAR(result.after.integrated, -14.0, 0.05);
    EXPECT_EQ(result.after, StudioExporter::measure(result.samples));
}

// How far the gain goes: at most +20 dB up, any amount down; the limiter catches the peaks
// the gain makes.
TEST(ExportAudio, loudnessGainIsCappedUpwardsOnly) {
    struct Case {
        const char* name;
        double level;  // LUFS of the recording
        ExportSettings::Loudness target;
        double expected;  // LUFS of the film
    };
    // The gain is the target less the level: -14 - (-40) = 26 dB is cut to 20 and leaves the film
    // at -20, while -16 - (-8) = -8 dB is used in full.
    const Case cases[] = {
        {"very quiet: +20 dB at most", -40.0, ExportSettings::Loudness::social, -20.0},
        {"loud, for a podcast: -8 dB", -8.0, ExportSettings::Loudness::podcast, -16.0},
        {"quiet, for YouTube: +16 dB", -30.0, ExportSettings::Loudness::youtube, -14.0},
    };
    for (const Case& c : cases) {
        FakeTakes takes;
        takes.sounds[QStringLiteral("take")] = sine(3.0, 997.0, sineAmplitudeFor(c.level));
        ExportSettings settings;
        settings.loudness = c.target;
        const auto result = StudioExporter::processAudio({{QStringLiteral("take"), 0.0, 3.0}}, {3.0}, settings, takes.reader());
        EXPECT_NEAR(result.before.integrated, c.level, 0.05) << c.name;
        EXPECT_NEAR(result.after.integrated, c.expected, 0.05) << c.name;
    }

    // Clicks in a quiet take: the +16 dB would carry them far past full scale.
    FakeTakes spiky;
    std::vector<float> sound = sine(3.0, 997.0, sineAmplitudeFor(-30.0));
    // Seven single samples barely change the loudness, so the gain stays near 16 dB, about 6.3
    // times, and would take 0.9 to about 5.7.
    for (std::size_t i = 10000; i < sound.size(); i += 20000) sound[i] = 0.9f;
    spiky.sounds[QStringLiteral("take")] = sound;
    const auto limited = StudioExporter::processAudio({{QStringLiteral("take"), 0.0, 3.0}}, {3.0}, ExportSettings{}, spiky.reader());
    float peak = 0.0f;
    for (float sample : limited.samples) peak = std::max(peak, std::fabs(sample));
    // The limiter's ceiling is -1.5 dB, about 0.841; the tiny factor allows for float rounding.
    EXPECT_LE(peak, float(std::pow(10.0, -1.5 / 20.0)) * 1.000001f);
    // The true peak also counts the curve between samples, which can rise above the samples
    // themselves, so its bound is half a decibel higher than the limiter's.
    EXPECT_LE(limited.after.truePeak, -1.0);
    // Shows that the input had something to limit: 0.9 is about -0.9 dB.
    EXPECT_GT(limited.before.truePeak, -1.0);
}

TEST(ExportAudio, aSilentFilmIsLeftSilent) {
    FakeTakes takes;
    takes.sounds[QStringLiteral("mute")] = {};
    takes.sounds[QStringLiteral("quiet room")] = silence(1.0);
    const auto result = StudioExporter::processAudio(
        {{QStringLiteral("mute"), 0.0, 1.0}, {QStringLiteral("quiet room"), 0.0, 1.5}}, {1.0, 1.5}, ExportSettings{},
        takes.reader());
    ASSERT_EQ(result.samples.size(), 120000u);
    EXPECT_TRUE(std::all_of(result.samples.begin(), result.samples.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(result.before.integrated, kMinusInfinity);
    EXPECT_EQ(result.after.integrated, kMinusInfinity);
}

// The high-pass filter takes out what lies below the voice (here a DC offset) only when it is
// on; noise reduction is a setting without processing.
TEST(ExportAudio, highPassFollowsItsSettingAndNoiseReductionChangesNothing) {
    FakeTakes takes;
    std::vector<float> sound = sine(3.0, 997.0, sineAmplitudeFor(-20.0));
    for (float& sample : sound) sample += 0.1f;
    takes.sounds[QStringLiteral("take")] = sound;
    // The mean of whole sine waves is close to 0, so what remains is the offset. The first second
    // is left out to give the filter time to settle.
    auto meanOf = [](const std::vector<float>& samples) {
        double sum = 0.0;
        for (std::size_t i = 48000; i < samples.size(); ++i) sum += samples[i];
        return sum / double(samples.size() - 48000);
    };
    struct Case {
        bool highPass;
        bool noiseReduction;
        double mean;  // of the film after its first second
    };
    // +6 dB to reach -14 LUFS doubles the offset when it stays.
    const Case cases[] = {{true, false, 0.0}, {true, true, 0.0}, {false, false, 0.2}, {false, true, 0.2}};
    std::map<bool, std::vector<float>> byFilter;
    for (const Case& c : cases) {
        ExportSettings settings;
        settings.highPass = c.highPass;
        settings.noiseReduction = c.noiseReduction;
        const auto result = StudioExporter::processAudio({{QStringLiteral("take"), 0.0, 3.0}}, {3.0}, settings, takes.reader());
        EXPECT_NEAR(meanOf(result.samples), c.mean, 0.002) << c.highPass << c.noiseReduction;
        // The first result for a filter setting is kept, and the second, which differs only in
        // noise reduction, must equal it sample by sample.
        if (!byFilter.count(c.highPass)) byFilter[c.highPass] = result.samples;
        else EXPECT_EQ(byFilter[c.highPass], result.samples) << "noise reduction changed the sound";
    }
}

// The shorter list decides: with two durations the third segment is not even read, and the film is
// (1.0 + 0.5) × 48000 = 72000 samples long.
TEST(ExportAudio, soundStagePairsSegmentsWithDurationsAndPassesReadErrorsOn) {
    FakeTakes takes;
    for (const char* name : {"a", "b", "c"}) takes.sounds[QLatin1String(name)] = sine(1.0, 440.0, 0.1);
    const std::vector<Segment> segments{{QStringLiteral("a"), 0, 1}, {QStringLiteral("b"), 0, 1}, {QStringLiteral("c"), 0, 1}};
    const auto result = StudioExporter::processAudio(segments, {1.0, 0.5}, ExportSettings{}, takes.reader());
    EXPECT_EQ(takes.reads, 2);
    EXPECT_EQ(result.samples.size(), 72000u);

    // The return type is spelled out because a body that only throws would be taken as returning
    // void, which does not fit SegmentReader.
    const StudioExporter::SegmentReader failing = [](const Segment& segment) -> std::vector<float> {
        throw StudioExporter::MediaFailure(segment.url, MediaError::described(QStringLiteral("unreadable")));
    };
    EXPECT_THROW(StudioExporter::processAudio(segments, {1.0, 1.0, 1.0}, ExportSettings{}, failing),
                 StudioExporter::MediaFailure);
}

// Real takes through the sound reader: each segment's range of its file.
TEST(ExportAudio, soundStageReadsTheSegmentsOfTakeFiles) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("sound-stage"));
    const QString quiet = folder + QStringLiteral("/quiet.mov");
    const QString loud = folder + QStringLiteral("/loud.mov");
    ASSERT_TRUE(writeTake(quiet, 3.0, sine(3.0, 997.0, sineAmplitudeFor(-30.0))));
    // Only the middle of this take is loud: the segment reads just that.
    ASSERT_TRUE(writeTake(loud, 3.0, joined({silence(1.0), sine(1.5, 997.0, sineAmplitudeFor(-18.0)), silence(0.5)})));
    // No reader is passed this time, so the files themselves are read. The takes are 12 dB apart,
    // and the loud one has silence on both sides of its range, which would show up if the wrong
    // part were read.
    const std::vector<Segment> segments{{quiet, 0.5, 2.5}, {loud, 1.0, 2.5}};
    const auto result = StudioExporter::processAudio(segments, {2.0, 1.5}, ExportSettings{});
    ASSERT_EQ(result.samples.size(), 168000u);
    // The second take starts at sample 96000; both windows keep clear of the edges between sounds.
    EXPECT_NEAR(rmsDb(result.samples, 24000, 90000), rmsDb(result.samples, 110000, 160000), 0.1);
    EXPECT_NEAR(result.after.integrated, -14.0, 0.1);
}

// The temporary sound file: CAF, 32-bit float PCM, 48 kHz, one channel, every sample as it was.
TEST(ExportAudio, writeCAFWritesFloatSamplesAsTheyAre) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("caf"));
    const QString path = folder + QStringLiteral("/sound.caf");
    // The last four are both ends of the normal range, a value that 16- or 24-bit whole numbers
    // would turn into 0, and zero itself.
    const std::vector<float> samples = joined({noise(0.7, 1.0, 3), {-1.0f, 1.0f, 1e-30f, 0.0f}});
    StudioExporter::writeCAF(samples, path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("caff"));
    const qsizetype desc = bytes.indexOf("desc");
    ASSERT_GT(desc, 0);
    // A chunk opens with a 4-byte type and an 8-byte size, so its contents start 12 bytes on. CAF
    // stores its numbers in big-endian order.
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData() + desc + 12);  // after type and size
    const quint64 rateBits = qFromBigEndian<quint64>(d);
    double rate = 0.0;
    // The rate is a double: its bytes are put in order as a whole number first and then copied
    // over, since a cast between the two would change the value.
    std::memcpy(&rate, &rateBits, sizeof rate);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d + 8), 4), QByteArray("lpcm"));
    EXPECT_EQ(qFromBigEndian<quint32>(d + 12) & 1u, 1u);  // floating point
    EXPECT_EQ(qFromBigEndian<quint32>(d + 16), 4u);       // bytes per packet
    EXPECT_EQ(qFromBigEndian<quint32>(d + 20), 1u);       // frames per packet
    EXPECT_EQ(qFromBigEndian<quint32>(d + 24), 1u);       // channels
    EXPECT_EQ(qFromBigEndian<quint32>(d + 28), 32u);      // bits

    const auto back = decodeAudioSamples(path, 48000, 1);
    ASSERT_TRUE(back);
    // Exact equality, which only a format that keeps the floats unchanged can meet.
    EXPECT_EQ(*back, samples);

    // A missing folder is not created; the write fails.
    EXPECT_THROW(StudioExporter::writeCAF(samples, folder + QStringLiteral("/no/such/folder/sound.caf")),
                 StudioExporter::MediaFailure);
}

// The object owns its file: the file is written while the object lives and goes with it at the end
// of the inner block. The path is copied out first, so that it can be checked afterwards.
TEST(ExportAudio, temporarySoundFileIsNamedAndRemoved) {
    QString path;
    {
        StudioExporter::TemporarySoundFile temporary;
        path = temporary.path();
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^cadenzo-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.caf$"))
                        .match(info.fileName())
                        .hasMatch())
            << info.fileName().toStdString();
        StudioExporter::writeCAF(sine(0.1, 440.0, 0.1), path);
        EXPECT_TRUE(QFile::exists(path));
        // The second object lives for this line only, and its end must not touch the first one's
        // file.
        EXPECT_NE(StudioExporter::TemporarySoundFile().path(), path);
    }
    EXPECT_FALSE(QFile::exists(path));
}

// The film's sound track: the sound file no longer than the picture, encoded as AAC.
TEST(ExportAudio, soundTrackFitsThePictureAndBecomesAnAacTrack) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("sound-track"));
    const QString sound = folder + QStringLiteral("/sound.caf");
    const std::vector<float> samples = sine(2.0, 440.0, 0.3);
    StudioExporter::writeCAF(samples, sound);

    // 1.5 s keeps the first 72000 of 96000 samples. For a picture longer than the sound nothing is
    // added, so the 3 s case returns the samples as they are.
    const auto cut = StudioExporter::soundTrack(sound, 1.5);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->samples, std::vector<float>(samples.begin(), samples.begin() + 72000));
    EXPECT_EQ(cut->settings.encoder, QStringLiteral("aac"));
    EXPECT_EQ(cut->settings.sampleRate, 48000);
    EXPECT_EQ(cut->settings.channels, 1);
    const auto whole = StudioExporter::soundTrack(sound, 3.0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->samples, samples);

    const QString pictures = folder + QStringLiteral("/pictures.mov");
    ASSERT_TRUE(writeTake(pictures, 0.5, std::nullopt));
    // A file without a sound track gives an empty result, while a file that cannot be opened
    // throws, so callers have to handle the two separately.
    EXPECT_FALSE(StudioExporter::soundTrack(pictures, 0.5));
    EXPECT_THROW(StudioExporter::soundTrack(folder + QStringLiteral("/missing.caf"), 1.0), StudioExporter::MediaFailure);

    // A film with that track.
    MediaVideoSettings video;
    video.width = 160;
    video.height = 120;
    video.preset = QStringLiteral("ultrafast");
    const QString filmPath = folder + QStringLiteral("/film.mp4");
    auto writer = MediaWriter::create(filmPath, video, cut->settings);
    ASSERT_TRUE(writer);
    const auto frames = MediaFixtures::frames(QStringLiteral("testsrc2=size=160x120:rate=30:duration=1.5"));
    // The frame's number is its time: 45 frames at 30 a second make 1.5 s, the length of the cut
    // sound.
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(writer->writeVideo(frames[i], std::int64_t(i)));
    ASSERT_TRUE(writer->writeAudio(cut->samples.data(), int(cut->samples.size()), 0));
    // The film has to be finished before it is probed, as an MP4 cannot be read until its index is
    // written.
    ASSERT_TRUE(writer->finish());
    const auto info = probeMedia(filmPath);
    ASSERT_TRUE(info && info->firstAudio());
    EXPECT_EQ(info->firstAudio()->codec, QStringLiteral("aac"));
    // AAC works in blocks of 1024 samples, about 21 ms, so the track's length need not match
    // exactly.
    EXPECT_NEAR(info->firstAudio()->durationSeconds, 1.5, 0.03);
    const std::vector<float> heard = StudioExporter::readAudio(filmPath, 0.0, std::nullopt);
    // A sine's level is its amplitude over the square root of 2: 0.3 gives about -13.5 dB. The
    // window leaves out 0.1 s at both ends, where the encoding disturbs the tone.
    EXPECT_NEAR(rmsDb(heard, 4800, 67200), 20.0 * std::log10(0.3 / std::sqrt(2.0)), 0.2);
}

}  // namespace
