// The recording flow on fakes and a stepped clock: the phases of the three guide modes, the
// take each makes, stopping, automatic stop, the speakers warning and the step a take lands in.

#include "StudioHarness.h"

#include "Platform/Localization.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Phase = StudioModel::Phase;
using GuideMode = StudioModel::GuideMode;
using Kind = StudioModel::Phase::Kind;

class RecordingFlowTest : public ::testing::Test {
protected:
    StudioHarness h;

    void SetUp() override {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        h.synthesizer->installed = {{"v-en", "English", "en-US", 0}, {"v-he", "Hebrew", "he", 0}};
        h.durations = {{u8(".mov"), 4.0}, {u8("-1.mov"), 1.5}, {u8("-2.mov"), 2.0}, {u8("-3.mov"), 2.5}};
    }
    void TearDown() override { TestSupport::clearSettings(); }

    StudioModel& make(const QStringList& steps, GuideMode mode) {
        StudioModel& model = h.make(StudioHarness::project(steps));
        model.setGuideMode(mode);
        return model;
    }

    // Plays the user's part until the studio is idle again: the guide is heard to its end,
    // each countdown second passes and every clip is stopped by hand.
    void driveUntilIdle() {
        for (int i = 0; i < 100 && h.model->phase().kind != Kind::idle; ++i) {
            switch (h.model->phase().kind) {
            case Kind::guiding:
                h.guideFinishes();
                break;
            case Kind::recording:
                h.model->stop();
                h.clock->advance(StudioModel::kPollSeconds);
                break;
            default:
                h.clock->advance(1.0);
                break;
            }
        }
        ASSERT_EQ(h.model->phase(), Phase::idle());
    }

    const Take* lastTake(int step = 0) const {
        const auto& takes = h.model->project().steps[step].takes;
        return takes.isEmpty() ? nullptr : &takes.back();
    }
    // The take's files relative to the project, with the take id written as ID.
    static QStringList named(const Take& take, QStringList files) {
        const QString id = take.id.toString(QUuid::WithoutBraces).toUpper();
        for (QString& f : files) f.replace(u8("ID"), id);
        return files;
    }
    std::optional<RecordingProject> stored() const {
        for (const RecordingProject& p : ProjectStore(h.root).loadAll())
            if (p.id == h.model->project().id) return p;
        return std::nullopt;
    }
};

TEST_F(RecordingFlowTest, eachGuideModeRunsItsPhasesAndMakesItsTake) {
    struct Case {
        GuideMode mode;
        std::vector<Phase> phases;
        QStringList recorded;  // clip files, ID standing for the take id
        QStringList subclips;
        double duration;
        int utterances;
    };
    const Case cases[] = {
        {GuideMode::off,
         {Phase::countdown(3), Phase::countdown(2), Phase::countdown(1), Phase::recording(std::nullopt), Phase::saving(),
          Phase::idle()},
         {u8("takes/ID.mov")}, {}, 4.0, 0},
        {GuideMode::wholeStep,
         {Phase::guiding(std::nullopt), Phase::countdown(3), Phase::countdown(2), Phase::countdown(1),
          Phase::recording(std::nullopt), Phase::saving(), Phase::idle()},
         {u8("takes/ID.mov")}, {}, 4.0, 1},
        {GuideMode::sentences,
         {Phase::guiding(0), Phase::countdown(3), Phase::countdown(2), Phase::countdown(1), Phase::recording(0),
          Phase::guiding(1), Phase::countdown(1), Phase::recording(1), Phase::guiding(2), Phase::countdown(1),
          Phase::recording(2), Phase::saving(), Phase::idle()},
         {u8("takes/ID-1.mov"), u8("takes/ID-2.mov"), u8("takes/ID-3.mov")},
         {u8("takes/ID-1.mov"), u8("takes/ID-2.mov"), u8("takes/ID-3.mov")}, 6.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StudioModel::rawValue(c.mode).toStdString());
        h = StudioHarness();
        SetUp();
        StudioModel& model = make({u8("One is here. Two is {GPU|gee pee you}! Three?"), u8("Next.")}, c.mode);
        model.record();
        driveUntilIdle();

        EXPECT_EQ(h.phases, c.phases);
        const Take* take = lastTake();
        ASSERT_TRUE(take);
        EXPECT_EQ(take->file, named(*take, c.recorded).first());
        EXPECT_EQ(take->subclips, named(*take, c.subclips));
        EXPECT_DOUBLE_EQ(take->duration, c.duration);
        EXPECT_FALSE(take->isStarred);
        EXPECT_EQ(take->createdAt, h.clock->wallNow());
        EXPECT_EQ(model.project().steps[0].selectedTakeID, std::nullopt) << "the newest take counts";
        QStringList started;
        for (const QString& path : h.recorder->started) started << path.mid(h.projectFolder().size() + 1);
        EXPECT_EQ(started, named(*take, c.recorded));
        ASSERT_TRUE(stored());
        EXPECT_EQ(stored()->steps[0].takes.size(), 1);

        // The guide reads in English with the aliases spoken; sentence by sentence in that mode.
        ASSERT_EQ(int(h.synthesizer->spoken.size()), c.utterances);
        if (c.mode == GuideMode::wholeStep) {
            EXPECT_EQ(h.synthesizer->spoken[0].second.text, u8("One is here. Two is gee pee you! Three?"));
        }
        if (c.mode == GuideMode::sentences) {
            EXPECT_EQ(h.synthesizer->spoken[1].second.text, u8("Two is gee pee you!"));
        }
        for (const auto& [id, utterance] : h.synthesizer->spoken) EXPECT_EQ(utterance.voice, u8("v-en"));
        // Without advancing, the recorded step stays selected and is shown again at the end.
        EXPECT_EQ(model.selectedStepIndex(), 0);
        EXPECT_EQ(h.prompter->shown.back().paragraphs, QStringList{u8("One is here. Two is GPU! Three?")});
    }
}

TEST_F(RecordingFlowTest, aFailedSentenceClipIsLeftOutOfTheSubclips) {
    StudioModel& model = make({u8("First one. Second one. Third one.")}, GuideMode::sentences);
    h.recorder->failing = {2};
    h.durations.erase(u8("-3.mov"));  // its duration cannot be read: it adds nothing
    model.record();
    driveUntilIdle();
    const Take* take = lastTake();
    ASSERT_TRUE(take);
    EXPECT_EQ(take->file, named(*take, {u8("takes/ID-1.mov")}).first());
    EXPECT_EQ(take->subclips, named(*take, {u8("takes/ID-1.mov"), u8("takes/ID-3.mov")}));
    EXPECT_DOUBLE_EQ(take->duration, 1.5);

    // One recorded clip in sentence mode is still a list of one.
    h.recorder->failing = {4, 5};
    model.record();
    driveUntilIdle();
    EXPECT_EQ(lastTake()->subclips.size(), 1);
    // Every clip failing makes no take.
    h.recorder->failing = {7, 8, 9};
    model.record();
    driveUntilIdle();
    EXPECT_EQ(model.project().steps[0].takes.size(), 2);
}

TEST_F(RecordingFlowTest, stopEndsTheGuideOrCountdownAndKeepsTheClipsRecordedSoFar) {
    StudioModel& model = make({u8("First one. Second one. Third one.")}, GuideMode::sentences);
    // In the first countdown: nothing was recorded, so no take.
    model.record();
    h.guideFinishes();
    h.clock->advance(1.0);
    ASSERT_EQ(model.phase(), Phase::countdown(2));
    model.stop();
    EXPECT_EQ(h.phases, (std::vector<Phase>{Phase::guiding(0), Phase::countdown(3), Phase::countdown(2), Phase::saving(),
                                            Phase::idle()}));
    EXPECT_TRUE(h.recorder->started.empty());
    EXPECT_TRUE(model.project().steps[0].takes.isEmpty());
    EXPECT_EQ(h.clock->pendingCount(), 0);

    // While the guide reads the third sentence after two clips: one take of two clips.
    h.phases.clear();
    model.record();
    for (int clip = 0; clip < 2; ++clip) {
        h.guideFinishes();
        while (model.phase().kind == Kind::countdown) h.clock->advance(1.0);
        ASSERT_EQ(model.phase().kind, Kind::recording);
        model.stop();
        h.clock->advance(StudioModel::kPollSeconds);
    }
    ASSERT_EQ(model.phase(), Phase::guiding(2));
    model.stop();
    EXPECT_EQ(h.synthesizer->stops, 1) << "the guide falls silent at once";
    EXPECT_EQ(model.phase(), Phase::idle());
    ASSERT_TRUE(lastTake());
    EXPECT_EQ(lastTake()->subclips.size(), 2);
    // A late end report of the silenced sentence changes nothing.
    h.synthesizer->reportStopped();
    EXPECT_EQ(model.phase(), Phase::idle());
}

TEST_F(RecordingFlowTest, autoStopEndsTheClipAfterTheLastWordsAndASecondOfSilence) {
    StudioModel& model = make({u8("Hello there my good friends.")}, GuideMode::off);
    const auto startRecording = [&] {
        h.prompter->hearing = true;
        model.record();
        h.clock->advance(3.05);
        ASSERT_EQ(model.phase().kind, Kind::recording);
    };
    startRecording();
    ASSERT_TRUE(h.prompter->onTrackedWord) << "the tracked word is watched while recording";
    h.prompter->track(2);  // before the last two of five words
    EXPECT_EQ(model.reachedEndAt(), std::nullopt);
    h.prompter->hearing = false;
    h.clock->advance(3.0);
    EXPECT_EQ(model.phase().kind, Kind::recording) << "silence before the end does not stop";

    h.prompter->hearing = true;
    h.clock->advance(0.5);
    h.prompter->track(3);
    const double reached = h.clock->now();
    EXPECT_EQ(model.reachedEndAt(), reached);
    h.prompter->track(4);
    EXPECT_EQ(model.reachedEndAt(), reached) << "the first time counts";
    h.clock->advance(2.0);
    EXPECT_EQ(model.phase().kind, Kind::recording) << "still speaking";

    // Silence, a breath of speech that starts the measure again, then silence for good.
    // (The clip polls every 0.1 s from 3.1 s after the start; the steps stay clear of polls.)
    h.prompter->hearing = false;
    h.clock->advance(0.8);
    h.prompter->hearing = true;
    h.clock->advance(0.1);
    h.prompter->hearing = false;
    h.clock->advance(1.0);
    EXPECT_EQ(model.phase().kind, Kind::recording) << "0.9 s of silence";
    h.clock->advance(0.2);
    EXPECT_EQ(model.phase(), Phase::idle());
    EXPECT_FALSE(h.prompter->onTrackedWord) << "the watch ends with the clip";
    EXPECT_EQ(model.project().steps[0].takes.size(), 1);

    // With automatic stop off the end of the text never stops the clip.
    model.setAutoStop(false);
    startRecording();
    h.prompter->track(4);
    h.prompter->hearing = false;
    h.clock->advance(10.0);
    EXPECT_EQ(model.phase().kind, Kind::recording);
    model.stop();
    h.clock->advance(StudioModel::kPollSeconds);
    EXPECT_EQ(model.phase(), Phase::idle());
}

TEST_F(RecordingFlowTest, withTheGuideOnSpeakersTheFirstRecordOnlyAsks) {
    struct Case {
        GuideMode mode;
        OutputPrivacy::Value privacy;
        bool warns;
    };
    const Case cases[] = {
        {GuideMode::wholeStep, OutputPrivacy::publicOutput, true},
        {GuideMode::sentences, OutputPrivacy::publicOutput, true},
        {GuideMode::off, OutputPrivacy::publicOutput, false},
        {GuideMode::wholeStep, OutputPrivacy::undetermined, false},
        {GuideMode::wholeStep, OutputPrivacy::privateOutput, false},
    };
    for (const Case& c : cases) {
        h = StudioHarness();
        SetUp();
        StudioModel& model = make({u8("Hello.")}, c.mode);
        h.privacy = c.privacy;
        model.record();
        EXPECT_EQ(model.speakerWarning(), c.warns);
        EXPECT_EQ(model.phase() == Phase::idle(), c.warns);
        if (!c.warns) continue;
        // Confirmed once: the warning is not raised again for this model.
        model.setSpeakersConfirmed(true);
        model.setSpeakerWarning(false);
        model.record();
        EXPECT_NE(model.phase(), Phase::idle());
        EXPECT_FALSE(model.speakerWarning());
    }
}

TEST_F(RecordingFlowTest, recordOnlyStartsFromIdleWithAStepSelected) {
    StudioModel& model = make({u8("One."), u8("Two.")}, GuideMode::wholeStep);
    model.setSelectedStepID(std::nullopt);
    model.record();
    EXPECT_TRUE(h.phases.empty());
    model.setSelectedStepID(model.project().steps[0].id);
    model.record();
    model.record();
    EXPECT_EQ(h.synthesizer->spoken.size(), 1u);
    EXPECT_EQ(h.phases.size(), 1u);
}

TEST_F(RecordingFlowTest, theTakeLandsInItsStepWhereverThatStepNowStands) {
    StudioModel& model = make({u8("One."), u8("Two."), u8("Three.")}, GuideMode::off);
    model.setAdvancesAfterTake(true);
    const QUuid first = model.project().steps[0].id;
    model.record();
    h.clock->advance(3.05);
    // The steps are put in another order while the clip records.
    RecordingProject reordered = model.project();
    std::reverse(reordered.steps.begin(), reordered.steps.end());
    model.setProject(reordered);
    model.stop();
    h.clock->advance(StudioModel::kPollSeconds);
    ASSERT_EQ(model.phase(), Phase::idle());
    EXPECT_EQ(model.project().steps[2].id, first);
    EXPECT_EQ(model.project().steps[2].takes.size(), 1);
    EXPECT_EQ(model.selectedStepID(), first) << "no step follows it any more";

    // The step is gone by the time the clip ends: no take, nothing breaks.
    model.setSelectedStepID(model.project().steps[0].id);
    model.record();
    h.clock->advance(3.05);
    RecordingProject shorter = model.project();
    shorter.steps.removeFirst();
    model.setProject(shorter);
    model.stop();
    h.clock->advance(StudioModel::kPollSeconds);
    EXPECT_EQ(model.phase(), Phase::idle());

    // Advancing moves the selection to the step that follows.
    model.setSelectedStepID(model.project().steps[0].id);
    model.record();
    h.clock->advance(3.05);
    model.stop();
    h.clock->advance(StudioModel::kPollSeconds);
    EXPECT_EQ(model.selectedStepIndex(), 1);
}

TEST_F(RecordingFlowTest, languageAndEdgeCasesOfTheStepText) {
    // No letter at all: the guide reads in Hebrew (right to left is the fallback).
    StudioModel& model = make({u8("123 456."), u8("")}, GuideMode::wholeStep);
    model.record();
    ASSERT_EQ(h.synthesizer->spoken.size(), 1u);
    EXPECT_EQ(h.synthesizer->spoken[0].second.voice, u8("v-he"));
    driveUntilIdle();

    // Sentence mode on a step without sentences records nothing.
    model.setGuideMode(GuideMode::sentences);
    model.setSelectedStepID(model.project().steps[1].id);
    h.phases.clear();
    model.record();
    EXPECT_EQ(h.phases, (std::vector<Phase>{Phase::saving(), Phase::idle()}));
    EXPECT_TRUE(model.project().steps[1].takes.isEmpty());
}

TEST_F(RecordingFlowTest, aRefusedRecordingEndsTheRunAndSaysWhy) {
    StudioModel& model = make({u8("First one. Second one.")}, GuideMode::sentences);
    h.recorder->refusal = u8("The camera is not running.");
    model.record();
    h.guideFinishes();
    h.clock->advance(3.05);
    EXPECT_EQ(model.phase(), Phase::idle());
    EXPECT_EQ(model.errorMessage(), u8("The camera is not running."));
    EXPECT_EQ(h.synthesizer->spoken.size(), 1u) << "the next sentence is not guided";
    EXPECT_FALSE(h.prompter->onTrackedWord);
    EXPECT_TRUE(model.project().steps[0].takes.isEmpty());
    model.dismissError();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(RecordingFlowTest, aModelClosedDuringARecordingLeavesNothingRunning) {
    for (const Kind closeIn : {Kind::guiding, Kind::countdown, Kind::recording}) {
        h = StudioHarness();
        SetUp();
        StudioModel& model = make({u8("Hello.")}, GuideMode::wholeStep);
        model.record();
        if (closeIn != Kind::guiding) h.guideFinishes();
        if (closeIn == Kind::recording) h.clock->advance(3.05);
        ASSERT_EQ(model.phase().kind, closeIn);
        h.model.reset();
        h.clock->advance(5.0);
        EXPECT_EQ(h.clock->pendingCount(), 0);
        EXPECT_FALSE(h.prompter->onTrackedWord);
    }
}

}  // namespace
