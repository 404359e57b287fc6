/*
 * Checks how a script is cut into recording steps and how recorded takes survive when it is cut
 * again. The tests climb in the order the data flows: text becomes sentences, sentences become
 * units with paragraph ends and cues, presets turn units into split keys, and keys turn units into
 * steps. Merging, splitting and resplitting then work on steps that already hold takes. Keys are
 * plain strings, so they match by text and not by position, and several expectations follow from
 * that. Tests that check numbered titles run on a fixture that fixes the language, because those
 * titles are localized.
 */
#include "StudioPrinting.h"

#include "Studio/RecordingProject.h"
#include "Studio/StepSplitter.h"

#include "Platform/Localization.h"

#include <gtest/gtest.h>

namespace StepSplitter {
// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// Unit. In the unnamed namespace below, that lookup would miss it.
void PrintTo(const Unit& unit, std::ostream* out) {
    *out << "{\"" << unit.text.toStdString() << "\"" << (unit.endsParagraph ? " ¶" : "")
         << (unit.cue ? " cue " + unit.cue->toStdString() : std::string()) << "}";
}
}  // namespace StepSplitter

namespace {

using StepSplitter::Unit;

// Step numbers in the tests' own language.
class StepSplitterTest : public ::testing::Test {
protected:
    // The current language is saved before it is changed, so that TearDown can put back whatever
    // was set, not a fixed default.
    void SetUp() override {
        m_language = Localization::language();
        Localization::setLanguage(u8("en"));
    }
    // GoogleTest runs this even after a failed ASSERT, so a test that switches to Hebrew halfway
    // does not change the titles expected by the next one.
    void TearDown() override { Localization::setLanguage(m_language); }

private:
    QString m_language;
};

// u8 with parentheses is a function call on each text here, not the literal prefix, so expected
// and actual strings go through the same conversion.
QStringList list(std::initializer_list<const char*> texts) {
    QStringList result;
    for (const char* text : texts) result.append(u8(text));
    return result;
}

// Steps cut from a script carry fresh ids, so they cannot be compared whole with literals. The
// tests compare texts and titles as separate lists instead.
QStringList texts(const QList<RecordingStep>& steps) {
    QStringList result;
    for (const RecordingStep& step : steps) result.append(step.text);
    return result;
}

QStringList stepTitles(const QList<RecordingStep>& steps) {
    QStringList result;
    for (const RecordingStep& step : steps) result.append(step.title);
    return result;
}

// Gives three units: "First." under the cue, "Second." closing the first paragraph and "Third."
// closing the second.
const char kIntroScript[] = "## Intro\nFirst. Second.\n\nThird.";

TEST(StepSplitter, sentencesEndAfterTheirClosingCharacter) {
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Each closing character ends a sentence by itself, with no look at what follows. That is why
    // "Wait..." gives three pieces and "3.5 percent" is cut after "3.". Text left after the last
    // closing character still counts as a sentence, and pieces that are blank after trimming are
    // dropped.
    const Case kCases[] = {
        {"Hello world. How are you? Fine", list({"Hello world.", "How are you?", "Fine"})},
        {"Wait...", list({"Wait.", ".", "."})},
        {"  \t ", {}},
        {"", {}},
        {"שלום לכולם. מה שלומכם? מצוין!", list({"שלום לכולם.", "מה שלומכם?", "מצוין!"})},
        {"רגע\u2026 ועוד\tמשהו  ", list({"רגע\u2026", "ועוד\tמשהו"})},
        {"We use Apple Vision Pro. זה עובד!", list({"We use Apple Vision Pro.", "זה עובד!"})},
        {"One.\u00A0Two.\u2003", list({"One.", "Two."})},     // space separators are trimmed
        {"Line one.\n Line two", list({"Line one.", "\n Line two"})},  // line breaks are not
        {"e.\u0301g. then", list({"e.\u0301g.", "then"})},     // a full stop with a mark is no full stop
        {"3.5 percent", list({"3.", "5 percent"})},
    };
    for (const Case& c : kCases) EXPECT_EQ(StepSplitter::sentences(u8(c.text)), c.expected) << c.text;
}

TEST(StepSplitter, wordsAreRunsOfNonWhiteSpace) {
    struct Case {
        const char* text;
        qsizetype words;
    };
    // A dash standing alone is a run of non-blank characters, so it counts as a word and the
    // Hebrew and English line gives 4. The no-break space and the line separator divide words just
    // as a blank does.
    const Case kCases[] = {{"", 0}, {" \t\n", 0}, {"one", 1}, {"  one   two\nthree\u2028four ", 4},
                           {"שלום, world — 2024!", 4}, {"a\u00A0b", 2}};
    for (const Case& c : kCases) EXPECT_EQ(StepSplitter::wordCount(u8(c.text)), c.words) << c.text;
}

TEST(StepSplitter, unitsCarryParagraphEndsAndCues) {
    // The cue belongs to the first unit after it only. "Second." closes its paragraph, and
    // "Third." does so too although no line break follows it, because the end of the script ends a
    // paragraph.
    EXPECT_EQ(StepSplitter::units(u8(kIntroScript)),
              (QList<Unit>{{u8("First."), false, u8("Intro")}, {u8("Second."), true, std::nullopt},
                           {u8("Third."), true, std::nullopt}}));

    // Two cues before one paragraph: the first wins. A cue with nothing after it names nothing.
    // Inline aliases show their display text and slide markers go.
    const QString script = u8("## פתיחה\n## Second name\nשלום {NASA|נאסא}. [[slide 2]]\n## End");
    // The one unit left takes the first cue, "## Second name" is dropped, and "## End" has no
    // sentence to attach to. The slide marker leaves neither a unit nor a trailing blank.
    EXPECT_EQ(StepSplitter::units(script), (QList<Unit>{{u8("שלום NASA."), true, u8("פתיחה")}}));

    EXPECT_TRUE(StepSplitter::units(u8("")).isEmpty());
    EXPECT_TRUE(StepSplitter::units(u8("## Only a cue\n\n")).isEmpty());
    // A unit answers to its own text and, if it has a cue, also to the cue with "## " in front.
    // The prefix keeps a cue apart from a sentence with the same words.
    EXPECT_EQ(StepSplitter::keys({u8("First."), false, u8("Intro")}), list({"First.", "## Intro"}));
    EXPECT_EQ(StepSplitter::keys({u8("Second."), true, std::nullopt}), list({"Second."}));
}

TEST(StepSplitter, cueAndParagraphPresets) {
    EXPECT_TRUE(StepSplitter::cueSplits(u8(kIntroScript)).isEmpty());  // the only cue is on the first unit
    // "First." is also the start of a paragraph but gives no key, because the first step begins
    // there anyway.
    EXPECT_EQ(StepSplitter::paragraphSplits(u8(kIntroScript)), list({"Third."}));

    const QString script = u8("## פתיחה\nשלום. מה נשמע?\n## Demo\nLook here. And here.\nStill the demo.");
    // The cue over the first unit is left out here as well, so only the second of the two cues
    // becomes a key.
    EXPECT_EQ(StepSplitter::cueSplits(script), list({"## Demo"}));
    // A single line break is enough to end a paragraph. The key is the sentence after the break,
    // even where that unit also has a cue: "Look here." and not "## Demo".
    EXPECT_EQ(StepSplitter::paragraphSplits(script), list({"Look here.", "Still the demo."}));
    EXPECT_TRUE(StepSplitter::cueSplits(u8("## Alone\nOne.")).isEmpty());
    EXPECT_TRUE(StepSplitter::paragraphSplits(u8("")).isEmpty());
}

// A cut falls before a unit that would push the step over the target, or after a paragraph end
// once the step has two thirds of it. In the mixed script, "One two." has 2 words and the next
// sentence would make 4, so it starts a step. That step then ends a paragraph with 2 words, so
// "Five." starts another.
TEST(StepSplitter, speakingTimePreset) {
    struct Case {
        const char* script;
        double seconds;
        QStringList expected;
    };
    // 1.5 s: a target of 3 words, two thirds of it 2.
    const Case kCases[] = {
        {"One two. Three four. Five.", 1.5, list({"Three four."})},  // 2 + 2 > 3; 2 + 1 = 3 is not
        {"One two.\nThree.", 1.5, list({"Three."})},                 // paragraph end, count 2 reaches 2
        {"One.\nThree.", 1.5, {}},                                   // count 1 does not
        {"A b c d e f g. H.", 1.5, list({"H."})},                    // a long unit stands alone
        {"A b c d e f g.", 1.5, {}},                                 // never a key before the first unit
        {"", 30, {}},
        {"אחת שתיים. שלוש ארבע. חמש.", 1.5, list({"שלוש ארבע."})},
        {"One two. שלוש ארבע.\nFive.", 1.5, list({"שלוש ארבע.", "Five."})},
        {"One. Two. Three. Four.", 0.1, list({"Two.", "Three.", "Four."})},  // the target is at least 1
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(StepSplitter::durationSplits(u8(c.script), c.seconds), c.expected) << c.script << " @ " << c.seconds;
    }

    // Sentences of ten words: the editor's 30 s make 69-word steps, the step list's re-split
    // (35 ÷ 2.3 s, truncated) 35-word ones.
    QString script;
    for (int s = 0; s < 10; ++s) script += QStringLiteral("s%1 w w w w w w w w w. ").arg(s);
    // Six sentences make 60 words, and the seventh would make 70, over 69. The cut falls before
    // s6, and the remaining 40 words fit in one step.
    EXPECT_EQ(StepSplitter::durationSplits(script, StepSplitter::kEditorStepSeconds), list({"s6 w w w w w w w w w."}));
    // Three sentences make 30 words and a fourth would make 40, over 35, so a cut falls before
    // every third sentence.
    EXPECT_EQ(StepSplitter::durationSplits(script, StepSplitter::kStepListSeconds),
              list({"s3 w w w w w w w w w.", "s6 w w w w w w w w w.", "s9 w w w w w w w w w."}));
    // Compared exactly and not within a tolerance, so even a change in the last digits of the
    // constant shows up here.
    EXPECT_EQ(StepSplitter::kStepListSeconds, 15.217391304347828);
}

TEST(StepSplitter, startIndicesAndJoinedText) {
    // The five units are "Again." at 0, "One." at 1, "Again." at 2, "Two." at 3 and "Three." at 4.
    // The cues sit on 0 and 2.
    const QList<Unit> units = StepSplitter::units(u8("## Intro\nAgain. One.\n## Body\nAgain. Two.\nThree."));
    // Index 0 is in the result whenever there are units, with or without keys. A key that names
    // unit 0, like "## Intro" below, must not add it twice.
    EXPECT_EQ(StepSplitter::startIndices(units, {}), (QList<qsizetype>{0}));
    // A sentence that occurs twice starts a step at both places; unknown keys are ignored.
    EXPECT_EQ(StepSplitter::startIndices(units, list({"Again.", "Nowhere."})), (QList<qsizetype>{0, 2}));
    EXPECT_EQ(StepSplitter::startIndices(units, list({"## Body", "Three."})), (QList<qsizetype>{0, 2, 4}));
    EXPECT_EQ(StepSplitter::startIndices(units, list({"## Intro"})), (QList<qsizetype>{0}));
    EXPECT_TRUE(StepSplitter::startIndices({}, list({"Again."})).isEmpty());
    // Keys compare as Unicode text: a decomposed é finds the composed one.
    const QList<Unit> accented = StepSplitter::units(u8("Un. Caf\u00E9."));
    EXPECT_EQ(StepSplitter::startIndices(accented, {u8("Cafe\u0301.")}), (QList<qsizetype>{0, 1}));

    // The range includes its first index and leaves out its last. Units are joined by a line break
    // after a paragraph end and by a blank elsewhere, and nothing is added after the last unit,
    // even if it ends a paragraph.
    EXPECT_EQ(StepSplitter::joinedText(units, 0, 5), u8("Again. One.\nAgain. Two.\nThree."));
    EXPECT_EQ(StepSplitter::joinedText(units, 1, 3), u8("One.\nAgain."));
    EXPECT_EQ(StepSplitter::joinedText(units, 2, 2), QString());
}

TEST_F(StepSplitterTest, stepsAreCutAtTheKeys) {
    // With no keys the whole script is one step. The blank line between the paragraphs shrinks to
    // one line break, since the text is joined again from units.
    const QList<RecordingStep> whole = StepSplitter::steps(u8(kIntroScript), {});
    ASSERT_EQ(whole.size(), 1);
    EXPECT_EQ(whole[0].title, u8("Intro"));
    EXPECT_EQ(whole[0].text, u8("First. Second.\nThird."));
    EXPECT_TRUE(whole[0].takes.isEmpty());
    EXPECT_EQ(whole[0].selectedTakeID, std::nullopt);
    EXPECT_FALSE(whole[0].id.isNull());

    const QList<RecordingStep> two = StepSplitter::steps(u8(kIntroScript), list({"Third."}));
    // A step whose first unit has a cue takes it as its title. Others are numbered by their place
    // among all steps, so the second step is "Step 2" although no "Step 1" exists.
    EXPECT_EQ(stepTitles(two), list({"Intro", "Step 2"}));
    EXPECT_EQ(texts(two), list({"First. Second.", "Third."}));
    EXPECT_NE(two[0].id, two[1].id);

    Localization::setLanguage(u8("he"));
    const QString hebrew = u8("שלום לכולם. היום נדבר על Cadenzo.\n## הדגמה\nכך זה עובד.");
    // The keys are given out of script order, the cue before the earlier sentence. The steps still
    // come out in script order, because the cuts follow the units.
    const QList<RecordingStep> cut = StepSplitter::steps(hebrew, StepSplitter::cueSplits(hebrew) + list({"היום נדבר על Cadenzo."}));
    EXPECT_EQ(stepTitles(cut), list({"שלב 1", "שלב 2", "הדגמה"}));
    EXPECT_EQ(texts(cut), list({"שלום לכולם.", "היום נדבר על Cadenzo.", "כך זה עובד."}));

    EXPECT_TRUE(StepSplitter::steps(u8(""), list({"x"})).isEmpty());
    EXPECT_TRUE(StepSplitter::steps(u8("## Cue only"), {}).isEmpty());
}

// Every step has a take that is also selected, so a result that drops takes or clears the
// selection can be told from one that leaves the step alone.
QList<RecordingStep> stepsWithTakes() {
    QList<RecordingStep> steps{RecordingStep::make(u8("Intro"), u8("One. Two.\nThree.")),
                               RecordingStep::make(u8("Body"), u8("Four."))};
    for (RecordingStep& step : steps) {
        step.takes = {Take::make(u8("takes/t.mov"), 2.0, QDateTime::currentDateTimeUtc())};
        step.selectedTakeID = step.takes[0].id;
    }
    return steps;
}

TEST(StepSplitter, mergeJoinsAStepWithTheNext) {
    const QList<RecordingStep> steps = stepsWithTakes();
    const QList<RecordingStep> merged = StepSplitter::merge(steps, 0);
    ASSERT_EQ(merged.size(), 1);
    // The joined step keeps the identity and title of the first one, but the takes of both go,
    // since neither was recorded for the joined text.
    EXPECT_EQ(merged[0].id, steps[0].id);
    EXPECT_EQ(merged[0].title, u8("Intro"));
    EXPECT_EQ(merged[0].text, u8("One. Two.\nThree.\nFour."));
    EXPECT_TRUE(merged[0].takes.isEmpty());
    EXPECT_EQ(merged[0].selectedTakeID, std::nullopt);

    // An index without a following step, negative ones included, returns the list unchanged, takes
    // and ids included.
    for (const qsizetype index : {qsizetype(-1), qsizetype(1), qsizetype(2)}) {
        EXPECT_EQ(StepSplitter::merge(steps, index), steps) << index;  // the last step has no next
    }
}

TEST(StepSplitter, splitCutsAStepBeforeASentence) {
    const QList<RecordingStep> steps = stepsWithTakes();
    struct Case {
        qsizetype step, sentence;
        QStringList texts;  // empty: unchanged
    };
    // The sentence index is the first sentence of the second part, so it must lie between 1 and
    // the number of sentences minus one. The first step has three sentences: 1 and 2 cut it, while
    // 0 and 3 would leave one side empty and change nothing.
    const Case kCases[] = {
        {0, 1, list({"One.", "Two. Three.", "Four."})},
        {0, 2, list({"One. Two.", "Three.", "Four."})},  // the line break reads as a blank
        {0, 0, {}},
        {0, 3, {}},
        {1, 1, {}},  // a step of one sentence
        {2, 1, {}},
        {-1, 1, {}},
    };
    for (const Case& c : kCases) {
        const QList<RecordingStep> cut = StepSplitter::split(steps, c.step, c.sentence);
        if (c.texts.isEmpty()) {
            EXPECT_EQ(cut, steps) << c.step << "/" << c.sentence;
            continue;
        }
        EXPECT_EQ(texts(cut), c.texts) << c.step << "/" << c.sentence;
        EXPECT_EQ(stepTitles(cut), list({"Intro", "Intro \u00B7", "Body"}));
        // Both halves get new ids, unlike a merge, which keeps one. The untouched step after them
        // is compared whole, takes included.
        for (int i : {0, 1}) {
            EXPECT_NE(cut[i].id, steps[0].id);
            EXPECT_TRUE(cut[i].takes.isEmpty());
            EXPECT_EQ(cut[i].selectedTakeID, std::nullopt);
        }
        EXPECT_EQ(cut[2], steps[1]);
    }
}

// The title, captions and signature hold recognizable old values, so the tests can see which of
// them a resplit replaces, clears or leaves.
RecordingProject projectWithSteps(std::initializer_list<const char*> stepTexts) {
    RecordingProject project = RecordingProject::make(u8("Talk"), QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC));
    for (const char* text : stepTexts) {
        RecordingStep step = RecordingStep::make(u8("old title"), u8(text));
        step.takes = {Take::make(u8("takes/a.mov"), 1.0, project.createdAt)};
        step.selectedTakeID = step.takes[0].id;
        project.steps.append(step);
    }
    project.captions = {Caption{QUuid::createUuid(), 0, 1, {u8("x")}, false, {0}}};
    project.captionsMadeFrom = u8("v3|true|0.3|");
    return project;
}

TEST_F(StepSplitterTest, resplitCarriesTakesOfUnchangedSteps) {
    // X and Y become Y and Z: Y keeps its id and take, Z is new, X's take is removed.
    const RecordingProject project = projectWithSteps({"X.", "Y."});
    // The new script gives "Y." and "Z.". Old steps are matched by text, so "Y." is found although
    // it moved from second to first place.
    const RecordingProject::Resplit result = project.resplit(u8("Y.\nZ."), list({"Z."}));
    ASSERT_EQ(result.project.steps.size(), 2);
    EXPECT_EQ(result.project.steps[0].id, project.steps[1].id);
    EXPECT_EQ(result.project.steps[0].takes, project.steps[1].takes);
    EXPECT_EQ(result.project.steps[0].selectedTakeID, project.steps[1].selectedTakeID);
    EXPECT_EQ(result.project.steps[0].title, u8("Step 1"));  // the new title
    EXPECT_NE(result.project.steps[1].id, project.steps[0].id);
    EXPECT_TRUE(result.project.steps[1].takes.isEmpty());
    EXPECT_EQ(result.removed, project.steps[0].takes);
    EXPECT_TRUE(result.project.captions.isEmpty());
    EXPECT_EQ(result.project.scriptText, u8("Y.\nZ."));
    EXPECT_EQ(result.project.splitBefore, list({"Z."}));
    // The captions are cleared but their signature stays, and so does the time of the last update.
    // Neither is changed by a resplit.
    EXPECT_EQ(result.project.captionsMadeFrom, project.captionsMadeFrom);
    EXPECT_EQ(result.project.updatedAt, project.updatedAt);
    EXPECT_EQ(result.project.id, project.id);
}

TEST_F(StepSplitterTest, resplitMatchesEqualTextsInOrder) {
    // Two old steps of the same text and three new ones: the first two new steps take the old
    // identities in order, the third is new.
    const RecordingProject twice = projectWithSteps({"X.", "X."});
    // One key is enough for three steps, because "X." matches each of the three equal sentences.
    const RecordingProject::Resplit three = twice.resplit(u8("X. X. X."), list({"X."}));
    ASSERT_EQ(three.project.steps.size(), 3);
    EXPECT_EQ(three.project.steps[0].id, twice.steps[0].id);
    EXPECT_EQ(three.project.steps[1].id, twice.steps[1].id);
    EXPECT_NE(three.project.steps[2].id, twice.steps[0].id);
    EXPECT_NE(three.project.steps[2].id, twice.steps[1].id);
    EXPECT_TRUE(three.removed.isEmpty());
    // The captions stay although a step was added, since no take was removed. In the other cases
    // here where takes are removed, the captions are cleared.
    EXPECT_EQ(three.project.captions, twice.captions);

    // Unchanged text and keys: nothing removed, captions kept, steps and takes as they were.
    const QString script = u8("## פתיחה\nשלום לכולם. Welcome to Cadenzo!\nנתחיל.");
    // The first resplit starts from no steps, so the ones it makes have no takes yet. Takes and
    // captions are added afterwards, giving the second resplit something to preserve.
    RecordingProject project = projectWithSteps({});
    project = project.resplit(script, list({"נתחיל."})).project;
    project.steps[1].takes = {Take::make(u8("takes/b.mov"), 2.0, project.createdAt)};
    project.captions = twice.captions;
    const RecordingProject::Resplit same = project.resplit(script, list({"נתחיל."}));
    EXPECT_TRUE(same.removed.isEmpty());
    EXPECT_EQ(same.project, project);

    // A step whose text changed loses its takes to `removed`, in step and take order.
    const RecordingProject::Resplit changed = project.resplit(script + u8(" עוד משפט."), list({"נתחיל."}));
    // The added sentence lands in the last step, whose text no longer matches the old one. The
    // first step is unchanged and keeps its id.
    EXPECT_EQ(changed.removed, project.steps[1].takes);
    EXPECT_EQ(changed.project.steps[0].id, project.steps[0].id);
    EXPECT_TRUE(changed.project.captions.isEmpty());
}

}  // namespace
