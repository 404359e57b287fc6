// The stage's presenters: what the record controls hold per phase, when recording may start,
// the level meter's segments, the crop frame's drag, and the step list's texts and menu.

#include "TestSupport.h"

#include "Platform/Localization.h"
#include "StudioUI/CropDrag.h"
#include "StudioUI/LevelMeterSegments.h"
#include "StudioUI/RecordControlsContent.h"
#include "StudioUI/StepListContent.h"

#include "InterfaceKit/Tokens.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Phase = StudioModel::Phase;
using Item = RecordControlsContent::Item;

// Expected texts go through the same lookup as the code under test, so they follow whatever
// language is set.
QString text(const char* key) { return Localization::text(QString::fromUtf8(key)); }
QString format(const char* key, int n) { return Localization::format(QString::fromUtf8(key), n); }

TEST(RecordControlsContent, eachPhaseShowsItsPartsWithSentencesCountedFromOne) {
    // Each row gives the full content of one phase. Parts a phase does not use are expected as an
    // empty text or a countdown of 0, so a value left over from another phase would show.
    struct Case {
        const char* what;
        Phase phase;
        QList<Item> items;
        QString symbol;
        QString label;
        int countdown;
    };
    const Case cases[] = {
        {"guiding the whole step", Phase::guiding(std::nullopt), {Item::phaseLabel, Item::stopButton}, "ear",
         text("studio.phase.guiding"), 0},
        {"guiding sentence 0", Phase::guiding(0), {Item::phaseLabel, Item::stopButton}, "ear",
         format("studio.phase.guidingSentence %lld", 1), 0},
        {"countdown 3", Phase::countdown(3), {Item::countdown, Item::stopButton}, "", "", 3},
        {"recording the whole step", Phase::recording(std::nullopt),
         {Item::recordingDot, Item::phaseLabel, Item::stopButton}, "", text("studio.phase.recording"), 0},
        {"recording sentence 2", Phase::recording(2), {Item::recordingDot, Item::phaseLabel, Item::stopButton}, "",
         format("studio.phase.recordingSentence %lld", 3), 0},
        {"saving", Phase::saving(), {Item::spinner}, "", "", 0},
        {"idle", Phase::idle(), {Item::recordButton}, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordControlsContent content = RecordControlsContent::forPhase(c.phase);
        // The lists are compared in order, so the sequence of the parts matters as well as which
        // ones are there.
        EXPECT_EQ(content.items, c.items);
        EXPECT_EQ(content.symbol, c.symbol);
        EXPECT_EQ(content.labelText, c.label);
        EXPECT_EQ(content.countdown, c.countdown);
    }
    // The sentence texts carry the number, not the key's placeholder.
    EXPECT_TRUE(RecordControlsContent::forPhase(Phase::recording(2)).labelText.contains(QLatin1Char('3')));
    // The table builds its expected labels with the same formatting call, so a number that was
    // never filled in would match on both sides. These two checks look at the finished text
    // itself.
    EXPECT_FALSE(RecordControlsContent::forPhase(Phase::recording(2)).labelText.contains(QStringLiteral("%lld")));
}

TEST(RecordControlsContent, recordNeedsASelectedStepAndARunningCapture) {
    using Kind = StudioCapture::State::Kind;
    struct Case {
        bool selected;
        Kind capture;
        bool enabled;
    };
    // The second row varies only the selection and the later rows only the capture state, so each
    // condition is seen to block recording by itself. A capture that is already recording cannot
    // start another.
    const Case cases[] = {
        {true, Kind::running, true},    {false, Kind::running, false}, {true, Kind::idle, false},
        {true, Kind::recording, false}, {true, Kind::denied, false},   {true, Kind::failed, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordEnabled(c.selected, c.capture), c.enabled) << c.selected << ' ' << int(c.capture);
}

TEST(LevelMeterSegments, litSegmentsColoursAndSpokenValue) {
    struct Case {
        double level;
        int lit;
        const char* spoken;
    };
    // The meter has twelve segments, so 0.5 lights 6, and 10.5 twelfths lights 11 because the
    // half-filled one counts. The spoken value is cut and not rounded: 0.875 is read as 87%. NaN
    // has to be caught, as it has no defined conversion to an integer, and shows as silence.
    const Case cases[] = {
        {0.0, 0, "0%"},
        {0.5, 6, "50%"},
        {10.0 / 12.0, 10, "83%"},  // exactly ten twelfths: no magenta segment yet
        {10.5 / 12.0, 11, "87%"},
        {1.0, 12, "100%"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LevelMeterSegments::litCount(c.level), c.lit);
        EXPECT_EQ(LevelMeterSegments::accessibleValue(c.level), QString::fromUtf8(c.spoken));
        // Runs over every segment, so the count, the lit test and the colour must agree for the
        // same level.
        for (int i = 0; i < LevelMeterSegments::kCount; ++i) {
            const bool lit = i < c.lit;
            EXPECT_EQ(LevelMeterSegments::isLit(i, c.level), lit) << "segment " << i;
            // Lit or not is decided first: an unlit segment is faint paper wherever it stands.
            // Among the lit ones, indices 10 and 11 are magenta, so that colour first appears when
            // eleven are lit.
            const QColor expected = !lit   ? Tokens::paper.color(LevelMeterSegments::kUnlitOpacity)
                                    : i >= 10 ? Tokens::magenta.color()
                                              : Tokens::sky.color();
            EXPECT_EQ(LevelMeterSegments::color(i, c.level), expected) << "segment " << i;
        }
    }
}

Framing vertical(double x = 0.5, double y = 0.5) { return Framing{Framing::Aspect::vertical, x, y}; }

TEST(CropFrameGeometry, theClearRectangleOfAVerticalFrameOnASixteenByNinePreview) {
    const QSizeF size(800, 450);
    const QRectF crop = vertical().cropRect(size);
    // A 9:16 frame 450 high is 253.1 wide, kept as 253. Centring leaves 547 to share, or 273.5 a
    // side, and the left edge is the whole number 273.
    EXPECT_EQ(crop, QRectF(273, 0, 253, 450));

    const QPainterPath dimmed = CropFrameGeometry::dimmedArea(size, crop);
    // The crop runs from x 273 to 526, so the points at 100 and 700 lie to either side of it and
    // 400 lies within.
    EXPECT_TRUE(dimmed.contains(QPointF(100, 225)));
    EXPECT_TRUE(dimmed.contains(QPointF(700, 225)));
    EXPECT_FALSE(dimmed.contains(QPointF(400, 225))) << "the crop rectangle stays clear";

    // Landscape is the one aspect without an active crop frame.
    EXPECT_FALSE(CropFrameGeometry::isActive(Framing::Aspect::landscape));
    for (auto aspect : {Framing::Aspect::vertical, Framing::Aspect::square, Framing::Aspect::portrait})
        EXPECT_TRUE(CropFrameGeometry::isActive(aspect));
}

TEST(CropFrameGeometry, aDragMovesTheCentreByItsShareOfThePreviewClampedToTheEdges) {
    const QSizeF size(800, 450);
    struct Case {
        const char* what;
        Framing start;
        QPointF translation;
        double x;
        double y;
    };
    // The translation is divided by the preview's size and added to the centre: 100 of 800 is
    // 0.125, so 0.5 becomes 0.625, and -90 of 450 is -0.2, so 0.5 becomes 0.3. Each result is held
    // between 0 and 1; 5000 to the right would add 6.25 and stops at 1.
    const Case cases[] = {
        {"100 pt right", vertical(), {100, 0}, 0.625, 0.5},
        {"from an earlier drag's centre", vertical(0.625), {100, 0}, 0.75, 0.5},
        {"up and left", vertical(), {-200, -90}, 0.25, 0.3},
        {"far past the right edge", vertical(), {5000, 0}, 1.0, 0.5},
        {"far past the top", vertical(0.5, 0.2), {0, -5000}, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Framing moved = CropFrameGeometry::dragged(c.start, c.translation, size);
        EXPECT_DOUBLE_EQ(moved.centerX, c.x);
        EXPECT_DOUBLE_EQ(moved.centerY, c.y);
        EXPECT_EQ(moved.aspect, c.start.aspect);
    }
    // A clamped centre draws the rectangle against the picture's edge.
    EXPECT_EQ(vertical(1.0).cropRect(size), QRectF(547, 0, 253, 450));
}

TEST(CropDrag, aPressBecomesADragPastTenPointsAndCommitsOnce) {
    const QSizeF size(800, 450);
    CropDrag drag;
    // A press only notes the point. The drag begins with the first move that goes far enough,
    // which lets a plain click pass without changing the framing.
    drag.press({400, 225});
    EXPECT_EQ(drag.move({409, 225}, vertical(), size), std::nullopt) << "9 pt is not a drag";
    EXPECT_EQ(drag.move({406, 231}, vertical(), size), std::nullopt) << "8.5 pt diagonally is not one either";
    EXPECT_FALSE(drag.release()) << "no drag, no commit";
    EXPECT_FALSE(drag.start());

    drag.press({400, 225});
    const auto first = drag.move({420, 225}, vertical(), size);
    ASSERT_TRUE(first);
    // The full 20 points from the press count, including those spent reaching the threshold: 20 of
    // 800 is 0.025.
    EXPECT_DOUBLE_EQ(first->centerX, 0.525);
    // Later moves measure from where the press began and from the framing at the drag's start,
    // not from what the earlier moves wrote.
    const auto second = drag.move({500, 225}, *first, size);
    ASSERT_TRUE(second);
    // The move is 100 points from the press, so 0.125 is added to the starting 0.5. Adding it to
    // the framing passed in, already at 0.525, would give 0.65 and the frame would run ahead of
    // the pointer.
    EXPECT_DOUBLE_EQ(second->centerX, 0.625);
    EXPECT_EQ(drag.start(), vertical());
    // The result tells the caller whether there is a drag to commit. Releasing also clears the
    // start, so a second release has nothing to report.
    EXPECT_TRUE(drag.release());
    EXPECT_FALSE(drag.start());
    EXPECT_FALSE(drag.release()) << "one commit per drag";
    EXPECT_EQ(drag.move({600, 225}, *second, size), std::nullopt) << "moves without a press do nothing";
}

TEST(StepListContent, previewDropsMarkupAndShowsSpokenFormsByTheirText) {
    // The heading line and the bracketed mark go entirely, along with the extra space the mark
    // would leave, and the line break becomes a space. Of {NASA|nasa} the part before the bar is
    // shown.
    EXPECT_EQ(StepListContent::preview(QStringLiteral("## Opening\nHello [[slide 2]] there.\nSee {NASA|nasa} soon.")),
              QStringLiteral("Hello there. See NASA soon."));
    EXPECT_EQ(StepListContent::number(0), QStringLiteral("1"));
    EXPECT_EQ(StepListContent::takes(2), format("studio.step.takes %lld", 2));
}

TEST(StepListContent, splitItemsAreTheSentencesFromTheSecondOnCutToFortyCharacters) {
    using Item = StepListContent::SplitItem;
    // The number beside each title is the sentence's index in the step, counted from 0. The first
    // sentence is left out because a split before it would leave an empty step.
    EXPECT_EQ(StepListContent::splitItems(QStringLiteral("One. Two!\nThree?")),
              (QList<Item>{{QStringLiteral("Two!"), 1}, {QStringLiteral("Three?"), 2}}));
    EXPECT_TRUE(StepListContent::splitItems(QStringLiteral("Only one sentence here.")).isEmpty());

    // A longer sentence ends with the last whole word within its first forty characters, and an
    // ellipsis says that more follows. Characters count as a reader counts them: a flag of two
    // code points (four UTF-16 units) is one.
    const QString flag = QString::fromUtf8("\U0001F1EE\U0001F1F1");
    QString flags;
    // 45 flags make 180 UTF-16 units. Cutting by units would stop after ten flags; counted as a
    // reader sees them, forty fit, which is why the expected title takes 40 * 4 units.
    for (int i = 0; i < 45; ++i) flags += flag;
    // The limit includes the fortieth character: a sentence of exactly this length is shown whole
    // and gets no ellipsis.
    const QString forty = QStringLiteral("Exactly forty characters, no more or le.");
    const QString ellipsis(QChar(0x2026));
    struct Case { QString sentence; QString title; };
    // In the first sentence the fortieth character falls inside "forty", so the title goes back to
    // "past", the last word that fits. The flags have no space to go back to and are cut at forty.
    const Case cases[] = {
        {QStringLiteral("This second sentence runs on well past forty characters."),
         QStringLiteral("This second sentence runs on well past") + ellipsis},
        {QString::fromUtf8("משפט עברי ארוך שממשיך הרבה מעבר לארבעים התווים שמותר להראות."),
         QString::fromUtf8("משפט עברי ארוך שממשיך הרבה מעבר לארבעים") + ellipsis},
        {forty, forty},
        {flags + QLatin1Char('.'), flags.left(40 * 4) + ellipsis},  // one word longer than forty
    };
    for (const Case& c : cases) {
        // The short sentence in front makes the tested one the second, and so the only one offered
        // as a split.
        const auto items = StepListContent::splitItems(QStringLiteral("Short. ") + c.sentence);
        ASSERT_EQ(items.size(), 1) << c.sentence.toStdString();
        // Compared as UTF-8 strings, so a failure prints readable text.
        EXPECT_EQ(items[0].title.toStdString(), c.title.toStdString());
    }
}

TEST(StepListContent, menuEnablingFollowsTheStepAndThePhase) {
    QList<RecordingStep> steps{RecordingStep::make(QStringLiteral("A"), QStringLiteral("One. Two. Three.")),
                               RecordingStep::make(QStringLiteral("B"), QStringLiteral("Single sentence."))};
    struct Case {
        const char* what;
        int index;
        Phase phase;
        bool merge;
        bool split;
        bool resplit;
        int splits;
    };
    // Merging needs a following step, so the last one has it off. Splitting needs a second
    // sentence, while splitting again is open even to a single sentence. Any phase but idle turns
    // all three off.
    const Case cases[] = {
        {"first step, idle", 0, Phase::idle(), true, true, true, 2},
        {"last step of one sentence, idle", 1, Phase::idle(), false, false, true, 0},
        {"first step while recording", 0, Phase::recording(std::nullopt), false, false, false, 2},
        {"first step while guiding", 0, Phase::guiding(0), false, false, false, 2},
        {"first step while saving", 0, Phase::saving(), false, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StepListContent::Menu menu = StepListContent::menu(steps, c.index, c.phase);
        EXPECT_EQ(menu.mergeEnabled, c.merge);
        EXPECT_EQ(menu.splitEnabled, c.split);
        EXPECT_EQ(menu.resplitEnabled, c.resplit);
        // The list of places to split depends on the text alone: three sentences give two places
        // even while the command is disabled.
        EXPECT_EQ(menu.splits.size(), c.splits);
    }
}

TEST(StageTexts, bothLanguagesHaveEveryKeyWithItsValues) {
    auto table = [](const char* language) {
        QFile file(QStringLiteral(":/Translations/%1/StudioStage.json").arg(QLatin1String(language)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        // An unreadable file ends up as an empty table here and fails the check for emptiness as
        // well.
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject english = table("en");
    const QJsonObject hebrew = table("he");
    EXPECT_FALSE(english.isEmpty());
    EXPECT_EQ(english.keys(), hebrew.keys());
    for (const QString& key : english.keys())
        for (const QJsonObject& texts : {english, hebrew}) {
            // A value that is missing or is not a string also reads as empty, so this covers wrong
            // types too.
            EXPECT_FALSE(texts.value(key).toString().isEmpty()) << key.toStdString();
            // The number's placeholder must occur as often in each translation as in its key; a
            // text without it would be shown with no number.
            EXPECT_EQ(texts.value(key).toString().count(QStringLiteral("%lld")), key.count(QStringLiteral("%lld")))
                << key.toStdString();
        }
}

}  // namespace
