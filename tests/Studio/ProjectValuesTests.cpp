/*
 * Pins down the plain values of a recording project: crop geometry, raw texts, take selection,
 * trims and number formatting. Most tests run a table of inputs against exact expected results,
 * with the failing row's input printed. The signature tests build on two others: selectedTake
 * decides which take a step contributes, and shortestDecimal gives the number texts seen in the
 * signature. The last test follows bad numbers through a project: encoding fails, sanitizeNumbers
 * repairs the fields, and encoding then succeeds.
 */
#include "Studio/ProjectCoding.h"
#include "Studio/RecordingProject.h"

#include "StudioPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The centre is a fraction of the picture, and the crop is pushed back inside when it would
// overhang. For the square at centerX 0.25, x would be 480 − 540 = −60 and becomes 0. For the
// square at centerY 0.9, y would be 1728 − 540 = 1188 and stops at 1920 − 1080 = 840.
TEST(Framing, cropRectTable) {
    using Aspect = Framing::Aspect;
    struct Case {
        double w, h;
        Aspect aspect;
        double centerX, centerY;
        QRectF expected;
    };
    const Case kCases[] = {
        {1920, 1080, Aspect::landscape, 0.5, 0.5, {0, 0, 1920, 1080}},
        {1920, 1080, Aspect::vertical, 0.5, 0.5, {656, 0, 608, 1080}},  // width 607.5 up, x 656.25 down
        {1920, 1080, Aspect::vertical, 0.0, 0.5, {0, 0, 608, 1080}},
        {1920, 1080, Aspect::vertical, 1.0, 0.5, {1312, 0, 608, 1080}},  // 1312.5 would round to 1313, one pixel past the edge
        {1920, 1080, Aspect::square, 0.25, 0.5, {0, 0, 1080, 1080}},     // the lower bound 0 applies
        {1920, 1080, Aspect::portrait, 0.5, 0.5, {528, 0, 864, 1080}},
        {1080, 1920, Aspect::landscape, 0.5, 0.5, {0, 656, 1080, 608}},
        {1080, 1920, Aspect::vertical, 0.5, 0.5, {0, 0, 1080, 1920}},
        {1080, 1920, Aspect::landscape, 0.5, 0.0, {0, 0, 1080, 608}},
        {1080, 1920, Aspect::square, 0.5, 0.9, {0, 840, 1080, 1080}},    // y capped at h − height
    };
    for (const Case& c : kCases) {
        const Framing framing{c.aspect, c.centerX, c.centerY};
        EXPECT_EQ(framing.cropRect(QSizeF(c.w, c.h)), c.expected)
            << c.w << "x" << c.h << " " << Framing::rawValue(c.aspect).toStdString() << " " << c.centerX << "," << c.centerY;
    }
}

TEST(ProjectValues, rawTextsAreExactAndInOrder) {
    QStringList aspects;
    for (Framing::Aspect aspect : Framing::allAspects()) aspects.append(Framing::rawValue(aspect));
    EXPECT_EQ(aspects, (QStringList{u8("16:9"), u8("9:16"), u8("1:1"), u8("4:5")}));
    // Compared exactly, so the ratio has to be the double nearest to 16/9, not a rounded decimal
    // such as 1.7778.
    EXPECT_EQ(Framing::ratio(Framing::Aspect::landscape), 1.7777777777777777);
    EXPECT_EQ(Framing::aspectFromRawValue(u8("4:5")), Framing::Aspect::portrait);
    // An unknown text gives no value instead of a default. The match is also case-sensitive, as
    // "H264" and "Box" show below.
    EXPECT_EQ(Framing::aspectFromRawValue(u8("16:10")), std::nullopt);
    EXPECT_EQ(ExportSettings::codecFromRawValue(u8("hevc")), ExportSettings::Codec::hevc);
    EXPECT_EQ(ExportSettings::codecFromRawValue(u8("H264")), std::nullopt);
    EXPECT_EQ(ExportSettings::loudnessFromRawValue(u8("podcast")), ExportSettings::Loudness::podcast);
    EXPECT_EQ(ExportSettings::captionStyleFromRawValue(u8("none")), ExportSettings::CaptionStyle::none);
    EXPECT_EQ(ExportSettings::captionStyleFromRawValue(u8("Box")), std::nullopt);
}

// Writes the trims straight into the fields, bypassing setTrim, so a test can plant values that
// setTrim would replace. The selection tests also need each call to give a take with an id of its
// own.
Take take(double trimIn = 0, std::optional<double> trimOut = std::nullopt) {
    Take made = Take::make(u8("takes/x.mov"), 4.0, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
    made.trimIn = trimIn;
    made.trimOut = trimOut;
    return made;
}

TEST(RecordingStep, selectedTakeFallsBackToTheLastTake) {
    RecordingStep step = RecordingStep::make(u8("Intro"), u8("Hello."));
    // The checks compare addresses, so selectedTake must return a pointer into step.takes and not
    // to a copy. Such a pointer lasts only as long as the list's storage is left alone.
    EXPECT_EQ(step.selectedTake(), nullptr);  // no takes
    step.takes = {take(), take(), take()};
    EXPECT_EQ(step.selectedTake(), &step.takes[2]);  // no selection
    step.selectedTakeID = step.takes[1].id;
    EXPECT_EQ(step.selectedTake(), &step.takes[1]);
    // An id that matches no take behaves like no selection: the last take is used, and the result
    // is not null while takes remain.
    step.selectedTakeID = QUuid::createUuid();  // a removed take
    EXPECT_EQ(step.selectedTake(), &step.takes[2]);
}

// Sets both export settings that the signature spells out, so the expected texts below do not hang
// on the defaults of make.
RecordingProject signatureProject() {
    RecordingProject project = RecordingProject::make(u8("Talk"), QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
    project.exportSettings.autoTrim = true;
    project.exportSettings.padding = 0.3;
    return project;
}

// The text is a version mark, the auto-trim flag and the padding, each closed by a bar, then one
// id:trimIn:trimOut entry per contributing step, joined by commas. A missing trimOut is written as
// -1.0. With no steps the text ends at the last bar.
TEST(RecordingProject, selectedTakesSignature) {
    RecordingProject project = signatureProject();
    EXPECT_EQ(project.selectedTakesSignature(), u8("v3|true|0.3|"));

    RecordingStep first = RecordingStep::make(u8("One"), u8("One."));
    first.takes = {take(0)};
    project.steps = {first};
    // The signature writes ids in upper case without braces, while QUuid::toString gives lower
    // case, hence the conversion.
    const QString firstEntry = first.takes[0].id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(project.selectedTakesSignature(), u8("v3|true|0.3|") + firstEntry + u8(":0.0:-1.0"));

    // A step without takes adds nothing, not even an extra comma, so the entries of the first and
    // third steps end up side by side.
    RecordingStep empty = RecordingStep::make(u8("Two"), u8("Two."));
    RecordingStep third = RecordingStep::make(u8("Three"), u8("Three."));
    third.takes = {take(1.25, 12.0)};
    project.steps = {first, empty, third};
    project.exportSettings.autoTrim = false;
    // A whole number keeps its decimal part in the signature: 1 is written as 1.0.
    project.exportSettings.padding = 1;
    const QString thirdEntry = third.takes[0].id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(project.selectedTakesSignature(), u8("v3|false|1.0|") + firstEntry + u8(":0.0:-1.0,") + thirdEntry + u8(":1.25:12.0"));
}

TEST(RecordingProject, signatureChangesOnlyWithWhatTheCaptionsAreMadeFrom) {
    RecordingProject base = signatureProject();
    RecordingStep selected = RecordingStep::make(u8("One"), u8("One."));
    selected.takes = {take(), take()};
    // Only the first step has an explicit selection. A take appended there changes nothing,
    // whereas one appended to the second step becomes its last take and so the one that counts.
    selected.selectedTakeID = selected.takes[0].id;
    RecordingStep unselected = RecordingStep::make(u8("Two"), u8("Two."));
    unselected.takes = {take()};
    base.steps = {selected, unselected};
    const QString before = base.selectedTakesSignature();

    struct Case {
        const char* change;
        std::function<void(RecordingProject&)> apply;
        bool changes;
    };
    // The padding row differs from 0.3 only in the last bits of the double, so the signature must
    // carry full precision. With two decimals both would read 0.30 and the change would go
    // unnoticed.
    const Case kCases[] = {
        {"star the selected take", [](RecordingProject& p) { p.steps[0].takes[0].isStarred = true; }, false},
        {"retitle and reword", [](RecordingProject& p) { p.steps[0].title = u8("X"); p.steps[1].text = u8("Y."); }, false},
        {"add a take where another is selected", [](RecordingProject& p) { p.steps[0].takes.append(take()); }, false},
        {"add a take where none is selected", [](RecordingProject& p) { p.steps[1].takes.append(take()); }, true},
        {"select another take", [](RecordingProject& p) { p.steps[0].selectedTakeID = p.steps[0].takes[1].id; }, true},
        {"trim the selected take", [](RecordingProject& p) { p.steps[0].takes[0].trimIn = 0.5; }, true},
        {"end the selected take early", [](RecordingProject& p) { p.steps[0].takes[0].trimOut = 3.0; }, true},
        {"reorder the steps", [](RecordingProject& p) { std::swap(p.steps[0], p.steps[1]); }, true},
        {"turn auto-trim off", [](RecordingProject& p) { p.exportSettings.autoTrim = false; }, true},
        {"change the padding", [](RecordingProject& p) { p.exportSettings.padding = 0.30000000000000004; }, true},
    };
    for (const Case& c : kCases) {
        // Each case edits a fresh copy, so the rows are independent and their order does not
        // matter.
        RecordingProject changed = base;
        c.apply(changed);
        EXPECT_EQ(changed.selectedTakesSignature() != before, c.changes) << c.change;
    }
}

// The text is the shortest that reads back as the same double, so 0.1 + 0.2 needs 17 digits while
// 0.3 needs one. Whole numbers get ".0", 100000 stays free of an exponent, and 1e-7 is written
// with a two-digit exponent.
TEST(RecordingProject, shortestDecimalTexts) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case kCases[] = {{0.3, "0.3"}, {12, "12.0"}, {-1, "-1.0"}, {0, "0.0"}, {1.25, "1.25"},
                           {0.1 + 0.2, "0.30000000000000004"}, {100000, "100000.0"}, {1e-7, "1e-07"}};
    for (const Case& c : kCases) EXPECT_EQ(shortestDecimal(c.value), QString::fromLatin1(c.expected)) << c.value;
}

// A value that is not a number must not reach the project, or no later save could succeed.
TEST(RecordingProject, numbersThatAreNotFiniteAreSanitisedSoTheProjectStaysWritable) {
    const QDateTime now(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    EXPECT_EQ(Take::make(u8("takes/a.mov"), kInfinity, now).duration, 0.0);   // an indefinite length
    EXPECT_EQ(Take::make(u8("takes/a.mov"), kNaN, now).duration, 0.0);
    EXPECT_EQ(Take::make(u8("takes/a.mov"), 3.5, now).duration, 3.5);

    struct TrimCase {
        double start;
        std::optional<double> end;
        double trimIn;
        std::optional<double> trimOut;
    };
    // A start that is negative or not finite becomes 0, and an end that is not finite becomes no
    // end. The two are judged separately: an end before the start, as in 3.0 to 1.0, is neither
    // swapped nor dropped.
    const TrimCase kTrims[] = {
        {kNaN, 2.0, 0.0, 2.0},         {-0.5, 2.0, 0.0, 2.0},  {1.0, kNaN, 1.0, std::nullopt},
        {kInfinity, -kInfinity, 0.0, std::nullopt}, {3.0, 1.0, 3.0, 1.0},  // order kept as given
        {0.5, std::nullopt, 0.5, std::nullopt},
    };
    for (const TrimCase& c : kTrims) {
        Take trimmed = take();
        trimmed.setTrim(c.start, c.end);
        EXPECT_EQ(trimmed.trimIn, c.trimIn) << c.start;
        EXPECT_EQ(trimmed.trimOut, c.trimOut) << c.start;
    }

    // The bad values go directly into the fields because make and setTrim would already have
    // replaced them.
    RecordingProject project = signatureProject();
    RecordingStep step = RecordingStep::make(u8("One"), u8("One."));
    step.takes = {take(kNaN, kInfinity)};
    step.takes[0].duration = -kInfinity;
    project.steps = {step};
    project.framing.centerX = kNaN;
    project.exportSettings.padding = kInfinity;
    Caption caption;
    caption.start = 1.0;
    caption.end = kNaN;
    caption.wordStarts = {1.0, kNaN};
    project.captions = {caption};

    QString failed;
    // Encoding refuses the whole project and fills the text passed in, rather than writing a file
    // with some numbers missing.
    EXPECT_EQ(ProjectCoding::encode(project, &failed), std::nullopt);
    EXPECT_FALSE(failed.isEmpty());

    // The return value reports whether anything was replaced.
    EXPECT_TRUE(project.sanitizeNumbers());
    const Take& fixed = project.steps[0].takes[0];
    EXPECT_EQ(fixed.duration, 0.0);
    EXPECT_EQ(fixed.trimIn, 0.0);
    EXPECT_EQ(fixed.trimOut, std::nullopt);
    EXPECT_EQ(project.framing.centerX, 0.5);
    // The 0.3 set by signatureProject was overwritten with infinity above, so this is a fixed
    // fallback and not a restored value.
    EXPECT_EQ(project.exportSettings.padding, 0.3);
    // A caption end that is not a number collapses onto the caption's start. The bad word start
    // also becomes 1.0, which here is both the caption's start and the preceding word's, and the
    // list keeps its length.
    EXPECT_EQ(project.captions[0].end, 1.0);
    EXPECT_EQ(project.captions[0].wordStarts, (QList<double>{1.0, 1.0}));
    EXPECT_NE(ProjectCoding::encode(project), std::nullopt);
    EXPECT_FALSE(project.sanitizeNumbers());  // nothing left to replace
}

}  // namespace
