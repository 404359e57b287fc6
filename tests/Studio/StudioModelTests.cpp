// The studio model's state: its stored preferences, what signals, how a project is opened
// for a script, saving and what goes on the prompter.

#include "StudioHarness.h"

#include "Platform/Localization.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using GuideMode = StudioModel::GuideMode;

// Each test gets a fresh harness, and the model is only built by h.make in the test body, so it is
// always created after SetUp has cleared the settings.
class StudioModelTest : public ::testing::Test {
protected:
    StudioHarness h;
    // Preferences live in QSettings and outlast a model, so they are cleared on both sides of a
    // test; the language is fixed because the model takes user texts, such as the untitled title,
    // from Localization.
    void SetUp() override {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
    }
    void TearDown() override { TestSupport::clearSettings(); }
};

// Each row stores raw values first and then builds a model over them. A missing or unknown guide
// mode, including one in the wrong case, falls back to wholeStep. Auto stop stays on unless the
// stored value really means false: in the table the bool false turns it off, while 0 and "no"
// leave it on.
TEST_F(StudioModelTest, readsTheGuideModeAndAutoStopFromTheUserDefaults) {
    struct Case {
        // An empty optional leaves the key out of the settings altogether, which is a different
        // case from storing an empty text.
        std::optional<QVariant> guide;
        GuideMode expectedGuide;
        std::optional<QVariant> autoStop;
        bool expectedAutoStop;
    };
    const Case cases[] = {
        {std::nullopt, GuideMode::wholeStep, std::nullopt, true},
        {QVariant(u8("wholeStep")), GuideMode::wholeStep, QVariant(false), false},
        {QVariant(u8("")), GuideMode::wholeStep, QVariant(true), true},
        {QVariant(u8("WholeStep")), GuideMode::wholeStep, QVariant(u8("yes")), true},
        {QVariant(u8("off")), GuideMode::off, QVariant(0), true},
        {QVariant(u8("sentences")), GuideMode::sentences, QVariant(u8("no")), true},
    };
    for (const Case& c : cases) {
        TestSupport::clearSettings();
        {
            // The inner scope ends the writing QSettings object before the model reads the same
            // keys.
            QSettings settings;
            if (c.guide) settings.setValue(u8("studio.guideMode"), *c.guide);
            if (c.autoStop) settings.setValue(u8("studio.autoStop"), *c.autoStop);
        }
        StudioHarness fresh;
        fresh.make(StudioHarness::project({u8("Hello.")}));
        EXPECT_EQ(fresh.model->guideMode(), c.expectedGuide) << c.guide.value_or(QVariant()).toString().toStdString();
        EXPECT_EQ(fresh.model->autoStop(), c.expectedAutoStop) << c.autoStop.value_or(QVariant()).toString().toStdString();
    }

    // What the model stores reads back the same through the settings file.
    StudioHarness writer;
    writer.make(StudioHarness::project({u8("Hello.")}));
    // Both values differ from the defaults (true and wholeStep), so a reader that merely fell back
    // to its defaults would fail the checks below.
    writer.model->setAutoStop(false);
    writer.model->setGuideMode(GuideMode::sentences);
    // Writes the pending values to permanent storage before the second model is built.
    QSettings().sync();
    StudioHarness reader;
    reader.make(StudioHarness::project({u8("Hello.")}));
    EXPECT_FALSE(reader.model->autoStop());
    EXPECT_EQ(reader.model->guideMode(), GuideMode::sentences);
}

TEST_F(StudioModelTest, signalsOnlyRealChangesButStoresEveryPreferenceAssignment) {
    StudioModel& model = h.make(StudioHarness::project({u8("Hello.")}));
    QSignalSpy guide(&model, &StudioModel::guideModeChanged);
    QSignalSpy exportPhase(&model, &StudioModel::exportPhaseChanged);
    QSignalSpy project(&model, &StudioModel::projectChanged);

    // Removing the key first means the value found below can only have been written by the setter,
    // although the mode it sets is the one already in force.
    QSettings().remove(u8("studio.guideMode"));
    model.setGuideMode(GuideMode::wholeStep);
    EXPECT_EQ(guide.count(), 0);
    EXPECT_EQ(QSettings().value(u8("studio.guideMode")).toString(), u8("wholeStep")) << "stored although unchanged";

    // Five assignments give three signals: the first 0.5, the step to 0.75 and the first failure.
    // Phases compare by their progress or message too, so 0.5 to 0.75 counts as a change while
    // both repeats are silent.
    model.setExportPhase(StudioModel::ExportPhase::exporting(0.5));
    model.setExportPhase(StudioModel::ExportPhase::exporting(0.5));
    model.setExportPhase(StudioModel::ExportPhase::exporting(0.75));
    model.setExportPhase(StudioModel::ExportPhase::failed(u8("disk full")));
    model.setExportPhase(StudioModel::ExportPhase::failed(u8("disk full")));
    EXPECT_EQ(exportPhase.count(), 3);

    // Assigning an equal project is no change, whereas save() signals without comparing.
    model.setProject(model.project());
    EXPECT_EQ(project.count(), 0);
    model.save();  // an edit in place always signals
    EXPECT_EQ(project.count(), 1);
}

TEST_F(StudioModelTest, aProjectWithoutStepsHasNoSelectionAndShowsNothing) {
    StudioModel& model = h.make(StudioHarness::project({}));
    EXPECT_EQ(model.selectedStepID(), std::nullopt);
    EXPECT_EQ(model.selectedStepIndex(), std::nullopt);
    EXPECT_EQ(model.selectedStep(), std::nullopt);
    // Without a selected step the prompter gets no call at all, rather than an empty page.
    model.showOnPrompter();
    EXPECT_TRUE(h.prompter->shown.empty());
    EXPECT_EQ(model.scriptText(), u8(""));
}

// Covers how a script meets an existing project. Kept text and keys, or takes, protect the present
// cuts; without them the text is cut again at its cue headings.
TEST_F(StudioModelTest, opensAProjectForAScript) {
    Script script;
    script.id = QUuid::createUuid();
    script.title = u8("");
    script.body = u8("## Intro\nHello there. Welcome.\n## Middle\nSecond part.\n## End\nGoodbye.");
    script.aliases = {{u8("GPU"), u8("gee pee you")}};
    const QDateTime now(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);

    // A new project: one step per cue, the script's texts, the export defaults.
    const RecordingProject made = StudioModel::project(script, std::nullopt, now);
    EXPECT_EQ(made.title, Localization::text(u8("script.untitled")));
    EXPECT_EQ(made.scriptID, script.id);
    EXPECT_EQ(made.scriptText, script.body);
    EXPECT_EQ(made.aliases, script.aliases);
    // Three cues need only two keys, because a key marks where a later step begins and the first
    // step needs none.
    EXPECT_EQ(made.splitBefore, (QStringList{u8("## Middle"), u8("## End")}));
    ASSERT_EQ(made.steps.size(), 3);
    // The heading line marks the cut but is not part of the text to be read.
    EXPECT_EQ(made.steps[0].text, u8("Hello there. Welcome."));
    EXPECT_EQ(made.framing, Framing{});
    EXPECT_EQ(made.exportSettings, ExportSettings{});
    EXPECT_EQ(made.createdAt, now);

    // Unchanged text with keys: steps and takes stay, the title and aliases follow the script.
    RecordingProject existing = made;
    // The take makes the comparison of steps below show that recordings survive, not just texts.
    existing.steps[0].takes << StudioHarness::take(u8("t1"));
    script.title = u8("Launch");
    script.aliases = {{u8("API"), u8("ay pee eye")}};
    RecordingProject opened = StudioModel::project(script, existing, now);
    EXPECT_EQ(opened.steps, existing.steps);
    EXPECT_EQ(opened.title, u8("Launch"));
    EXPECT_EQ(opened.aliases, script.aliases);

    // No keys and no takes: cut again at the cue headings.
    RecordingProject keyless = made;
    keyless.splitBefore.reset();
    // Steps made with no keys, so getting three steps back shows that the headings were used
    // again.
    keyless.steps = StepSplitter::steps(script.body, {});
    EXPECT_EQ(StudioModel::project(script, keyless, now).steps.size(), 3);

    // No keys but takes: the cut points stay at the first sentences of the later steps.
    RecordingProject recorded = keyless;
    // The cut falls inside the first cue: step 0 is "Hello there." and step 1 runs from "Welcome."
    // to the end. Opening must find that cut again from the first sentence of step 1 and not use
    // the headings, or the take would no longer match its step.
    recorded.steps = StepSplitter::steps(script.body, {u8("Welcome.")});
    recorded.steps[0].takes << StudioHarness::take(u8("t2"));
    opened = StudioModel::project(script, recorded, now);
    ASSERT_EQ(opened.steps.size(), 2);
    EXPECT_EQ(opened.steps[0].id, recorded.steps[0].id);
    EXPECT_EQ(opened.steps[0].takes, recorded.steps[0].takes);
    EXPECT_EQ(opened.steps[1].text, u8("Welcome.\nSecond part.\nGoodbye."));

    // A project that never kept its text is always cut again (keys present).
    RecordingProject textless = made;
    // The copied keys are still set here, so it is the missing text alone that forces the new cut.
    textless.scriptText.reset();
    textless.steps = StepSplitter::steps(u8("Old text."), {});
    opened = StudioModel::project(script, textless, now);
    EXPECT_EQ(opened.steps.size(), 3);
    EXPECT_EQ(opened.scriptText, script.body);
}

TEST_F(StudioModelTest, theScriptTextOfAProjectWithoutOneJoinsItsSteps) {
    RecordingProject project = StudioHarness::project({u8("a"), u8("b")});
    StudioModel& model = h.make(project);
    EXPECT_EQ(model.scriptText(), u8("a\nb"));
}

TEST_F(StudioModelTest, aFailedSaveKeepsTheProjectAndTellsTheUserUntilASaveSucceeds) {
    StudioModel& model = h.make(StudioHarness::project({u8("Hello.")}));
    // The store's root is a file, so no project folder can be made there.
    QFile blocker(h.root + u8("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A second model with the same project but its own store and no prompter; the empty services
    // are not needed for saving.
    StudioModel blocked(model.project(), ProjectStore(blocker.fileName()), nullptr, h.recorder,
                        StudioModel::Services{h.clock, h.tts, {}, {}, {}, {}, {}});
    QSignalSpy errors(&blocked, &StudioModel::errorMessageChanged);
    // The clock moves after the model was built, so updatedAt can match it below only if the
    // failing save stamped the project itself.
    h.clock->advance(60);
    blocked.save();
    ASSERT_TRUE(blocked.errorMessage());
    EXPECT_FALSE(blocked.errorMessage()->isEmpty());
    EXPECT_EQ(blocked.project().updatedAt, h.clock->wallNow()) << "the change stays in memory";
    EXPECT_EQ(errors.count(), 1);

    // The same project in a store that works: saved, and the message goes.
    model.save();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    // The file has to go before a folder can be made under the same name. The blocked model keeps
    // its root path, so its next save finds a usable folder there.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    ASSERT_TRUE(QDir().mkpath(blocker.fileName()));
    blocked.save();
    EXPECT_EQ(blocked.errorMessage(), std::nullopt);
    EXPECT_EQ(ProjectStore(blocker.fileName()).loadAll().size(), 1);
}

TEST_F(StudioModelTest, putsTheSelectedStepOrOneSentenceOnThePrompterWithItsAliases) {
    RecordingProject project = StudioHarness::project(
        {u8("שלום לכולם. נדבר על {GPU|ג'י פי יו} היום.\nשורה שנייה."), u8("Hello API users. Bye.")});
    // GPU also has an alias inside the step's text, so this list tests both precedence and order:
    // the text's alias comes first, then the stored ones for other words.
    project.aliases = {{u8("API"), u8("ay pee eye")}, {u8("GPU"), u8("stored")}};
    StudioModel& model = h.make(project);

    model.showOnPrompter();
    ASSERT_EQ(h.prompter->shown.size(), 1u);
    // This refers to an element of shown, so it is read before the next showOnPrompter call adds
    // another.
    const auto& whole = h.prompter->shown.back();
    // The markup {GPU|...} shows only the part before the bar; the part after it becomes the alias
    // checked below. Each line of the step is a paragraph.
    EXPECT_EQ(whole.paragraphs, (QStringList{u8("שלום לכולם. נדבר על GPU היום."), u8("שורה שנייה.")}));
    EXPECT_EQ(whole.direction, TextDirection::rtl);
    // The text's own alias first; a stored alias of the same display does not replace it.
    EXPECT_EQ(whole.aliases, (QList<ScriptAlias>{{u8("GPU"), u8("ג'י פי יו")}, {u8("API"), u8("ay pee eye")}}));

    model.setSelectedStepID(model.project().steps[1].id);
    // Sentences count from zero, so 1 picks "Bye." out of "Hello API users. Bye."
    model.showOnPrompter(1);
    EXPECT_EQ(h.prompter->shown.back().paragraphs, QStringList{u8("Bye.")});
    EXPECT_EQ(h.prompter->shown.back().direction, TextDirection::ltr);

    // The model does not keep its prompter alive.
    h.prompter.reset();
    EXPECT_EQ(model.prompter(), nullptr);
    model.showOnPrompter();
}

}  // namespace
