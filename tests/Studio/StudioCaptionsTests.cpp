/*
 * Checks editing captions by hand and making them from recorded takes, both through StudioModel.
 * An edit test gives the model a project with captions, calls one edit, then compares the captions
 * in memory with those loaded back from disk. Edits that change nothing are expected to write no
 * file. The generating tests replace the segment and transcription steps with coroutines that
 * return set values or throw, and move a test clock by hand to pass the pause before the work
 * begins.
 */
#include "StudioHarness.h"

#include "Studio/CaptionBuilder.h"

#include <QFile>

#include <stdexcept>

namespace {

// Each caption gets a random id, so a test must keep the caption or read its id from the project
// to address it later.
Caption caption(double start, double end, QStringList lines, QList<double> wordStarts = {}, bool review = false) {
    Caption c;
    c.id = QUuid::createUuid();
    c.start = start;
    c.end = end;
    c.lines = std::move(lines);
    c.wordStarts = std::move(wordStarts);
    c.needsReview = review;
    return c;
}

struct CaptionsFixture : ::testing::Test {
    StudioHarness h;

    StudioModel& make(QList<Caption> captions) {
        RecordingProject project = StudioHarness::project({QStringLiteral("Hello world.")});
        project.captions = std::move(captions);
        return h.make(std::move(project));
    }
    const QList<Caption>& captions() const { return h.model->project().captions; }
    // Looks for the project file itself. Making a model writes none, so its presence means that an
    // edit saved.
    bool saved() const { return QFile::exists(ProjectStore(h.root).projectFile(h.model->project().id)); }
    // Reads through a new store, so the values come from disk and not from the model. With no
    // saved project, value(0) gives a default one and the list is empty.
    QList<Caption> stored() const { return ProjectStore(h.root).loadAll().value(0).captions; }
};

TEST_F(CaptionsFixture, nudgesStayWithinTheNeighboursAndKeepAFifthOfASecond) {
    struct Case {
        const char* name;
        int index;
        double ds, de;
        double start, end;
    };
    // Captions: [1.0, 2.0], [2.5, 2.6] (after one ending at 2.5 − 0.05), [4.0, 5.0].
    const Case kCases[] = {
        {"the first start stops at 0", 0, -5, 0, 0.0, 2.0},
        {"the last end has no limit", 2, 0, 100, 4.0, 105.0},
        {"the start stops at the previous end", 2, -3, 0, 2.6, 5.0},
        {"the end stops at the next start", 0, 0, 3, 1.0, 2.5},
        {"the 0.2 s minimum wins over the previous end", 1, -0.5, 0, 2.4, 2.6},
        {"an end below start + 0.2 becomes start + 0.2", 2, 0, -2, 4.0, 4.2},
    };
    for (const Case& c : kCases) {
        StudioHarness fresh;
        fresh.make(StudioHarness::project({QStringLiteral("x")}));
        RecordingProject project = fresh.model->project();
        project.captions = {caption(1.0, 2.0, {"a"}), caption(2.5, 2.6, {"b"}), caption(4.0, 5.0, {"c"})};
        // The special times are chosen by a word in the case's name, so renaming that case without
        // "minimum" would silently test other numbers.
        if (QString(c.name).contains(QLatin1String("minimum"))) {
            project.captions[0].end = 2.45;
            project.captions[1].start = 2.5;
            project.captions[1].end = 2.6;
        }
        fresh.model->setProject(project);
        fresh.model->nudgeCaption(project.captions[c.index].id, c.ds, c.de);
        const Caption& after = fresh.model->project().captions[c.index];
        EXPECT_NEAR(after.start, c.start, 1e-9) << c.name;
        EXPECT_NEAR(after.end, c.end, 1e-9) << c.name;
        // Setting the project does not save it, so a match on disk shows that the nudge itself
        // did.
        EXPECT_EQ(ProjectStore(fresh.root).loadAll().value(0).captions, fresh.model->project().captions) << c.name;
    }
}

TEST_F(CaptionsFixture, editsOfAnUnknownCaptionChangeNothing) {
    StudioModel& model = make({caption(0, 1, {"one two"})});
    const QUuid unknown = QUuid::createUuid();
    model.nudgeCaption(unknown, 1, 1);
    model.markReviewed(unknown);
    model.splitCaption(unknown);
    model.setCaptionText(unknown, QStringLiteral("new"));
    EXPECT_FALSE(model.mergeCaption(unknown));
    EXPECT_EQ(captions().size(), 1);
    // An unknown id must not even cause a save, so the file is still missing after five calls.
    EXPECT_FALSE(saved());
}

TEST_F(CaptionsFixture, markingReviewedClearsTheFlagAndSaves) {
    StudioModel& model = make({caption(0, 1, {"one"}, {}, true)});
    model.markReviewed(captions()[0].id);
    EXPECT_FALSE(captions()[0].needsReview);
    EXPECT_EQ(stored(), captions());
}

TEST_F(CaptionsFixture, splitsAtTheWordStartsOrByCharacters) {
    struct Case {
        const char* name;
        Caption c;
        QStringList first, second;
        double cut;
    };
    // A single line is cut at half its words, rounded down: 2 of 4, or 1 of 3. Without word starts
    // the time is shared by characters, not counting blanks: "abc" is 3 of 12, so the cut is at 10
    // + 2 · 3/12 = 10.5. The invisible direction marks around "GPU" do not count either, which
    // gives 4 + 3 = 7 of 15.
    const Case kCases[] = {
        {"four words with their starts: before the third", caption(1, 3, {"aa bb cc dd"}, {1.0, 1.4, 1.9, 2.5}),
         {"aa bb"}, {"cc dd"}, 1.9},
        {"no word starts: by characters", caption(10, 12, {"abc def ghijkl"}), {"abc"}, {"def ghijkl"}, 10.5},
        {"two lines: at the line break", caption(0, 2, {"aaa bbb ccc", "ddd"}, {0.0, 0.5, 1.0, 1.5}),
         {"aaa bbb ccc"}, {"ddd"}, 1.5},
        {"a Latin word in a Hebrew line", caption(0, 2, {u8("שלום \u2066GPU\u2069 כאן עכשיו")}),
         {u8("שלום \u2066GPU\u2069")}, {u8("כאן עכשיו")}, 2.0 * 7 / 15},
    };
    for (const Case& c : kCases) {
        StudioHarness fresh;
        fresh.make(StudioHarness::project({QStringLiteral("x")}));
        RecordingProject project = fresh.model->project();
        project.captions = {c.c};
        // Set on every case so that the check below can see the split clear it.
        project.captions[0].needsReview = true;
        fresh.model->setProject(project);
        fresh.model->splitCaption(c.c.id);
        const QList<Caption>& after = fresh.model->project().captions;
        ASSERT_EQ(after.size(), 2) << c.name;
        EXPECT_EQ(after[0].lines, c.first) << c.name;
        EXPECT_EQ(after[1].lines, c.second) << c.name;
        EXPECT_NEAR(after[0].start, c.c.start, 1e-9) << c.name;
        // The first half ends 0.04 s before the cut, which leaves a short gap between the two
        // captions. The second half starts exactly on the cut.
        EXPECT_NEAR(after[0].end, c.cut - 0.04, 1e-9) << c.name;
        EXPECT_NEAR(after[1].start, c.cut, 1e-9) << c.name;
        EXPECT_NEAR(after[1].end, c.c.end, 1e-9) << c.name;
        EXPECT_FALSE(after[0].needsReview || after[1].needsReview) << c.name;
        EXPECT_NE(after[0].id, c.c.id);
        // The word starts are shared out between the halves with none lost or doubled. Where there
        // were none, both halves stay without.
        EXPECT_EQ(after[0].wordStarts.size() + after[1].wordStarts.size(), c.c.wordStarts.size()) << c.name;
        EXPECT_EQ(ProjectStore(fresh.root).loadAll().value(0).captions, after) << c.name;
    }
    // 10 s to 12 s, the first half 6 characters of 12: cut at 11 s.
    StudioModel& model = make({caption(10, 12, {"abc def ghi jkl"}), caption(13, 14, {"one"})});
    model.splitCaption(captions()[0].id);
    EXPECT_NEAR(captions()[1].start, 11.0, 1e-9);
    EXPECT_NEAR(captions()[0].end, 10.96, 1e-9);
    // A caption of one word is not split and nothing is saved.
    StudioHarness lone;
    lone.make(StudioHarness::project({QStringLiteral("x")}));
    RecordingProject project = lone.model->project();
    project.captions = {caption(0, 1, {"word"})};
    lone.model->setProject(project);
    lone.model->splitCaption(project.captions[0].id);
    EXPECT_EQ(lone.model->project().captions, project.captions);
    // Neither making the model nor setting the project writes the file, so this shows that the
    // refused split did not save.
    EXPECT_FALSE(QFile::exists(ProjectStore(lone.root).projectFile(project.id)));
}

TEST_F(CaptionsFixture, mergesOnlyWhatFitsOnOneLine) {
    StudioModel& model = make({caption(0, 1, {"one two"}, {0.0, 0.5}, true), caption(1.2, 2, {"three"}, {1.2}),
                               caption(2.5, 3, {"a longer line"}), caption(3.5, 4, {"end"})});
    EXPECT_TRUE(model.mergeCaption(captions()[0].id));
    ASSERT_EQ(captions().size(), 3);
    EXPECT_EQ(captions()[0].lines, QStringList{"one two three"});
    EXPECT_DOUBLE_EQ(captions()[0].start, 0.0);
    EXPECT_DOUBLE_EQ(captions()[0].end, 2.0);
    // One flagged side is enough to flag the merged caption, since the doubtful words are still in
    // it.
    EXPECT_TRUE(captions()[0].needsReview);
    // The starts are absolute times, so the two lists are simply joined, with no shift by the
    // start of the second caption.
    EXPECT_EQ(captions()[0].wordStarts, (QList<double>{0.0, 0.5, 1.2}));
    EXPECT_EQ(stored(), captions());

    // A copy, because captions() returns a reference into the model and would change along with
    // it.
    const QList<Caption> before = captions();
    EXPECT_FALSE(model.mergeCaption(captions()[0].id)) << "\"one two three a longer line\" needs two lines";
    EXPECT_FALSE(model.mergeCaption(captions().last().id)) << "the last caption has nothing after it";
    EXPECT_EQ(captions(), before);

    // Without word starts on one side the merged caption has none.
    EXPECT_TRUE(model.mergeCaption(captions()[1].id));
    EXPECT_TRUE(captions()[1].wordStarts.isEmpty());
}

TEST_F(CaptionsFixture, newTextBecomesOneCaptionALineSharingTheTime) {
    StudioModel& model = make({caption(0, 3, {"old"}), caption(4, 5, {"next"})});
    // The 3 s are shared equally by the lines that are not blank, whatever their length: three
    // lines get 1 s each with no gap between them. Each line is trimmed.
    model.setCaptionText(captions()[0].id, QStringLiteral("first line\n second line \n\nthird line"));
    ASSERT_EQ(captions().size(), 4);
    const double expected[][2] = {{0, 1}, {1, 2}, {2, 3}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(captions()[k].start, expected[k][0], 1e-9);
        EXPECT_NEAR(captions()[k].end, expected[k][1], 1e-9);
        // The old word starts say nothing about new words, so they are dropped and not spread over
        // the lines.
        EXPECT_TRUE(captions()[k].wordStarts.isEmpty());
    }
    EXPECT_EQ(captions()[1].lines, QStringList{"second line"});
    EXPECT_EQ(captions()[3].lines, QStringList{"next"});

    // Text with nothing but blanks leaves no lines, so the caption itself is removed.
    model.setCaptionText(captions()[0].id, QStringLiteral("  \n \n"));
    EXPECT_EQ(captions().size(), 3);
    EXPECT_EQ(stored(), captions());
}

// --- making captions ---

struct GenerateFixture : CaptionsFixture {
    int segmentCalls = 0;
    QString heardLanguage;
    bool segmentsFail = false;
    bool transcriptionFails = false;
    QList<TimedWord> words;

    StudioModel& makeWithTakes(const QStringList& texts) {
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // reaches the model when it awaits the result, not at the call.
        h.segments = [this](RecordingProject, ProjectStore) -> QCoro::Task<std::vector<StudioExporter::Segment>> {
            ++segmentCalls;
            if (segmentsFail) throw std::runtime_error("unreadable");
            co_return std::vector<StudioExporter::Segment>{{QStringLiteral("/takes/a.mov"), 0.0, 2.0}};
        };
        h.transcribe = [this](std::vector<StudioExporter::Segment>, QString language, QString,
                              std::shared_ptr<CaptionTranscriber::CancelFlag>) -> QCoro::Task<QList<TimedWord>> {
            heardLanguage = language;
            if (transcriptionFails) throw CaptionTranscriber::TranscriberError::unavailable();
            // Returns a copy, so the list set by the test stays as it was.
            co_return QList<TimedWord>(words);
        };
        RecordingProject project = StudioHarness::project(texts);
        project.steps[0].takes << StudioHarness::take(QStringLiteral("A"));
        // An old caption is there from the start, so a test can tell whether a run replaced it or
        // left it.
        project.captions = {caption(0, 1, {"old"})};
        return h.make(std::move(project));
    }

    // Starts a generation and lets its pause pass; true once it has ended.
    bool generate(StudioModel& model) {
        // The task is kept in a local variable because its end is what the function waits for.
        QCoro::Task<> task = model.generateCaptions();
        EXPECT_TRUE(model.isTranscribing());
        // This also requires the counter to be 0 on entry, so a test that generates twice has to
        // reset it in between.
        EXPECT_EQ(segmentCalls, 0) << "segments are made after the pause";
        // The pause is 0.4 s: at 0.39 s nothing may have started, and the next 0.01 s lets the
        // work begin.
        h.clock->advance(0.39);
        EXPECT_EQ(segmentCalls, 0);
        h.clock->advance(0.01);
        return TestSupport::waitUntil([&] { return task.isReady(); });
    }
};

TEST_F(GenerateFixture, makesCaptionsFromTheHeardWordsAndStoresThemWithTheTakesSignature) {
    words = {{"hello", 0.2, 0.5}, {"world", 0.55, 0.9}};
    StudioModel& model = makeWithTakes({QStringLiteral("Hello world.")});
    ASSERT_TRUE(generate(model));
    EXPECT_EQ(heardLanguage, QStringLiteral("en"));
    ASSERT_EQ(captions().size(), 1);
    // The line has the capital and full stop of the script, not the bare words heard. The
    // transcription gives the times and the script gives the wording.
    EXPECT_EQ(captions()[0].lines, QStringList{"Hello world."});
    // The signature stored with the captions is that of the takes they were made from.
    EXPECT_EQ(model.project().captionsMadeFrom, model.project().selectedTakesSignature());
    EXPECT_FALSE(model.isTranscribing());
    EXPECT_EQ(stored(), captions());
}

TEST_F(GenerateFixture, aHebrewScriptIsHeardInHebrewAndNoWordsGiveNoCaptions) {
    StudioModel& model = makeWithTakes({u8("שלום לכולם")});
    ASSERT_TRUE(generate(model));
    EXPECT_EQ(heardLanguage, QStringLiteral("he"));
    EXPECT_TRUE(captions().isEmpty());
    // A run that hears nothing still counts as a finished one: the old caption goes and the
    // signature is set, unlike after a failure.
    EXPECT_TRUE(model.project().captionsMadeFrom.has_value());
}

TEST_F(GenerateFixture, aFailureKeepsTheOldCaptions) {
    // The first round fails while segments are made. The second gets past that and fails in the
    // transcription.
    for (const bool failSegments : {true, false}) {
        segmentsFail = failSegments;
        transcriptionFails = !failSegments;
        // The model from the previous round is destroyed before the harness builds the next one.
        h.model.reset();
        StudioModel& model = makeWithTakes({QStringLiteral("Hello")});
        ASSERT_TRUE(generate(model));
        EXPECT_EQ(captions().size(), 1);
        EXPECT_EQ(captions()[0].lines, QStringList{"old"});
        EXPECT_FALSE(model.project().captionsMadeFrom.has_value());
        EXPECT_FALSE(model.isTranscribing());
        EXPECT_FALSE(saved());
        segmentCalls = 0;
    }
}

}  // namespace
