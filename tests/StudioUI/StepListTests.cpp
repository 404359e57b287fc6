/*
 * Puts a StepList on top of the StudioModel held by a StageHarness and checks the link in both
 * directions. Changed projects go in through setProject() and must appear in the rows, while
 * clicks and menu actions on the list must come out as a new selection, new steps and text on the
 * prompter. Tests that need a running take call record(), check that the guiding phase has begun,
 * and end it with stop() and the synthesizer's report. Menu entries are picked by position, so the
 * order merge, split, resplit is itself under test.
 */
#include "StageHarness.h"

#include "InterfaceKit/KeyCapChip.h"
#include "Platform/Localization.h"
#include "Studio/StepSplitter.h"
#include "StudioUI/StepList.h"
#include "StudioUI/StepRow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Phase = StudioModel::Phase;

// Each take gets a random file name, so two takes in one project do not point at the same file.
// The date is fixed because nothing here depends on it.
Take take(bool starred = false) {
    Take t = Take::make(QStringLiteral("takes/%1.mov").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), 2.0,
                        QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
    t.isStarred = starred;
    return t;
}

// Separators are left out, so an index counts only the entries a person can choose and stays right
// wherever the dividing lines are.
QList<QAction*> items(QMenu* menu) {
    QList<QAction*> result;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) result << action;
    return result;
}

TEST(StepList, aProjectWithoutStepsShowsTheHeadingAndTheEmptyNote) {
    StageHarness h({});
    StepList list(*h.model);
    list.resize(320, 600);
    list.show();
    EXPECT_EQ(list.heading()->text(), Localization::text(QStringLiteral("studio.steps")));
    EXPECT_TRUE(list.rows().isEmpty());
    EXPECT_TRUE(list.emptyNote()->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(list.emptyNote()->content())->text(),
              Localization::text(QStringLiteral("studio.steps.empty")));
    EXPECT_FALSE(list.scrollArea()->isVisible());
}

TEST(StepList, rowsShowNumberPreviewTakesAndStarAndFollowTheProject) {
    // The markup is there to be stripped: the heading line and the [[slide 1]] mark must vanish
    // from the preview, leaving "Hello there." with a single space, and of {NASA|nasa} only the
    // part before the bar is shown.
    StageHarness h({QStringLiteral("## Intro\nHello [[slide 1]] there."), QStringLiteral("Second {NASA|nasa} step."),
                    QStringLiteral("Third step.")});
    StepList list(*h.model);
    list.resize(320, 600);
    list.show();
    ASSERT_EQ(list.rows().size(), 3);
    // This pointer is used again after the project changes below, which is only valid while the
    // list keeps the row widget. The ASSERT on rows()[0] after the first change guards that.
    const StepRow* first = list.rows()[0];
    EXPECT_TRUE(first->isSelected()) << "the model selects the first step";
    EXPECT_FALSE(list.rows()[1]->isSelected());
    EXPECT_EQ(list.rows()[2]->numberText(), QStringLiteral("3"));
    EXPECT_EQ(first->previewText(), QStringLiteral("Hello there."));
    EXPECT_EQ(list.rows()[1]->previewText(), QStringLiteral("Second NASA step."));
    EXPECT_EQ(first->takesText(), Localization::format(QStringLiteral("studio.step.takes %lld"), 0));
    EXPECT_DOUBLE_EQ(first->takesOpacity(), 0.6);
    EXPECT_FALSE(first->showsStar());

    // A take arrives: the same row counts it (rolling the number) and brightens; a star shows
    // as soon as one take is starred and goes when none is.
    RecordingProject project = h.model->project();
    // The project is a local copy, so editing it does nothing until setProject() hands it back to
    // the model.
    project.steps[0].takes << take();
    h.model->setProject(project);
    ASSERT_EQ(list.rows()[0], first) << "rows of unchanged steps are kept";
    EXPECT_EQ(first->takesText(), Localization::text(QStringLiteral("studio.step.takes.one")));
    EXPECT_DOUBLE_EQ(first->takesOpacity(), 0.95);
    EXPECT_TRUE(first->isRollingTakes());
    EXPECT_FALSE(first->showsStar());
    project.steps[0].takes << take(true);
    h.model->setProject(project);
    EXPECT_TRUE(first->showsStar());
    // Index 1 is the only starred take, so clearing it leaves the step without any star.
    project.steps[0].takes[1].isStarred = false;
    h.model->setProject(project);
    EXPECT_FALSE(first->showsStar());
    EXPECT_GT(first->heightForWidth(300), 0);
}

// The take count reads as a person would say it, one take included, in both languages.
TEST(StepList, theTakeCountIsSingularForOneTake) {
    struct Case {
        const char* language;
        int takes;
        QString shown;
    };
    const Case cases[] = {
        {"en", 0, QStringLiteral("0 takes")},
        {"en", 1, QStringLiteral("1 take")},
        {"en", 2, QStringLiteral("2 takes")},
        {"he", 1, QStringLiteral("טייק אחד")},
        {"he", 3, QStringLiteral("3 טייקים")},
    };
    // The language is shared by the whole process, so the one found here is put back at the end
    // for the tests that follow.
    const QString language = Localization::language();
    StageHarness h({QStringLiteral("One.")});
    StepList list(*h.model);
    for (const Case& c : cases) {
        // The language changes before the project does, so a row that builds its text while taking
        // over the project already uses the new language.
        Localization::setLanguage(QString::fromLatin1(c.language));
        RecordingProject project = h.model->project();
        // One model serves every case. Without the clearing, the takes of earlier cases would add
        // up and the second case would show 1 + 2 takes at the third.
        project.steps[0].takes.clear();
        for (int i = 0; i < c.takes; ++i) project.steps[0].takes << take();
        h.model->setProject(project);
        EXPECT_EQ(list.rows()[0]->takesText(), c.shown) << c.language << " " << c.takes;
    }
    Localization::setLanguage(language);
}

TEST(StepList, aClickSelectsTheStepAndShowsItOnlyWhileIdle) {
    StageHarness h({QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Three.")});
    StepList list(*h.model);
    list.resize(320, 600);
    list.show();
    // Only the difference from this count is checked, so it does not matter what the prompter was
    // shown while the model and the list were set up.
    const auto shownBefore = h.prompter->shown.size();
    list.rows()[2]->click();
    EXPECT_EQ(h.model->selectedStepID(), h.model->project().steps[2].id);
    EXPECT_TRUE(list.rows()[2]->isSelected());
    EXPECT_FALSE(list.rows()[0]->isSelected());
    ASSERT_EQ(h.prompter->shown.size(), shownBefore + 1);
    EXPECT_EQ(h.prompter->shown.back().paragraphs, QStringList{QStringLiteral("Three.")});

    h.model->record();
    ASSERT_EQ(h.model->phase(), Phase::guiding(std::nullopt));
    // Counted again after record(), because starting a take may show text of its own; only what
    // the click adds is of interest.
    const auto shownDuring = h.prompter->shown.size();
    list.rows()[1]->click();
    EXPECT_EQ(h.model->selectedStepID(), h.model->project().steps[2].id) << "a take runs: the click does nothing";
    EXPECT_EQ(h.prompter->shown.size(), shownDuring);
    h.model->stop();
    h.synthesizer->reportStopped();
}

TEST(StepList, theMenuMergesSplitsAndResplitsOnlyWhileIdle) {
    // Three sentences give two places to split. The second one is longer than forty characters, so
    // its menu title is cut after "past", the fortieth character, and gets an ellipsis.
    StageHarness h({QStringLiteral("First sentence here. Second sentence that goes on and on past forty letters. Third."),
                    QStringLiteral("Only one.")});
    StepList list(*h.model);
    QWidget owner;

    // The test owns the menus it asks for. They are declared after owner and so are destroyed
    // before it; the other way round, a menu that is also a child of owner would be deleted twice.
    std::unique_ptr<QMenu> first(list.makeMenu(0, &owner));
    QList<QAction*> actions = items(first.get());
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), Localization::text(QStringLiteral("studio.step.merge")));
    EXPECT_TRUE(actions[0]->isEnabled());
    QMenu* split = actions[1]->menu();
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->isEnabled());
    // One entry for each sentence that can begin a new step: the first sentence already begins
    // this one, so 3 sentences make 2 entries.
    ASSERT_EQ(split->actions().size(), 2);
    EXPECT_EQ(split->actions()[0]->text(), QStringLiteral("Second sentence that goes on and on past\u2026"));
    EXPECT_EQ(split->actions()[1]->text(), QStringLiteral("Third."));
    EXPECT_EQ(actions[2]->text(), Localization::text(QStringLiteral("studio.steps.resplit")));
    EXPECT_TRUE(actions[2]->isEnabled());

    std::unique_ptr<QMenu> last(list.makeMenu(1, &owner));
    EXPECT_FALSE(items(last.get())[0]->isEnabled()) << "the last step has no next one";
    EXPECT_FALSE(items(last.get())[1]->menu()->isEnabled()) << "a single sentence cannot be split";

    // While a take runs the menu is offered, with nothing to choose.
    h.model->record();
    ASSERT_EQ(h.model->phase(), Phase::guiding(std::nullopt));
    // A new menu is made because the enabled states of the first one were read while the model was
    // idle.
    std::unique_ptr<QMenu> during(list.makeMenu(0, &owner));
    for (QAction* action : items(during.get())) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    h.model->stop();
    h.synthesizer->reportStopped();
    ASSERT_EQ(h.model->phase(), Phase::idle());

    // Splitting before the third sentence, then merging the pieces back.
    split->actions()[1]->trigger();
    ASSERT_EQ(h.model->project().steps.size(), 3);
    EXPECT_EQ(h.model->project().steps[1].text, QStringLiteral("Third."));
    EXPECT_EQ(list.rows().size(), 3);
    std::unique_ptr<QMenu> again(list.makeMenu(0, &owner));
    // Merging step 0 with the one after it joins the two pieces again, so 3 steps become 2.
    items(again.get())[0]->trigger();
    EXPECT_EQ(h.model->project().steps.size(), 2);
}

TEST(StepList, resplitCutsTheScriptIntoStepsOfAboutThirtyFiveWords) {
    QStringList sentences;
    // The number counts as a word, so each sentence has 5 and the script has 14 * 5 = 70, which
    // divides into exactly two steps of 35.
    for (int i = 1; i <= 14; ++i) sentences << QStringLiteral("Sentence %1 has five words.").arg(i);
    StageHarness h({sentences.join(QLatin1Char(' '))});
    StepList list(*h.model);
    QWidget owner;
    std::unique_ptr<QMenu> menu(list.makeMenu(0, &owner));
    items(menu.get())[2]->trigger();
    ASSERT_EQ(h.model->project().steps.size(), 2);
    for (const RecordingStep& step : h.model->project().steps) EXPECT_EQ(StepSplitter::wordCount(step.text), 35);
    EXPECT_EQ(list.rows().size(), 2);
}

}  // namespace
