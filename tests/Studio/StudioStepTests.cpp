// The step and take operations: merging and splitting ask before takes are dropped, re-split
// keeps or moves the selection and removes the dropped takes' files, deleting and restoring a
// take, and step changes only while nothing records.

#include "StudioHarness.h"

#include "Platform/Localization.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using StepChange = StudioModel::StepChange;

// The helpers below look at the model through the harness and the disk through a new ProjectStore,
// so a test can tell a change in memory from one that was saved. They need h.make to have run
// first, since the project folder comes from the model's project id.
class StudioStepTest : public ::testing::Test {
protected:
    StudioHarness h;

    void SetUp() override {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
    }
    void TearDown() override { TestSupport::clearSettings(); }

    // Writes a placeholder for each of the take's files in the project folder.
    void writeFiles(const Take& take) {
        QDir().mkpath(h.projectFolder() + u8("/takes"));
        for (const QString& file : QStringList{take.file} + take.subclips) {
            QFile out(h.projectFolder() + u8("/") + file);
            // A failed ASSERT leaves only this helper, not the test that called it, and compiles
            // only because the helper returns void.
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("take");
        }
    }
    // Looks at the take's main file only; subclips have to be checked by their own paths.
    bool exists(const Take& take) const { return QFile::exists(h.projectFolder() + u8("/") + take.file); }
    // The project as the store has it on disk.
    std::optional<RecordingProject> stored() const {
        // A new store reads the folder each time, so nothing the model holds in memory can answer
        // for it.
        for (const RecordingProject& p : ProjectStore(h.root).loadAll())
            if (p.id == h.model->project().id) return p;
        // Empty when the project was never saved, so tests assert on the result before they rely
        // on its contents.
        return std::nullopt;
    }
    QStringList texts() const {
        QStringList out;
        for (const RecordingStep& s : h.model->project().steps) out << s.text;
        return out;
    }
};

TEST_F(StudioStepTest, mergingRecomputesTheSplitKeysAndSaves) {
    StudioModel& model = h.make(StudioHarness::project({u8("One a. One b."), u8("Two."), u8("Three a. Three b.")}));
    // Neither step has takes, so the merge is carried out at once without asking.
    model.mergeStep(0);
    EXPECT_EQ(texts(), (QStringList{u8("One a. One b.\nTwo."), u8("Three a. Three b.")}));
    // A key is the first sentence of each step after the first. "Two." now lies inside step 0,
    // which leaves only "Three a."
    EXPECT_EQ(model.project().splitBefore, QStringList{u8("Three a.")});
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->steps.size(), 2);

    // The last step has nothing to merge with: the steps stay, the keys are still recomputed.
    RecordingProject keyless = model.project();
    // Clearing the keys shows that the merge below computes them anew even though it joins
    // nothing.
    keyless.splitBefore.reset();
    model.setProject(keyless);
    model.mergeStep(1);
    EXPECT_EQ(texts().size(), 2);
    EXPECT_EQ(model.project().splitBefore, QStringList{u8("Three a.")});
    EXPECT_EQ(stored()->splitBefore, QStringList{u8("Three a.")});
}

TEST_F(StudioStepTest, mergeAndSplitAskBeforeDroppingTakesAndThenDeleteTheirFiles) {
    RecordingProject project = StudioHarness::project({u8("One a. One b."), u8("Two.")});
    const Take first = StudioHarness::take(u8("first"));
    const Take second = StudioHarness::take(u8("second"));
    project.steps[0].takes = {first};
    project.steps[1].takes = {second};
    StudioModel& model = h.make(project);
    writeFiles(first);
    writeFiles(second);
    // Counts both the asking and the answering of a question, which the total further down relies
    // on.
    QSignalSpy asked(&model, &StudioModel::pendingStepChangeChanged);

    // Merge asks; declining changes nothing.
    model.mergeStep(0);
    ASSERT_TRUE(model.pendingStepChange());
    EXPECT_EQ(model.pendingStepChange()->kind, StepChange::Kind::merge);
    // A merge gives up the takes of both steps, listed in step order.
    EXPECT_EQ(model.pendingStepChange()->dropped, (QList<Take>{first, second}));
    EXPECT_EQ(texts().size(), 2);
    model.cancelStepChange();
    EXPECT_FALSE(model.pendingStepChange());
    EXPECT_EQ(model.project(), project);
    EXPECT_TRUE(exists(first) && exists(second));

    // Split asks for the takes of the cut step; confirming cuts, saves and deletes their files.
    model.splitStep(0, 1);
    ASSERT_TRUE(model.pendingStepChange());
    EXPECT_EQ(model.pendingStepChange()->dropped, QList<Take>{first});
    model.confirmStepChange();
    EXPECT_EQ(texts(), (QStringList{u8("One a."), u8("One b."), u8("Two.")}));
    EXPECT_TRUE(model.project().steps[0].takes.isEmpty());
    // The files go only once the change is confirmed; after the declined merge both were still
    // there.
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(exists(second));
    EXPECT_EQ(stored()->steps.size(), 3);
    // Two questions, each set and then cleared: the merge asked and cancelled, the split asked and
    // confirmed.
    EXPECT_EQ(asked.count(), 4);

    // A change whose steps moved on in between is not carried out.
    model.mergeStep(2);  // nothing follows: no takes dropped, done at once
    // "One b." has no takes, but "Two." still holds the second one, so this merge has to ask.
    model.mergeStep(1);
    ASSERT_TRUE(model.pendingStepChange());
    // Moving "Two." to the front would make the pending merge's index point at other steps, so the
    // question is dropped while the move itself goes ahead; three steps remain.
    model.moveSteps({2}, 0);
    EXPECT_FALSE(model.pendingStepChange()) << "another step change drops the question";
    EXPECT_EQ(texts().size(), 3);
}

TEST_F(StudioStepTest, stepChangesWaitForTheStudioToBeIdle) {
    StudioModel& model = h.make(StudioHarness::project({u8("One."), u8("Two."), u8("Three.")}));
    const RecordingProject before = model.project();
    // With cleared settings the guide mode is wholeStep, and the fake synthesizer reports no end
    // by itself, so the model stays in guiding until stop().
    model.record();  // the guide speaks the first step
    ASSERT_EQ(model.phase().kind, StudioModel::Phase::Kind::guiding);

    // Each of these calls would be a valid change in an idle studio, so unchanged steps show that
    // the phase held them back.
    model.mergeStep(0);
    model.splitStep(0, 0);
    model.moveSteps({0}, 3);
    model.resplit({u8("Three.")});
    EXPECT_EQ(model.project().steps, before.steps);
    EXPECT_FALSE(model.pendingStepChange());
    model.stop();
    EXPECT_EQ(model.phase(), StudioModel::Phase::idle());
}

TEST_F(StudioStepTest, resplitKeepsTheSelectionOrMovesItAndDeletesDroppedTakes) {
    RecordingProject project = StudioHarness::project({u8("One."), u8("Two. Three.")});
    // The text and key agree with the steps above, because a re-split cuts the script text and
    // matches the result against the present steps.
    project.scriptText = u8("One.\nTwo. Three.");
    project.splitBefore = QStringList{u8("Two.")};
    const Take kept = StudioHarness::take(u8("kept"));
    Take dropped = StudioHarness::take(u8("dropped"));
    dropped.subclips = {u8("takes/dropped-1.mov"), u8("takes/dropped-2.mov")};
    project.steps[0].takes = {kept};
    project.steps[1].takes = {dropped};
    StudioModel& model = h.make(project);
    writeFiles(kept);
    writeFiles(dropped);

    // The selected first step survives: it stays selected.
    model.resplit({u8("Two."), u8("Three.")});
    EXPECT_EQ(texts(), (QStringList{u8("One."), u8("Two."), u8("Three.")}));
    EXPECT_EQ(model.selectedStepIndex(), 0);
    EXPECT_EQ(model.project().steps[0].takes, QList<Take>{kept});
    EXPECT_FALSE(exists(dropped));
    EXPECT_FALSE(QFile::exists(h.projectFolder() + u8("/takes/dropped-2.mov")));
    EXPECT_TRUE(exists(kept));
    EXPECT_EQ(stored()->steps.size(), 3);
    ASSERT_FALSE(h.prompter->shown.empty());
    EXPECT_EQ(h.prompter->shown.back().paragraphs, QStringList{u8("One.")});

    // The selected step goes: the first step without takes is selected, not the first step.
    model.setSelectedStepID(model.project().steps[2].id);
    model.resplit({u8("Two.")});
    EXPECT_EQ(texts(), (QStringList{u8("One."), u8("Two. Three.")}));
    // Step 0 still has its take, so step 1 is the first one left to record.
    EXPECT_EQ(model.selectedStepIndex(), 1);
    // Every step has takes: the first step.
    RecordingProject all = model.project();
    all.steps[1].takes = {StudioHarness::take(u8("other"))};
    model.setProject(all);
    // An id that belongs to no step stands for a lost selection. The key stays the same, so both
    // steps keep their takes and the choice falls back to step 0.
    model.setSelectedStepID(QUuid::createUuid());
    model.resplit({u8("Two.")});
    EXPECT_EQ(model.selectedStepIndex(), 0);
}

TEST_F(StudioStepTest, deletingAndRestoringATakeKeepsItsPlaceAndSelection) {
    RecordingProject project = StudioHarness::project({u8("One.")});
    const Take t1 = StudioHarness::take(u8("t1")), t2 = StudioHarness::take(u8("t2")), t3 = StudioHarness::take(u8("t3"));
    project.steps[0].takes = {t1, t2, t3};
    project.steps[0].selectedTakeID = t2.id;
    StudioModel& model = h.make(project);
    writeFiles(t2);
    const QUuid step = project.steps[0].id;

    const auto removed = model.deleteTake(t2.id, step);
    ASSERT_TRUE(removed);
    // The returned value holds all that restore needs: the take, its step, its place in the list
    // and whether it was selected.
    EXPECT_EQ(*removed, (StudioModel::RemovedTake{t2, step, 1, true}));
    EXPECT_EQ(model.project().steps[0].selectedTake()->id, t3.id);
    EXPECT_TRUE(exists(t2)) << "the file stays until the undo offer ends";
    EXPECT_EQ(stored()->steps[0].takes.size(), 2);

    // Place 1 puts t2 back between t1 and t3, and the flag makes it the selected take again.
    model.restore(*removed);
    EXPECT_EQ(model.project().steps[0].takes, (QList<Take>{t1, t2, t3}));
    EXPECT_EQ(model.project().steps[0].selectedTakeID, t2.id);

    // Restored into a step that has lost takes meanwhile: at the end.
    const auto again = model.deleteTake(t2.id, step);
    model.deleteTake(t3.id, step);
    model.deleteTake(t1.id, step);
    model.restore(*again);
    EXPECT_EQ(model.project().steps[0].takes, QList<Take>{t2});

    // Unknown ids change nothing and save nothing.
    QSignalSpy changed(&model, &StudioModel::projectChanged);
    EXPECT_EQ(model.deleteTake(QUuid::createUuid(), step), std::nullopt);
    EXPECT_EQ(model.deleteTake(t2.id, QUuid::createUuid()), std::nullopt);
    model.toggleStar(QUuid::createUuid(), step);
    model.setTrim(t2.id, QUuid::createUuid(), 1, 2);
    model.selectTake(t2.id, QUuid::createUuid());
    model.restore({t1, QUuid::createUuid(), 0, true});
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(StudioStepTest, starringSelectsTrimStoresAndTheFileIsFoundInsideTheProject) {
    RecordingProject project = StudioHarness::project({u8("One.")});
    const Take t1 = StudioHarness::take(u8("t1"));
    Take t2 = StudioHarness::take(u8("t2"));
    t2.subclips = {u8("takes/t2-1.mov"), u8("takes/t2-2.mov")};
    // A take with subclips can name the first of them as its main file; url() below follows file.
    t2.file = t2.subclips[0];
    project.steps[0].takes = {t1, t2};
    project.steps[0].selectedTakeID = t1.id;
    StudioModel& model = h.make(project);
    const QUuid step = project.steps[0].id;

    model.toggleStar(t2.id, step);
    EXPECT_TRUE(model.project().steps[0].takes[1].isStarred);
    EXPECT_EQ(model.project().steps[0].selectedTakeID, t2.id);
    model.toggleStar(t2.id, step);
    EXPECT_FALSE(model.project().steps[0].takes[1].isStarred);
    EXPECT_EQ(model.project().steps[0].selectedTakeID, t2.id) << "un-starring keeps the selection";
    model.selectTake(t1.id, step);
    EXPECT_EQ(model.project().steps[0].selectedTakeID, t1.id);

    // The start is raised to 0, but the end is stored as 3.0 although the take lasts 2.0 seconds.
    model.setTrim(t1.id, step, -0.5, 3.0);
    EXPECT_EQ(model.project().steps[0].takes[0].trimIn, 0.0);
    EXPECT_EQ(model.project().steps[0].takes[0].trimOut, 3.0);
    // A start after the end is neither swapped nor refused.
    model.setTrim(t1.id, step, 2.5, 1.0);
    EXPECT_EQ(model.project().steps[0].takes[0].trimIn, 2.5) << "kept in the order given";
    EXPECT_EQ(stored()->steps[0].takes[0].trimOut, 1.0);

    // No file was written in this test, so url() resolves the path without asking whether anything
    // exists there.
    EXPECT_EQ(model.url(model.project().steps[0].takes[1]), h.projectFolder() + u8("/takes/t2-1.mov"));
    Take outside = t1;
    // This path leads out of the project folder, so url() gives no result for it.
    outside.file = u8("../elsewhere.mov");
    EXPECT_EQ(model.url(outside), std::nullopt);
}

// The destination is a gap in the order before the move. For "ABCD" with steps 0 and 2 going to 4,
// B and D stay, and A and C are placed after them: "BDAC". With step 1 going to 1 nothing changes.
TEST_F(StudioStepTest, movedStepsKeepTheirOrderBeforeTheDestination) {
    struct Case {
        const char* steps;
        // A set has no order of its own, so moved steps must follow each other as they did in the
        // project.
        QSet<int> from;
        int to;
        const char* expected;
    };
    const Case cases[] = {
        {"ABC", {0}, 2, "BAC"},    {"ABC", {0}, 3, "BCA"},     {"ABC", {2}, 0, "CAB"},
        {"ABCD", {0, 2}, 4, "BDAC"}, {"ABCD", {1, 3}, 0, "BDAC"}, {"ABCD", {1}, 1, "ABCD"},
    };
    for (const Case& c : cases) {
        StudioHarness local;
        QStringList names;
        // One letter per step, so joining the texts afterwards spells out the new order.
        for (QChar letter : QString::fromLatin1(c.steps)) names << QString(letter);
        StudioModel& model = local.make(StudioHarness::project(names));
        const auto selected = model.selectedStepID();
        model.moveSteps(c.from, c.to);
        QString order;
        for (const RecordingStep& s : model.project().steps) order += s.text;
        EXPECT_EQ(order, QString::fromLatin1(c.expected)) << c.steps << " to " << c.to;
        // The selection follows the step's id, not its position, even when the selected first step
        // itself is moved.
        EXPECT_EQ(model.selectedStepID(), selected);
    }
}

}  // namespace
