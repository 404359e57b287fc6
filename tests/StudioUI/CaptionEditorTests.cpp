#include "FakeSoundOutput.h"
#include "PlaybackFixtures.h"
#include "StageHarness.h"

#include "Platform/Localization.h"
#include "StudioUI/CaptionEditing.h"
#include "StudioUI/CaptionEditorContent.h"
#include "StudioUI/CaptionEditorView.h"
#include "StudioUI/CaptionRow.h"
#include "StudioUI/PlayerView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace PlaybackFixtures;

// Gives each caption an id of its own, so captions with the same text or times can still be told
// apart when the sheet looks one up.
Caption caption(double start, double end, QStringList lines, bool review = false) {
    return Caption{QUuid::createUuid(), start, end, std::move(lines), review, {}};
}

// The second and third caption overlap from 2.0 to 2.5, and nothing is spoken from 3.0 to 4.0; the
// cases below probe both.
TEST(CaptionEditorContent, theCurrentCaptionTimesAndDrafts) {
    const QList<Caption> captions = {caption(0.0, 1.0, {"a"}), caption(1.0, 2.5, {"b"}), caption(2.0, 3.0, {"c"}),
                                     caption(4.0, 5.0, {"d"})};
    struct Case {
        double now;
        int expected;  // index, -1 for none
    };
    // A caption holds its start but not its end: 1.0 already belongs to the second, and 5.0 to
    // none. In an overlap the earlier caption wins, so 2.2 gives index 1, and index 2 follows at
    // 2.5.
    const Case cases[] = {{0.0, 0}, {0.999, 0}, {1.0, 1}, {2.2, 1}, {2.5, 2}, {3.0, -1}, {3.5, -1}, {4.5, 3}, {5.0, -1}, {-1.0, -1}};
    for (const Case& c : cases) {
        const auto id = CaptionEditorContent::currentCaptionID(captions, c.now);
        if (c.expected < 0) EXPECT_FALSE(id) << c.now;
        else EXPECT_EQ(id, captions[c.expected].id) << c.now;
    }
    EXPECT_EQ(CaptionEditorContent::reviewCount({caption(0, 1, {}, true), caption(1, 2, {}), caption(2, 3, {}, true)}), 2);
    EXPECT_EQ(CaptionEditorContent::timeLabel(75.5), QStringLiteral("01:15.500"));
    // 3725.25 s is 1 h, 2 min and 5.25 s.
    EXPECT_EQ(CaptionEditorContent::timeLabel(3725.25), QStringLiteral("02:05.250")) << "the hour is left out";
    // The lines become one text joined by a space, and the invisible direction marks around the
    // Latin word are dropped, so the user does not edit characters that cannot be seen.
    EXPECT_EQ(CaptionEditorContent::editDraft(caption(0, 1, {QStringLiteral("שלום \u2066Zoom\u2069"), QStringLiteral("לכולם")})),
              QStringLiteral("שלום Zoom לכולם"));
}

// Records what the editor asks of the model and, where a test needs it, edits the project as
// the model would.
struct FakeCaptionEditing final : CaptionEditing {
    // Not owned, and it must be set before the first call that carries an id, because index()
    // reads the project through it.
    StudioModel* model = nullptr;
    QStringList calls;
    void generateCaptions() override { calls << QStringLiteral("generate"); }
    // The start and end are offsets in seconds, not times: "nudge 1 -0.1 0" moves the start of
    // caption 1 back and keeps its end.
    void nudgeCaption(const QUuid& id, double start, double end) override {
        calls << QStringLiteral("nudge %1 %2 %3").arg(index(id)).arg(start).arg(end);
    }
    // Unlike the other calls this one changes the project, so that a test can see the badge and
    // the row follow. The id must belong to a caption of the project, since index() gives -1 for
    // an unknown one.
    void markReviewed(const QUuid& id) override {
        calls << QStringLiteral("reviewed %1").arg(index(id));
        RecordingProject project = model->project();
        project.captions[index(id)].needsReview = false;
        model->setProject(project);
    }
    void splitCaption(const QUuid& id) override { calls << QStringLiteral("split %1").arg(index(id)); }
    // Only noted: the project keeps its captions, and the answer is the same for any id.
    bool mergeCaption(const QUuid& id) override {
        calls << QStringLiteral("merge %1").arg(index(id));
        return false;
    }
    void setCaptionText(const QUuid& id, const QString& text) override {
        calls << QStringLiteral("text %1 %2").arg(index(id)).arg(text);
    }
    // Turns the random id into a position, so that the recorded calls can be compared with fixed
    // texts.
    int index(const QUuid& id) const {
        const auto& captions = model->project().captions;
        for (qsizetype i = 0; i < captions.size(); ++i)
            if (captions[i].id == id) return int(i);
        return -1;
    }
};

// A studio with two takes of numbered pictures (1.0 s each, 0.7 s and 0.5 s kept) and an
// editor sheet on a fake clock and sound device.
struct EditorHarness : StageHarness {
    // Separate from the clock of the base harness: this one drives the player alone.
    std::shared_ptr<FakeClock> playerClock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSoundOutput::State> sound = std::make_shared<FakeSoundOutput::State>();
    std::shared_ptr<FakeMotionPreferences> reduce = std::make_shared<FakeMotionPreferences>();
    // Points into the object that the sheet owns, so it is valid only as long as the sheet is.
    FakeCaptionEditing* edits = nullptr;
    // Declared last and so destroyed first, while the clock, the sound state and the model of the
    // base, which it uses, still exist.
    std::unique_ptr<CaptionEditorView> sheet;

    // The two texts give the project the two steps that the takes are put into. Without takes
    // there is no film to load, which is enough for tests of rows and buttons.
    explicit EditorHarness(QList<Caption> captions, bool withTakes = true)
        : StageHarness({QStringLiteral("one"), QStringLiteral("two")}) {
        RecordingProject project = model->project();
        if (withTakes) {
            const QString folder = model->store().projectFolder(project.id);
            QDir().mkpath(folder + QStringLiteral("/takes"));
            for (int i = 0; i < 2; ++i) {
                Take t = Take::make(QStringLiteral("takes/%1.mov").arg(i), 1.0, QDateTime::currentDateTimeUtc());
                // The first take runs from 0.2 to 0.9 and the second from 0.4 to 0.9, so the film
                // lasts 1.2 s, and a mix-up of the two takes would show in the times.
                t.trimIn = 0.2 * (i + 1);
                t.trimOut = 0.9;
                // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be
                // used in a constructor.
                EXPECT_TRUE(writeNumberedClip(folder + QLatin1Char('/') + t.file, 1.0, true));
                project.steps[i].takes = {t};
            }
        }
        project.captions = std::move(captions);
        // The project is complete before the sheet is made, so the sheet finds its captions and
        // takes from the start.
        model->setProject(project);
        auto fake = std::make_unique<FakeCaptionEditing>();
        fake->model = model.get();
        // Taken before the pointer is moved into the sheet below; afterwards `fake` is empty.
        edits = fake.get();
        SegmentPlayer::Services services;
        services.clock = playerClock;
        // The lambda holds its own share of the state, so each output it makes reports into the
        // same object that the test reads.
        services.soundOutput = [state = sound] { return std::make_unique<FakeSoundOutput>(state); };
        services.soundSmoothingSeconds = 0;
        sheet = std::make_unique<CaptionEditorView>(*model, std::move(fake), services, reduce);
    }

    // Shows the sheet and waits for its film.
    void open() {
        // The spy is set up before the sheet is shown, so that a quick load cannot slip past it.
        QSignalSpy loaded(sheet.get(), &CaptionEditorView::previewLoaded);
        sheet->show();
        // A failed ASSERT leaves just this function, not the test that called it, so tests check
        // for the loaded film themselves.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded.count() == 1; }));
    }
};

TEST(CaptionEditorView, withoutCaptionsOnlyTheEmptyStateOffersToGenerate) {
    EditorHarness h({}, false);
    EXPECT_EQ(h.sheet->size(), CaptionEditorView::kSize);
    h.sheet->show();
    EXPECT_FALSE(h.sheet->reviewBadge()->isVisible());
    EXPECT_FALSE(h.sheet->headerGenerateButton()->isVisible());
    EXPECT_TRUE(h.sheet->emptyState()->isVisible());
    EXPECT_FALSE(h.sheet->list()->isVisible());
    EXPECT_TRUE(h.sheet->doneButton()->isVisible());
    h.sheet->emptyGenerateButton()->click();
    EXPECT_EQ(h.edits->calls, QStringList{QStringLiteral("generate")});

    // While the captions are made the button shows progress and cannot be pressed again.
    h.model->setTranscribing(true);
    EXPECT_FALSE(h.sheet->emptyGenerateButton()->isEnabled());
    EXPECT_TRUE(h.sheet->emptyGenerateButton()->text().isEmpty());
    h.model->setTranscribing(false);
    EXPECT_TRUE(h.sheet->emptyGenerateButton()->isEnabled());
    EXPECT_EQ(h.sheet->emptyGenerateButton()->text(), Localization::text(QStringLiteral("studio.captions.generate")));
    // No film: the preview stays empty and the sheet still works.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !h.sheet->isLoading(); }));
    // The observer of the player is there even when there is nothing to play; closing the sheet is
    // what takes it away.
    EXPECT_FALSE(h.sheet->player().hasItem());
    EXPECT_TRUE(h.sheet->hasObserver());
}

TEST(CaptionEditorView, theBadgeCountsCaptionsToReviewAndRowsCallTheModel) {
    EditorHarness h({caption(0.0, 0.3, {"one"}, true), caption(0.3, 0.6, {"two"}, true), caption(0.6, 1.0, {"three"}, true),
                     caption(1.0, 1.2, {"four"})},
                    false);
    h.sheet->show();
    EXPECT_TRUE(h.sheet->headerGenerateButton()->isVisible());
    EXPECT_TRUE(h.sheet->list()->isVisible());
    EXPECT_EQ(h.sheet->reviewBadge()->text(), Localization::format(QStringLiteral("studio.captions.review %lld"), 3));
    ASSERT_EQ(h.sheet->rows().size(), 4);
    CaptionRow* first = h.sheet->rows()[0];
    EXPECT_TRUE(first->offScriptBadge()->isVisible());
    EXPECT_FALSE(h.sheet->rows()[3]->offScriptBadge()->isVisible());
    first->offScriptBadge()->click();
    EXPECT_EQ(h.sheet->reviewBadge()->text(), Localization::format(QStringLiteral("studio.captions.review %lld"), 2));
    EXPECT_FALSE(h.sheet->rows()[0]->offScriptBadge()->isVisible());

    CaptionRow* second = h.sheet->rows()[1];
    EXPECT_EQ(second->startLabel()->text(), QStringLiteral("00:00.300"));
    // Each of the four buttons moves one edge by 0.1 s and passes 0 for the other, so a swapped
    // edge or sign would show in the recorded calls.
    second->startEarlier()->click();
    second->startLater()->click();
    second->endEarlier()->click();
    second->endLater()->click();
    second->splitButton()->click();
    second->mergeButton()->click();
    EXPECT_EQ(h.edits->calls, (QStringList{"reviewed 0", "nudge 1 -0.1 0", "nudge 1 0.1 0", "nudge 1 0 -0.1", "nudge 1 0 0.1",
                                           "split 1", "merge 1"}));
    EXPECT_EQ(second->mergeButton()->toolTip(), Localization::text(QStringLiteral("studio.captions.merge")));
    EXPECT_EQ(second->startEarlier()->accessibleName(), Localization::text(QStringLiteral("studio.captions.earlier")));
}

TEST(CaptionEditorView, editingStartsFromTheTextWithoutIsolatesAndCommitsTheDraft) {
    EditorHarness h({caption(0.0, 1.0, {QStringLiteral("שלום \u2066Zoom\u2069")}), caption(1.0, 2.0, {QStringLiteral("two")})},
                    false);
    h.sheet->show();
    CaptionRow* first = h.sheet->rows()[0];
    CaptionRow* second = h.sheet->rows()[1];
    EXPECT_EQ(first->lineLabels()[0]->text(), QStringLiteral("שלום \u2066Zoom\u2069")) << "shown as stored";

    first->editButton()->click();
    EXPECT_TRUE(first->field()->isVisible());
    // The field starts from the cleaned text, while the label above it shows the stored one with
    // its marks.
    EXPECT_EQ(first->field()->text(), QStringLiteral("שלום Zoom"));
    EXPECT_TRUE(first->saveButton()->isVisible());
    EXPECT_FALSE(first->splitButton()->isVisible());
    // The typed keys land behind the text, so the cursor has to be at its end when editing starts.
    QTest::keyClicks(first->field(), QStringLiteral(" lost"));
    EXPECT_EQ(h.sheet->draft(), QStringLiteral("שלום Zoom lost"));

    // The pencil of another row takes over; the first row's text is lost.
    second->editButton()->click();
    // No call was made for the first row: the list of calls checked below holds just the text of
    // the second.
    EXPECT_EQ(h.sheet->editing(), h.model->project().captions[1].id);
    EXPECT_FALSE(first->isEditing());
    EXPECT_EQ(h.sheet->draft(), QStringLiteral("two"));
    QTest::keyClicks(second->field(), QStringLiteral(" more  "));
    // Return in the field commits the edit, untrimmed, and leaves the sheet open.
    QTest::keyClick(second->field(), Qt::Key_Return);
    // The two spaces at the end reach the model as typed; the sheet leaves any trimming to it.
    EXPECT_EQ(h.edits->calls, QStringList{QStringLiteral("text 1 two more  ")});
    EXPECT_FALSE(h.sheet->editing());
    EXPECT_TRUE(h.sheet->isVisible());

    // Opened again, the first row starts from the stored text and not from the draft that was
    // lost.
    first->editButton()->click();
    first->saveButton()->click();
    EXPECT_EQ(h.edits->calls.last(), QStringLiteral("text 0 שלום Zoom"));
}

TEST(CaptionEditorView, theListFollowsPlaybackUnlessACaptionIsEdited) {
    QList<Caption> captions;
    // Each caption lasts 0.08 s with a gap of 0.02 s before the next. The last ends at 1.18,
    // within the film of 1.2 s.
    for (int i = 0; i < 12; ++i) captions << caption(i * 0.1, i * 0.1 + 0.08, {QStringLiteral("caption %1").arg(i)});
    EditorHarness h(captions);
    // With reduced motion the list jumps instead of gliding, so the scroll position can be checked
    // right after the seek.
    h.reduce->reduce = true;
    h.open();
    ASSERT_TRUE(h.sheet->player().hasItem());
    EXPECT_FALSE(h.sheet->player().isPlaying()) << "the preview does not start by itself";
    QSignalSpy followed(h.sheet.get(), &CaptionEditorView::followed);

    // Falls in the caption at index 10, which runs from 1.0 to 1.08 and lies far enough down to
    // make the list scroll.
    h.sheet->player().seek(1.05);
    EXPECT_EQ(h.sheet->now(), 1.05);
    const QUuid tenth = h.model->project().captions[10].id;
    EXPECT_EQ(h.sheet->currentCaptionID(), tenth);
    EXPECT_TRUE(h.sheet->row(tenth)->isCurrent());
    EXPECT_FALSE(h.sheet->rows()[0]->isCurrent());
    EXPECT_EQ(h.sheet->preview()->overlayLines(), QStringList{QStringLiteral("caption 10")});
    ASSERT_EQ(followed.count(), 1);
    QScrollBar* bar = h.sheet->list()->verticalScrollBar();
    CaptionRow* row = h.sheet->row(tenth);
    // The middle of the row should meet the middle of the view: a row centred at 500 in a view 400
    // high gives 300. Near the ends of the list the bar cannot go that far, hence the clamp.
    EXPECT_EQ(bar->value(), std::clamp(row->y() + row->height() / 2 - h.sheet->list()->viewport()->height() / 2,
                                       bar->minimum(), bar->maximum()))
        << "reduce motion: at once";

    // While a caption is edited the current row is still tinted, but the list stays put.
    h.sheet->rows()[0]->editButton()->click();
    // Falls in the caption at index 2, from 0.2 to 0.28.
    h.sheet->player().seek(0.25);
    EXPECT_TRUE(h.sheet->rows()[2]->isCurrent());
    EXPECT_EQ(followed.count(), 1);
    // Ends the edit, so that the unchanged count below is due to the gap between captions and not
    // to editing.
    h.sheet->commitEdit();

    // Between captions nothing is tinted and the overlay is empty.
    h.sheet->player().seek(0.59);
    EXPECT_FALSE(h.sheet->currentCaptionID());
    EXPECT_TRUE(h.sheet->preview()->overlayLines().isEmpty());
    EXPECT_EQ(followed.count(), 1);

    // A click on a caption's text moves the film there and plays it.
    QTest::mouseClick(h.sheet->rows()[3]->textColumn(), Qt::LeftButton, {}, QPoint(4, 4));
    // Caption 3 starts at 3 * 0.1, which is not exactly 0.3 in floating point, hence the tolerance
    // below.
    EXPECT_TRUE(h.sheet->player().isPlaying());
    EXPECT_NEAR(h.sheet->now(), 0.3, 1e-9);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        // The player lives on the fake clock, so the sound starts only if the test moves the time
        // on, one tick at a time.
        h.playerClock->advance(SegmentPlayer::kTickSeconds);
        return h.sound->running;
    }));

    // Closing stops playback and removes the observer.
    QTest::keyClick(h.sheet.get(), Qt::Key_Return);
    // Return closes the sheet when the sheet itself receives it; in the text field of a row it
    // commits the edit instead.
    EXPECT_FALSE(h.sheet->isVisible());
    EXPECT_FALSE(h.sheet->player().isPlaying());
    EXPECT_FALSE(h.sound->running);
    EXPECT_FALSE(h.sheet->hasObserver());
    EXPECT_EQ(h.sheet->player().observerCount(), 0);
}

TEST(CaptionEditorView, aFilmThatArrivesAfterTheSheetClosedIsDropped) {
    EditorHarness h({caption(0.0, 1.0, {"one"})});
    QSignalSpy loaded(h.sheet.get(), &CaptionEditorView::previewLoaded);
    h.sheet->show();
    h.sheet->close();
    // Lets the background load finish, so that there is a late result to be dropped.
    QThreadPool::globalInstance()->waitForDone(5000);
    // The condition never holds, so this waits the full 200 ms: a result already on its way gets
    // the time to arrive before the checks that nothing came.
    TestSupport::waitUntil([] { return false; }, 200);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_FALSE(h.sheet->player().hasItem());
    EXPECT_FALSE(h.sheet->hasObserver());
    EXPECT_EQ(h.sheet->player().observerCount(), 0);
}

// The sheet over the real model: each control reaches the model's own operation.
TEST(CaptionEditorView, theStudioModelsOwnEditsAreCalled) {
    StageHarness h({QStringLiteral("one")});
    RecordingProject project = h.model->project();
    project.captions = {caption(0.0, 1.0, {"one"}, true), caption(1.0, 2.0, {"two three"}, false)};
    h.model->setProject(project);
    CaptionEditorView sheet(*h.model);
    sheet.rows()[0]->offScriptBadge()->click();
    EXPECT_FALSE(h.model->project().captions[0].needsReview);
    // The second caption has two words, so it can be split into one caption for each, which makes
    // three in all.
    sheet.rows()[1]->splitButton()->click();
    ASSERT_EQ(h.model->project().captions.size(), 3);
    // The rows are fetched again, because the split changed them. Merging joins this caption with
    // the one after it, which brings the text back as a single line.
    sheet.rows()[1]->mergeButton()->click();
    EXPECT_EQ(h.model->project().captions.size(), 2);
    EXPECT_EQ(h.model->project().captions[1].lines, QStringList{QStringLiteral("two three")});
}

}  // namespace
