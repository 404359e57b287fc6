/*
 * Tests segment editing at two levels: the presenter alone, which turns a script and a list of
 * split keys into segments, and the sheet over it, driven through its buttons. A key is the text
 * of a sentence or a cue, so an edit acts on text, and a repeated sentence is cut or joined
 * wherever it stands. Takes belong to the text of an old step, which is why recorded marks and
 * lost takes depend on matching texts. The sheet tests read the outcome from fake dialogs and a
 * list of saved keys. The last test compares English and Hebrew text tables.
 */
#include "FakeDialogs.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Studio/StepSplitter.h"
#include "StudioUI/SegmentEditorPresenter.h"
#include "StudioUI/SegmentEditorView.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using Presenter = SegmentEditorPresenter;
using Preset = SegmentEditorPresenter::Preset;

const QDateTime kDate(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);

// "w1 w2 … wn." as one sentence of n words.
QString words(int n, const QString& prefix = QStringLiteral("w")) {
    // Only the last word gets a full stop, so words(3) is "w1 w2 w3." and counts as one unit
    // however long it is.
    QStringList list;
    for (int i = 1; i <= n; ++i) list << prefix + QString::number(i);
    return list.join(QLatin1Char(' ')) + QLatin1Char('.');
}

// The fresh UUID gives every take its own path, so several takes on one step stay distinct.
Take take() { return Take::make(QStringLiteral("takes/%1.mov").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), 2.0, kDate); }

// A project cut from `script` by `splits`, with `takes` takes on each step whose index is listed.
RecordingProject projectOf(const QString& script, std::optional<QStringList> splits, const QList<int>& recorded = {},
                           int takes = 1) {
    RecordingProject project = RecordingProject::make(QStringLiteral("Demo"), kDate);
    project.scriptText = script;
    project.splitBefore = splits;
    // Missing keys and an empty list give the same steps here, but splitBefore above keeps them
    // apart, and the presenter opens differently for each.
    project.steps = StepSplitter::steps(script, splits.value_or(QStringList()));
    // Each listed index must exist in the steps just cut, since it is used without a check.
    for (const int index : recorded)
        for (int i = 0; i < takes; ++i) project.steps[index].takes << take();
    return project;
}

// Reduces the segments to the unit each begins with. Units are sentences counted from 0 over the
// whole script; cue lines are not counted.
QList<qsizetype> firstUnits(const Presenter& presenter) {
    QList<qsizetype> result;
    for (const Presenter::Segment& segment : presenter.segments()) result << segment.firstUnit;
    return result;
}

struct SegmentEditorTest : ::testing::Test {
    // The language is shared by the whole process, so it is set before each test rather than left
    // as an earlier test had it.
    void SetUp() override { Localization::setLanguage(QStringLiteral("en")); }
};

TEST_F(SegmentEditorTest, opensWithTheStoredKeysOrASegmentPerCue) {
    // The units are "Hello there." 0, "Second one." 1, "Third one." 2 and "Fourth one." 3. The
    // Intro cue stands before unit 0, where a segment starts anyway, so only the Body cue adds a
    // cut, at 2.
    const QString script = QStringLiteral("## Intro\nHello there. Second one.\n## Body\nThird one. Fourth one.");
    // No stored keys: cut before every cue after the first unit.
    EXPECT_EQ(firstUnits(Presenter(projectOf(script, std::nullopt), script)), (QList<qsizetype>{0, 2}));
    // An empty stored list is one segment.
    EXPECT_EQ(firstUnits(Presenter(projectOf(script, QStringList()), script)), (QList<qsizetype>{0}));
    // Stored keys are taken as they are.
    EXPECT_EQ(firstUnits(Presenter(projectOf(script, QStringList{QStringLiteral("Fourth one.")}), script)),
              (QList<qsizetype>{0, 3}));
}

TEST_F(SegmentEditorTest, presetsSetTheirKeysAndTheActiveOneIsFoundBySegments) {
    // Three paragraphs, the first of 70 words in two sentences, so the timed preset cuts inside it.
    const QString script = words(40, QStringLiteral("a")) + QLatin1Char(' ') + words(30, QStringLiteral("b")) +
                           QStringLiteral("\n") + words(5, QStringLiteral("c")) + QStringLiteral("\n") +
                           words(5, QStringLiteral("d"));
    // The units are a 0, b 1, c 2 and d 3. At the 138 words a minute that the speaking times below
    // follow, the first paragraph's 70 words last about 30.4 seconds, just over the 30 of the
    // timed preset.
    Presenter presenter(projectOf(script, QStringList()), script);
    EXPECT_EQ(presenter.activePreset(), Preset::oneTake);

    presenter.applyPreset(Preset::paragraphs);
    EXPECT_EQ(presenter.splits(), StepSplitter::paragraphSplits(script));
    EXPECT_EQ(firstUnits(presenter), (QList<qsizetype>{0, 2, 3}));
    EXPECT_EQ(presenter.activePreset(), Preset::paragraphs);

    presenter.applyPreset(Preset::timed);
    EXPECT_EQ(presenter.splits(), StepSplitter::durationSplits(script, 30));
    EXPECT_EQ(presenter.activePreset(), Preset::timed);

    // A hand-made cut equal to a preset's segments shows that preset.
    presenter.setSplits({});
    // The later cut comes first, so the keys are added in the reverse of script order. The preset
    // is found all the same, because the resulting segments are compared and not the order of the
    // keys.
    presenter.cutBefore(3);
    presenter.cutBefore(2);
    EXPECT_EQ(presenter.activePreset(), Preset::paragraphs);
    // A cut no preset makes: none is active.
    presenter.setSplits({});
    // This gives the starts 0 and 3. One take has only 0, paragraphs also has 2, and the timed
    // preset cuts inside the first paragraph, so none of them fits.
    presenter.cutBefore(3);
    EXPECT_EQ(presenter.activePreset(), std::nullopt);

    EXPECT_EQ(presenter.presetDetail(Preset::oneTake), Localization::text(QStringLiteral("segments.preset.one.detail")));
    // The count is what the preset would make, not what is shown now: the presenter holds two
    // segments at this point, yet paragraphs reports 3.
    EXPECT_EQ(presenter.presetDetail(Preset::paragraphs), Localization::format(QStringLiteral("segments.preset.count %lld"), 3));
}

TEST_F(SegmentEditorTest, aShortScriptMakesOneSegmentWithEveryPresetAndTheEarliestWins) {
    const QString script = QStringLiteral("One short line. Another short line.");
    const Presenter presenter(projectOf(script, QStringList()), script);
    // All three presets give the single start 0, so the segments cannot tell them apart and the
    // order of the presets decides.
    EXPECT_EQ(presenter.activePreset(), Preset::oneTake);
    for (const Preset preset : {Preset::paragraphs, Preset::timed})
        EXPECT_EQ(presenter.presetDetail(preset), Localization::text(QStringLiteral("segments.preset.count.one")));
    // Six words at 2.3 a second are 2.6 seconds, cut to 0:02. A single segment has a text of its
    // own that takes only the time, not a count.
    EXPECT_EQ(presenter.summaryText(), Localization::format(QStringLiteral("segments.summary.one %@"), QStringLiteral("0:02")));
}

TEST_F(SegmentEditorTest, anEmptyScriptShowsNoSegmentsAndZeroEverywhere) {
    const Presenter presenter(projectOf(QString(), QStringList()), QString());
    EXPECT_TRUE(presenter.segments().isEmpty());
    // Zero uses the plural text with its count; the singular one is for exactly one segment.
    EXPECT_EQ(presenter.summaryText(), Localization::format(QStringLiteral("segments.summary %lld %@"), 0, QStringLiteral("0:00")));
    // With no units, every preset gives the same empty result, and the tie again goes to the
    // first.
    EXPECT_EQ(presenter.activePreset(), Preset::oneTake);
    EXPECT_EQ(presenter.presetDetail(Preset::timed), Localization::format(QStringLiteral("segments.preset.count %lld"), 0));
}

TEST_F(SegmentEditorTest, cutAndJoinFollowTheKeysOfTheUnit) {
    struct Case {
        const char* what;
        QString script;
        qsizetype cutUnit;                 // -1: no cut first
        qsizetype joinSegment;             // -1: no join
        QStringList startKeys;             // keys before the edit
        QList<qsizetype> expectedStarts;
        QStringList expectedKeys;
    };
    const QString plain = QStringLiteral("One. Two. Three.");
    // Unit 2 repeats the text of unit 0. The key "Hello." matches both, but unit 0 already starts
    // the first segment, so the starts are 0 and 2.
    const QString twice = QStringLiteral("Hello. Again. Hello. End.");
    // Unit 2, "Three.", can be cut by its own text or by the cue "## B" above it. A join there has
    // to remove both keys, since either one left behind would keep the cut.
    const QString cued = QStringLiteral("## A\nOne. Two.\n## B\nThree. Four.");
    const Case cases[] = {
        {"a cut appends the unit's text", plain, 1, -1, {}, {0, 1}, {QStringLiteral("Two.")}},
        {"cut then join gives back the segments and the keys", plain, 1, 1, {}, {0}, {}},
        {"a repeated sentence is cut at both places", twice, 2, -1, {}, {0, 2}, {QStringLiteral("Hello.")}},
        {"joining at one repeat joins at both", twice, -1, 1, {QStringLiteral("Hello.")}, {0}, {}},
        {"joining at a cue removes its text and its cue key", cued, -1, 2,
         {QStringLiteral("Three."), QStringLiteral("Two."), QStringLiteral("## B")}, {0, 1}, {QStringLiteral("Two.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presenter presenter(projectOf(c.script, c.startKeys), c.script);
        // The cut goes before the join, because a case with both joins the segment that its cut
        // has just made.
        if (c.cutUnit >= 0) presenter.cutBefore(c.cutUnit);
        if (c.joinSegment >= 0) presenter.join(c.joinSegment);
        // The starts show what the keys do and the keys show what would be stored. Both are
        // compared because different key lists can give the same starts.
        EXPECT_EQ(presenter.starts(), c.expectedStarts);
        EXPECT_EQ(presenter.splits(), c.expectedKeys);
    }
}

TEST_F(SegmentEditorTest, speakingTimeIsTruncatedToWholeSeconds) {
    // The rate is 138 words a minute, or 2.3 a second: 68 words are 29.6 seconds and stay at 0:29,
    // while 69 are exactly 30. A negative count shows as zero.
    const std::pair<qsizetype, const char*> cases[] = {{0, "0:00"}, {1, "0:00"}, {3, "0:01"}, {68, "0:29"},
                                                      {69, "0:30"}, {138, "1:00"}, {300, "2:10"}, {-4, "0:00"}};
    for (const auto& [count, expected] : cases) EXPECT_EQ(Presenter::timeText(count), QLatin1String(expected)) << count;
}

TEST_F(SegmentEditorTest, segmentsShowTitleLengthAndTheRecordedMarkByText) {
    const QString script = QStringLiteral("## Intro\n") + words(10, QStringLiteral("a")) + QStringLiteral("\n## Body\n") +
                           words(3, QStringLiteral("b")) + QStringLiteral("\n## End\nLast words here.");
    // Intro has takes, Body has none, End is a text no old step had.
    RecordingProject project = projectOf(script, StepSplitter::cueSplits(script), {0});
    // Only the old step goes; its key stays in splitBefore, so the presenter still makes a third
    // segment, whose text matches no step.
    project.steps.removeLast();
    const Presenter presenter(project, script);
    const QList<Presenter::Segment> segments = presenter.segments();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].title, QStringLiteral("Intro"));
    EXPECT_TRUE(segments[0].recorded);
    EXPECT_FALSE(segments[1].recorded) << "an old step with this text but no take";
    EXPECT_FALSE(segments[2].recorded);
    // Ten words at 2.3 a second are 4.3 seconds, shown as 0:04.
    EXPECT_EQ(segments[0].lengthText, Localization::format(QStringLiteral("segments.length %lld %@"), 10, QStringLiteral("0:04")));
}

TEST_F(SegmentEditorTest, lostTakesCountTheTakesOfTextsTheCutDrops) {
    const QString script = QStringLiteral("One. Two.\nThree.");
    const RecordingProject project = projectOf(script, StepSplitter::paragraphSplits(script), {0}, 2);
    Presenter presenter(project, script);
    // The stored keys give the steps' own texts again, so both takes still have a segment to
    // belong to.
    EXPECT_EQ(presenter.lostTakes(), 0);
    presenter.applyPreset(Preset::oneTake);
    // The single segment now holds all three sentences. No segment has the old text "One. Two.",
    // so both of its takes count as lost, not just one for the step.
    EXPECT_EQ(presenter.lostTakes(), 2);
    EXPECT_EQ(presenter.project(), project) << "the project is not changed";
}

struct SegmentSheetTest : SegmentEditorTest {
    FakeDialogs dialogs;
    // One entry per call of the save action, so the size tells how often the sheet saved and an
    // empty list of keys still counts as a save.
    QList<QStringList> saved;
    SegmentEditorView::SaveAction onSave() {
        // The action keeps a pointer to the fixture. Each sheet is a local of its test, so it is
        // gone before the fixture is.
        return [this](const QStringList& keys) { saved << keys; };
    }
};

TEST_F(SegmentSheetTest, aCutThatKeepsEveryRecordedTextSavesAtOnce) {
    const QString script = QStringLiteral("One. Two.\nThree.");
    SegmentEditorView sheet(projectOf(script, StepSplitter::paragraphSplits(script), {0}), script, onSave(), dialogs);
    sheet.show();
    ASSERT_EQ(sheet.segmentCards().size(), 2);
    // The button's number is a unit, not a segment: this cuts before "Two.".
    sheet.cutButton(1)->click();        // the recorded text "One. Two." would go ...
    EXPECT_EQ(sheet.presenter().lostTakes(), 1);
    sheet.presetButtons()[1]->click();  // ... but paragraphs again keep every text
    sheet.saveButton()->click();
    // The loss is judged from the keys as they stand when saving, so a loss that was undone before
    // that asks nothing.
    EXPECT_TRUE(dialogs.confirmations.isEmpty());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first(), StepSplitter::paragraphSplits(script));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(SegmentSheetTest, aCutThatDropsTakesAsksFirstAndCancelKeepsTheSheetAndItsKeys) {
    const QString script = QStringLiteral("One. Two.\nThree.");
    SegmentEditorView sheet(projectOf(script, StepSplitter::paragraphSplits(script), {0}, 2), script, onSave(), dialogs);
    sheet.show();
    sheet.presetButtons()[0]->click();  // one take: the recorded text "One. Two." goes
    EXPECT_TRUE(sheet.presetButtons()[0]->isChecked());
    // Sets what the fake dialog answers, so it has to come before the click that asks.
    dialogs.confirmAnswer = false;
    sheet.saveButton()->click();
    ASSERT_EQ(dialogs.confirmations.size(), 1);
    // The title counts takes, two on the one recorded step, not steps or segments.
    EXPECT_EQ(dialogs.confirmations.first().title, Localization::format(QStringLiteral("segments.loss.title %lld"), 2));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(sheet.isVisible());
    // The refused save leaves the unsaved cut in place, so the same sheet can save it below
    // without a new edit.
    EXPECT_EQ(sheet.presenter().splits(), QStringList());

    dialogs.confirmAnswer = true;
    sheet.saveButton()->click();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first(), QStringList());
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SegmentSheetTest, cancelClosesWithoutSaving) {
    const QString script = QStringLiteral("One. Two.");
    SegmentEditorView sheet(projectOf(script, QStringList()), script, onSave(), dialogs);
    sheet.show();
    // Makes an unsaved change, so that cancelling has something to drop.
    sheet.cutButton(1)->click();
    sheet.cancelButton()->click();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(SegmentSheetTest, cardsFollowTheKeysWithMarksAndParagraphSpace) {
    // Three paragraphs in one segment, then a cut before the third: a paragraph ends inside
    // the first segment (space after it) and at its end (none).
    const QString script = QStringLiteral("One. Two.\nThree.\nFour.");
    SegmentEditorView sheet(projectOf(script, QStringList(), {0}), script, onSave(), dialogs);
    sheet.show();
    ASSERT_EQ(sheet.segmentCards().size(), 1);
    EXPECT_NE(sheet.recordedMark(0), nullptr);
    // The first segment has none before it to join.
    EXPECT_EQ(sheet.joinButton(0), nullptr);
    EXPECT_EQ(sheet.cutButton(0), nullptr) << "no cut above a segment's first unit";

    sheet.cutButton(3)->click();
    ASSERT_EQ(sheet.segmentCards().size(), 2);
    // The recorded text held all three paragraphs; the first segment now ends at "Three." and no
    // longer matches it.
    EXPECT_EQ(sheet.recordedMark(0), nullptr) << "the first segment's text changed";
    EXPECT_EQ(sheet.spaceAfterUnit(1), SegmentEditorView::kParagraphSpace);
    EXPECT_EQ(sheet.spaceAfterUnit(2), 0) << "the segment's last unit";
    EXPECT_NE(sheet.joinButton(1), nullptr);
    EXPECT_EQ(sheet.summaryLabel()->text(), sheet.presenter().summaryText());
    EXPECT_FALSE(sheet.presetButtons()[0]->isChecked());

    sheet.joinButton(1)->click();
    // Joining takes the key out again, so the sheet returns to one card and the one take button is
    // checked without being clicked.
    EXPECT_EQ(sheet.segmentCards().size(), 1);
    EXPECT_TRUE(sheet.presetButtons()[0]->isChecked());
}

TEST(StudioWindowTexts, bothLanguagesHaveEveryKeyWithItsValues) {
    for (const char* name : {"StudioWindow", "StudioExportSheet"}) {
        auto table = [name](const char* language) {
            QFile file(QStringLiteral(":/Translations/%1/%2.json").arg(QLatin1String(language), QLatin1String(name)));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language << name;
            // A file that did not open gives no data and so an empty object, which the emptiness
            // check below also reports.
            return QJsonDocument::fromJson(file.readAll()).object();
        };
        const QJsonObject english = table("en");
        const QJsonObject hebrew = table("he");
        // Two empty tables would have equal keys and leave the loop with nothing to check.
        EXPECT_FALSE(english.isEmpty()) << name;
        // QJsonObject returns its keys sorted, so the order of entries in the files does not
        // matter.
        EXPECT_EQ(english.keys(), hebrew.keys()) << name;
        for (const QString& key : english.keys())
            for (const QJsonObject& texts : {english, hebrew}) {
                EXPECT_FALSE(texts.value(key).toString().isEmpty()) << key.toStdString();
                // The key itself states which values its text takes. One ending in "%lld %@" needs
                // one of each in both languages; their order in the sentence is free.
                for (const QString& placeholder : {QStringLiteral("%lld"), QStringLiteral("%@")})
                    EXPECT_EQ(texts.value(key).toString().count(placeholder), key.count(placeholder)) << key.toStdString();
            }
    }
}

}  // namespace
