/*
 * Checks how takes become the stretches of an exported film: finding speech in samples, reading a
 * range of sound, turning a project's steps into segments, and laying those segments out as a
 * preview. Most tests write small media files into a fresh folder, run StudioExporter on them and
 * compare times in seconds, with sound counted at 48 kHz. The later tests build on what the
 * earlier ones establish: auto-trim expects the bounds found in bare samples, and the project
 * preview is compared with the one made directly from its segments. Failures are checked by type
 * and, where the user would read them, by text.
 */
#include "ExportFixtures.h"
#include "SoundSignals.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaProbe.h"
#include "Studio/ExportAudio.h"
#include "Studio/StudioExporter.h"

#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace StudioExporter {
// Declared in Segment's own namespace so that argument-dependent lookup finds it, both for the
// messages streamed below and when GoogleTest prints segments that differ.
inline std::ostream& operator<<(std::ostream& out, const Segment& s) {
    return out << s.url.toStdString() << " " << s.start << " to " << s.end;
}
}  // namespace StudioExporter

namespace {

using namespace ExportFixtures;
using namespace SoundSignals;
using StudioExporter::Segment;
using StudioExporter::SpeechBounds;

// Gives -1 for a file that cannot be probed, a length no real file has, so a comparison with the
// expected length fails instead of passing by chance.
double fileDuration(const QString& path) {
    const auto info = probeMedia(path);
    return info ? info->durationSeconds : -1.0;
}

// One row of the table below; padding and expected bounds are in seconds.
struct BoundsCase {
    const char* name;
    std::vector<float> samples;
    double padding;
    SpeechBounds expected;
};

TEST(ExportSegments, speechBoundsOfSamples) {
    // Only the frame that ends on the last sample is loud: it is not analysed, one sample more
    // and it is.
    auto loudLastFrame = [](std::size_t count) {
        // Frames are 960 samples, 20 ms at 48 kHz, so 2880 to 3840 is the fourth frame, 0.06 s to
        // 0.08 s. The count must be at least 3840 or the loop writes past the vector.
        std::vector<float> samples(count, 0.0f);
        for (std::size_t i = 2880; i < 3840; ++i) samples[i] = 0.5f;
        return samples;
    };
    // Never quieter than -45 dBFS, with speech 25 dB louder: the threshold follows the quietest
    // tenth, not the -60 dB least.
    const std::vector<float> busy = speechAndSilence(3.0, 1.0, 2.0, 0.01);
    // Padding widens the speech on both sides and is then cut to the sound: 1.0 - 0.3 = 0.70 and
    // 2.0 + 0.3 = 2.30, while 0.2 - 0.3 falls below zero and becomes 0.0, and 2.95 + 0.3 = 3.25
    // becomes 3.0.
    const BoundsCase cases[] = {
        {"speech from 1 s to 2 s, 0.3 s padding", speechAndSilence(3.0, 1.0, 2.0), 0.3, {0.70, 2.30}},
        {"no padding", speechAndSilence(3.0, 1.0, 2.0), 0.0, {1.00, 2.00}},
        {"a padding below zero counts as none", speechAndSilence(3.0, 1.0, 2.0), -0.5, {1.00, 2.00}},
        {"padding kept within the sound", speechAndSilence(3.0, 0.2, 2.95), 0.3, {0.0, 3.0}},
        {"no quiet frame anywhere", busy, 0.0, {1.00, 2.00}},
        {"pure silence stays whole", silence(3.0), 0.3, {0.0, 3.0}},
        {"50 ms stays whole", sine(0.05, 150.0, 0.3), 0.3, {0.0, 0.05}},
        {"60 ms stays whole", speechAndSilence(0.06, 0.03, 0.06), 0.0, {0.0, 0.06}},
        {"no samples", {}, 0.3, {0.0, 0.0}},
        {"the last frame is not analysed", loudLastFrame(3840), 0.0, {0.0, 0.08}},
        {"until one more sample follows it", loudLastFrame(3841), 0.0, {0.06, 0.08}},
    };
    for (const BoundsCase& c : cases) {
        const SpeechBounds bounds = StudioExporter::speechBounds(c.samples, c.padding);
        // The tolerance is about five samples, far less than a 20 ms frame, so bounds that are one
        // frame off fail.
        EXPECT_NEAR(bounds.start, c.expected.start, 1e-4) << c.name;
        EXPECT_NEAR(bounds.end, c.expected.end, 1e-4) << c.name;
    }
    // The busy sound really is above -60 dBFS in every frame.
    for (std::size_t i = 0; i + 960 <= busy.size(); i += 960) {
        // Ten times the logarithm of the mean square is the level in dBFS; -60 dB is a mean square
        // of 0.000001. A frame of pure zeros gives minus infinity and fails too.
        double sum = 0.0;
        for (std::size_t j = i; j < i + 960; ++j) sum += double(busy[j]) * busy[j];
        ASSERT_GT(10.0 * std::log10(sum / 960.0), -60.0);
    }
}

// Exact ranges through the sample-exact sound file; placement through a compressed take.
TEST(ExportSegments, readAudioReadsTheAskedRangeAt48kHz) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("read-audio"));
    std::vector<float> ramp(96000);
    // Each sample has a value of its own, so a range read one sample too early or too late cannot
    // equal the expected one.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 96000.0f;
    const QString caf = folder + QStringLiteral("/ramp.caf");
    StudioExporter::writeCAF(ramp, caf);
    // Half-open, like the ranges asked for: the sample at `to` is left out.
    auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<float>(ramp.begin() + std::ptrdiff_t(from), ramp.begin() + std::ptrdiff_t(to));
    };
    struct Case {
        const char* name;
        double start;
        std::optional<double> end;
        std::vector<float> expected;
    };
    // Times become sample numbers by multiplying by 48000 and rounding: 1.5 goes up to 2 and 10.4
    // down to 10, which leaves eight samples. Ranges reaching outside the file are cut to its
    // 96000 samples, and those with nothing left give an empty result, not a failure.
    const Case cases[] = {
        {"whole file", 0.0, std::nullopt, ramp},
        {"a quarter second from 0.25 s", 0.25, 0.5, slice(12000, 24000)},
        {"times round to the nearest sample", 1.5 / 48000.0, 10.4 / 48000.0, slice(2, 10)},
        {"from a start to the end of the file", 1.75, std::nullopt, slice(84000, 96000)},
        {"an end past the file", 1.9, 5.0, slice(91200, 96000)},
        {"a start before zero", -1.0, 0.1, slice(0, 4800)},
        {"a start past the end", 3.0, std::nullopt, {}},
        {"an end before the start", 1.0, 0.5, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(StudioExporter::readAudio(caf, c.start, c.end), c.expected) << c.name;

    // A compressed take: the sound lands where it was recorded, at 48 kHz from any rate.
    const QString mov = folder + QStringLiteral("/take.mov");
    ASSERT_TRUE(writeTake(mov, 2.0, joined({silence(1.0), sine(1.0, 440.0, 0.5)})));
    // The tone starts 1.0 s into the take and reading starts at 0.5 s, so it is expected 0.5 s, or
    // 24000 samples, into the result.
    const std::vector<float> middle = StudioExporter::readAudio(mov, 0.5, 1.5);
    ASSERT_EQ(middle.size(), 48000u);
    std::size_t onset = 0;
    while (onset < middle.size() && std::fabs(middle[onset]) < 0.05f) ++onset;
    // Within 1 ms. If no sample reaches the threshold, onset ends at 48000 and this fails.
    EXPECT_NEAR(double(onset), 24000.0, 48.0);

    const QString silentFilm = folder + QStringLiteral("/pictures.mov");
    ASSERT_TRUE(writeTake(silentFilm, 0.5, std::nullopt));
    // A film without a sound track is not an error here: callers get no samples, whereas a file
    // that cannot be opened throws, as checked next.
    EXPECT_TRUE(StudioExporter::readAudio(silentFilm, 0.0, std::nullopt).empty());

    const QString missing = folder + QStringLiteral("/missing.mov");
    // Caught by hand, not with EXPECT_THROW, because the path, the cause and the text of the
    // failure are checked as well.
    try {
        StudioExporter::readAudio(missing, 0.0, std::nullopt);
        ADD_FAILURE() << "a missing file was read";
    } catch (const StudioExporter::MediaFailure& failure) {
        EXPECT_EQ(failure.path(), missing);
        EXPECT_TRUE(failure.error().deviceMissing());
        // The text names the file alone, without its folder.
        EXPECT_TRUE(failure.localizedDescription().startsWith(QStringLiteral("missing.mov: ")));
    }
}

// Selected takes in step order: sentence clips whole, a take's file within its trims, short
// stretches left out.
TEST(ExportSegments, segmentsFollowSelectedTakesTrimsAndClips) {
    Film film(QStringLiteral("segments-trims"));
    const std::vector<float> tone = sine(1.0, 440.0, 0.2);
    for (const char* name : {"a", "c1", "c2", "d1", "d2", "e", "f", "g"})
        ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/%1.mov").arg(QLatin1String(name))), 1.0, tone));
    auto file = [](const char* name) { return QStringLiteral("takes/%1.mov").arg(QLatin1String(name)); };

    film.addStep(take(file("a"), 0.2, 0.8));
    film.project.steps.push_back(RecordingStep::make(QStringLiteral("Empty"), QStringLiteral("No takes")));
    // No c.mov is ever written, so this also shows that a take with clips does not need its own
    // file.
    film.addStep(take(file("c"), 0.5, 0.6, {file("c1"), file("c2")}));  // clips ignore the trims
    film.addStep(take(file("d1")));
    film.project.steps.back().takes.push_back(take(file("d2"), 0.5));
    // The step now holds two takes, and selecting the first by its id must keep d2 out of the
    // result even though d2 was added last.
    film.project.steps.back().selectedTakeID = film.project.steps.back().takes.front().id;
    film.addStep(take(file("e"), 0.95));       // 0.05 s left: dropped
    film.addStep(take(file("f"), 1.5, 2.0));   // starts after the end: dropped
    film.addStep(take(file("g"), 0.25, 5.0));  // ends at the file's end

    // Measured, not assumed to be 1.0, because the written file may be slightly longer or shorter.
    // All the takes are written alike, so the length of one serves for the others in the
    // comparison below.
    const double length = fileDuration(film.path(file("a")));
    ASSERT_NEAR(length, 1.0, 0.05);
    // The store keeps a project in a folder named after its id, in capitals and without braces;
    // the expected paths must be spelled the same way.
    const QString folder = film.root + QLatin1Char('/') + film.project.id.toString(QUuid::WithoutBraces).toUpper();
    const std::vector<Segment> expected{
        {folder + QStringLiteral("/takes/a.mov"), 0.2, 0.8},
        {folder + QStringLiteral("/takes/c1.mov"), 0.0, length},
        {folder + QStringLiteral("/takes/c2.mov"), 0.0, length},
        {folder + QStringLiteral("/takes/d1.mov"), 0.0, length},
        {folder + QStringLiteral("/takes/g.mov"), 0.25, length},
    };
    EXPECT_EQ(StudioExporter::segments(film.project, film.store), expected);

    // Nothing usable at all: an empty film, not a failure.
    RecordingProject shortOnly = film.project;
    // Steps 4 and 5 are e and f, counting from zero with the empty step as 1; adding a step
    // earlier in the film would shift them.
    shortOnly.steps = {film.project.steps[4], film.project.steps[5]};
    EXPECT_TRUE(StudioExporter::segments(shortOnly, film.store).empty());
}

TEST(ExportSegments, segmentsFailOnAFileTheyCannotLoad) {
    Film film(QStringLiteral("segments-failures"));
    // Opening for writing creates the file, and the temporary closes it at once. It lies one level
    // above the project folder, so the path with ".." names something that exists.
    ASSERT_TRUE(QFile(film.root + QStringLiteral("/elsewhere.mov")).open(QIODevice::WriteOnly));
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"missing", "takes/missing.mov"},
        {"not a movie", "project.json"},
        {"outside the project folder", "../elsewhere.mov"},
    };
    for (const Case& c : cases) {
        // The copy keeps the project's id, so the store still resolves its files in the same
        // folder, and each case starts without the steps of the one before.
        RecordingProject project = film.project;
        project.steps.clear();
        RecordingStep step = RecordingStep::make(QStringLiteral("Step"), QStringLiteral("Text"));
        step.takes = {take(QLatin1String(c.file))};
        project.steps = {step};
        EXPECT_THROW(StudioExporter::segments(project, film.store), StudioExporter::MediaFailure) << c.name;
    }
}

// Auto-trim narrows every file to its speech with the project's padding, never beyond the
// take's trims, and leaves takes without speech or without sound whole.
TEST(ExportSegments, autoTrimNarrowsToTheSpeech) {
    Film film(QStringLiteral("segments-autotrim"));
    film.project.exportSettings.autoTrim = true;
    auto file = [](const char* name) { return QStringLiteral("takes/%1.mov").arg(QLatin1String(name)); };
    const auto speech = speechAndSilence(3.0, 1.0, 2.0);
    for (const char* name : {"speech", "trimmed", "clip"}) ASSERT_TRUE(writeTake(film.path(file(name)), 3.0, speech));
    ASSERT_TRUE(writeTake(film.path(file("silent")), 1.0, silence(1.0)));
    ASSERT_TRUE(writeTake(film.path(file("nomic")), 1.0, std::nullopt));

    film.addStep(take(file("speech")));
    film.addStep(take(file("trimmed"), 0.9, 1.5));
    // Only the clip is written, not x.mov; the clip is narrowed to its speech just as a take's own
    // file is.
    film.addStep(take(file("x"), 0.0, std::nullopt, {file("clip")}));
    film.addStep(take(file("silent")));
    film.addStep(take(file("nomic"), 0.1, 0.9));

    const std::vector<Segment> segments = StudioExporter::segments(film.project, film.store);
    ASSERT_EQ(segments.size(), 5u);
    const double silentLength = fileDuration(film.path(file("silent")));
    // These rely on a new project's padding being 0.3 s. For the second take, 0.70 to 2.30 is cut
    // to its trims, 0.9 to 1.5; the take without sound keeps its trims, 0.1 to 0.9.
    const struct {
        double start, end;
    } expected[] = {{0.70, 2.30}, {0.9, 1.5}, {0.70, 2.30}, {0.0, silentLength}, {0.1, 0.9}};
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_NEAR(segments[i].start, expected[i].start, 1e-9) << segments[i];
        EXPECT_NEAR(segments[i].end, expected[i].end, 1e-9) << segments[i];
    }

    // Only the padding changes, so the same speech now gives 1.0 - 0.1 = 0.9 and 2.0 + 0.1 = 2.1.
    film.project.exportSettings.padding = 0.1;
    const std::vector<Segment> tighter = StudioExporter::segments(film.project, film.store);
    ASSERT_FALSE(tighter.empty());
    EXPECT_NEAR(tighter.front().start, 0.9, 1e-9);
    EXPECT_NEAR(tighter.front().end, 2.1, 1e-9);
}

// The preview lays the segments back to back in 1/600 s: pictures on one track, sound on
// the other, gaps where a file has none, and the first picture's turn for the whole film.
TEST(ExportSegments, previewLaysSegmentsOnOneTimeLine) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("preview"));
    const QString turned = folder + QStringLiteral("/turned.mov");
    const QString mute = folder + QStringLiteral("/mute.mov");
    const QString shortSound = folder + QStringLiteral("/short-sound.mov");
    const QString soundOnly = folder + QStringLiteral("/sound-only.mov");
    ASSERT_TRUE(writeTake(turned, 1.0, sine(1.0, 440.0, 0.2), true, 90));
    ASSERT_TRUE(writeTake(mute, 1.0, std::nullopt));
    ASSERT_TRUE(writeTake(shortSound, 1.0, sine(0.4, 440.0, 0.2)));
    ASSERT_TRUE(writeTake(soundOnly, 1.0, sine(1.0, 440.0, 0.2), false));

    const std::vector<Segment> segments{
        {turned, 0.0011, 0.8}, {mute, 0.1, 0.9}, {shortSound, 0.2, 0.9}, {soundOnly, 0.0, 0.5}};
    const StudioExporter::PreviewItem item = StudioExporter::previewItem(segments);
    // 0.0011 s is 0.66 of a 1/600 s step: it starts one step in.
    const double first = 0.8 - 1.0 / 600.0;
    using Piece = StudioExporter::PreviewItem::Piece;
    // Each piece starts where the segment before it ended: the second lasts 0.8 s, so the third
    // begins at first + 0.8. The file with only sound adds no piece here.
    const std::vector<Piece> video{{turned, 1.0 / 600.0, 0.8, 0.0}, {mute, 0.1, 0.9, first}, {shortSound, 0.2, 0.9, first + 0.8}};
    ASSERT_EQ(item.video.size(), video.size());
    for (std::size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(item.video[i].url, video[i].url);
        EXPECT_NEAR(item.video[i].sourceStart, video[i].sourceStart, 1e-12);
        EXPECT_NEAR(item.video[i].sourceEnd, video[i].sourceEnd, 1e-12);
        EXPECT_NEAR(item.video[i].filmStart, video[i].filmStart, 1e-12);
    }
    // Three sounds for four segments: the mute file adds none, and the next sound still starts at
    // first + 0.8, leaving the gap.
    ASSERT_EQ(item.sound.size(), 3u);
    EXPECT_EQ(item.sound[0].url, turned);
    EXPECT_NEAR(item.sound[0].filmStart, 0.0, 1e-12);
    EXPECT_EQ(item.sound[1].url, shortSound);
    EXPECT_NEAR(item.sound[1].sourceStart, 0.2, 1e-12);
    EXPECT_NEAR(item.sound[1].sourceEnd, 0.4, 0.03);  // as far as the file has sound
    EXPECT_NEAR(item.sound[1].filmStart, first + 0.8, 1e-12);
    EXPECT_EQ(item.sound[2].url, soundOnly);
    // The third segment takes its full 0.7 s although its sound stops after about 0.2 s; placing
    // this one where the sound ran out would put it out of step with the pictures.
    EXPECT_NEAR(item.sound[2].filmStart, first + 1.5, 1e-12);
    EXPECT_EQ(item.rotationDegrees, 90);
    // The four lengths add up to first + 0.8 + 0.7 + 0.5.
    EXPECT_NEAR(item.durationSeconds, first + 2.0, 1e-12);

    EXPECT_THROW(StudioExporter::previewItem({{folder + QStringLiteral("/missing.mov"), 0.0, 1.0}}),
                 StudioExporter::MediaFailure);
}

// The outcome of a preview task, awaited as a caller's coroutine would, on this thread's
// event loop.
struct PreviewOutcome {
    std::optional<StudioExporter::PreviewItem> item;
    std::exception_ptr error;
    // Tells a task still running from one that ended; item and error are both empty until then.
    bool done = false;
};

// Both parameters are taken by value so that the coroutine's frame owns them across the
// suspension. The shared outcome stays valid even if preview() stops waiting and returns first.
QCoro::Task<> awaitPreview(QCoro::Task<StudioExporter::PreviewItem> task, std::shared_ptr<PreviewOutcome> outcome) {
    try {
        outcome->item = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set last, after the item or the error is stored, because the waiting loop reads the outcome
    // as soon as it sees this.
    outcome->done = true;
}

PreviewOutcome preview(const Film& film) {
    auto outcome = std::make_shared<PreviewOutcome>();
    auto waiting = awaitPreview(StudioExporter::previewItem(film.project, film.store), outcome);
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one. After 20 s without an end the outcome has neither item nor error, so the callers' own
    // assertions fail.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return outcome->done; }, 20000));
    return *outcome;
}

TEST(ExportSegments, previewOfAProjectIsMadeOffTheCallingThread) {
    Film film(QStringLiteral("preview-project"));
    PreviewOutcome empty = preview(film);
    ASSERT_TRUE(empty.error);
    try {
        // Rethrown so that the error's value can be compared, not only its type. The assertion
        // before it matters: rethrowing a null pointer is undefined.
        std::rethrow_exception(empty.error);
    } catch (const StudioExporter::ExportError& error) {
        EXPECT_EQ(error, StudioExporter::ExportError::nothingToExport());
    } catch (...) {
        ADD_FAILURE() << "another failure than nothing to export";
    }

    ASSERT_TRUE(writeTake(film.path(QStringLiteral("takes/a.mov")), 1.0, sine(1.0, 440.0, 0.2)));
    film.addStep(take(QStringLiteral("takes/a.mov"), 0.25));
    const PreviewOutcome made = preview(film);
    ASSERT_TRUE(made.item);
    // The awaited preview must equal the one made step by step from the same project.
    EXPECT_EQ(*made.item, StudioExporter::previewItem(StudioExporter::segments(film.project, film.store)));
    EXPECT_EQ(made.item->video.size(), 1u);

    // One take that cannot be loaded fails the whole preview, even though the first step is still
    // usable.
    film.addStep(take(QStringLiteral("takes/missing.mov")));
    const PreviewOutcome failed = preview(film);
    ASSERT_TRUE(failed.error);
    EXPECT_THROW(std::rethrow_exception(failed.error), StudioExporter::MediaFailure);
}

TEST(ExportSegments, errorsDescribeThemselves) {
    // The language is shared by the whole process, so it is kept here and put back at the end. The
    // checks in between are EXPECT, since a failed ASSERT would return before that.
    const QString language = Localization::language();
    for (const char* code : {"en", "he"}) {
        Localization::setLanguage(QLatin1String(code));
        SCOPED_TRACE(code);
        // The given message is passed through unchanged in both languages.
        EXPECT_EQ(StudioExporter::ExportError::failed(QStringLiteral("export session")).localizedDescription(),
                  QStringLiteral("export session"));
        for (const auto& [error, key] : {std::pair{StudioExporter::ExportError::nothingToExport(), "studio.export.error.empty"},
                                        std::pair{StudioExporter::ExportError::noVideo(), "studio.export.error.noVideo"}}) {
            const QString text = error.localizedDescription();
            EXPECT_EQ(text, Localization::text(QLatin1String(key)));
            // Comparing with the looked-up text alone would also pass if both were just the key.
            EXPECT_NE(text, QLatin1String(key)) << "no text for " << key;
        }
    }
    Localization::setLanguage(language);
}

}  // namespace
