// PowerPoint and Keynote through a fake script runner: what each operation sends, byte for
// byte, how the answers are read, the running check before anything is sent, and the notes
// cache by deck and slide count.

#include "DeckScriptTexts.h"
#include "DeckTaskOutcome.h"
#include "FakeRunningApplications.h"
#include "FakeScriptRunner.h"

#include "SlideControl/KeynoteSource.h"
#include "SlideControl/PowerPointSource.h"

#include <gtest/gtest.h>

namespace {

using D = AppleEventDescriptor;

// These go both to the sources and to the fake list of running programs. If the two differed,
// every operation would end in notRunning.
constexpr char kPowerPointID[] = "com.microsoft.Powerpoint";
constexpr char kKeynoteID[] = "com.apple.iWork.Keynote";

// The order must match the return line of the snapshot scripts, because the items are read by
// position.
D snapshotResult(const QString& deck, int count, int current, bool playing) {
    return D::list({D::text(deck), D::integer(count), D::integer(current), D::boolean(playing)});
}

// Both sources share one runner and one list of applications, so runner->sent mixes the texts of
// both; tests clear it before they count or index.
struct DeckSourceTest : ::testing::Test {
    std::shared_ptr<FakeScriptRunner> runner = std::make_shared<FakeScriptRunner>();
    std::shared_ptr<FakeRunningApplications> applications = std::make_shared<FakeRunningApplications>();
    // Members are initialised in the order they are declared, so the runner and the applications
    // must stay above the two sources that receive them.
    PowerPointSource powerPoint{QStringLiteral("PowerPoint"), QString::fromLatin1(kPowerPointID), runner, applications};
    KeynoteSource keynote{QStringLiteral("Keynote"), QString::fromLatin1(kKeynoteID), runner, applications};

    // Both programs run; the snapshot script answers `snapshot`, the notes script `notes`.
    void answer(D snapshot, D notes = D()) {
        applications->launch(QString::fromLatin1(kPowerPointID));
        applications->launch(QString::fromLatin1(kKeynoteID));
        // Every text without "collected" gets the snapshot, including steps and jumps. The
        // descriptors are captured by value because the parameters are gone by the time a script
        // is sent.
        runner->answer = [snapshot, notes](const QString& text) -> FakeScriptRunner::Answer {
            return text.contains(QLatin1String("collected")) ? notes : snapshot;
        };
    }
};

}  // namespace

TEST_F(DeckSourceTest, aProgramThatDoesNotRunIsToldSoAndSentNothing) {
    // The casts give both list elements one type; the addresses of two different classes would not
    // deduce.
    for (ScriptedDeckSource* source : {static_cast<ScriptedDeckSource*>(&powerPoint), static_cast<ScriptedDeckSource*>(&keynote)}) {
        SCOPED_TRACE(source->name().toStdString());
        EXPECT_EQ(outcomeOf(source->snapshot()).error, DeckError::notRunning());
        EXPECT_EQ(outcomeOf(source->notes(false)).error, DeckError::notRunning());
        EXPECT_EQ(outcomeOf(source->step(true)).error, DeckError::notRunning());
        EXPECT_EQ(outcomeOf(source->goTo(3)).error, DeckError::notRunning());
    }
    applications->launch(QStringLiteral("com.microsoft.Word"));
    EXPECT_EQ(outcomeOf(keynote.snapshot()).error, DeckError::notRunning()) << "another program running changes nothing";
    // Covers all nine calls above: the running check comes before the runner, so not even a
    // snapshot goes out.
    EXPECT_TRUE(runner->sent.isEmpty());
}

TEST_F(DeckSourceTest, everyOperationSendsItsTextCharacterForCharacter) {
    // The answers only let the operations run through; their outcomes are dropped and the sent
    // text alone is judged.
    answer(snapshotResult(QStringLiteral("/deck.key"), 3, 1, false), D::list({}));
    struct Case {
        const char* what;
        std::function<void()> operation;
        const char* expected;
        const char* app;
    };
    // Slide 0 is expected to go out as it stands, since the range check belongs to the script and
    // not to the source.
    const Case cases[] = {
        {"PowerPoint snapshot", [&] { outcomeOf(powerPoint.snapshot()); }, kPowerPointSnapshot, "PowerPoint"},
        {"PowerPoint next", [&] { outcomeOf(powerPoint.step(true)); }, kPowerPointNext, "PowerPoint"},
        {"PowerPoint previous", [&] { outcomeOf(powerPoint.step(false)); }, kPowerPointPrevious, "PowerPoint"},
        {"PowerPoint slide 12", [&] { outcomeOf(powerPoint.goTo(12)); }, kPowerPointToSlide12, "PowerPoint"},
        {"Keynote snapshot", [&] { outcomeOf(keynote.snapshot()); }, kKeynoteSnapshot, "Keynote"},
        {"Keynote next", [&] { outcomeOf(keynote.step(true)); }, kKeynoteNext, "Keynote"},
        {"Keynote previous", [&] { outcomeOf(keynote.step(false)); }, kKeynotePrevious, "Keynote"},
        {"Keynote slide 0", [&] { outcomeOf(keynote.goTo(0)); }, kKeynoteToSlide0, "Keynote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runner->sent.clear();
        c.operation();
        // ASSERT rather than EXPECT, because sent[0] below would be out of range if nothing was
        // sent.
        ASSERT_EQ(runner->sent.size(), 1);
        // Compared as UTF-8, where each of the signs ≤ and ≥ takes three bytes, so a wrong
        // encoding shows up as well.
        EXPECT_EQ(runner->sent[0].text.toUtf8().toStdString(), std::string(c.expected));
        EXPECT_EQ(runner->sent[0].app, QLatin1String(c.app));
    }

    // The notes: the snapshot first, then the notes text.
    for (auto [source, expected] : {std::pair<ScriptedDeckSource*, const char*>{&powerPoint, kPowerPointNotes},
                                    std::pair<ScriptedDeckSource*, const char*>{&keynote, kKeynoteNotes}}) {
        SCOPED_TRACE(source->name().toStdString());
        runner->sent.clear();
        // Passing true asks for a fetch whatever the cache holds, so the notes script is sure to
        // be sent, as the second text after the snapshot.
        outcomeOf(source->notes(true));
        ASSERT_EQ(runner->sent.size(), 2);
        EXPECT_EQ(runner->sent[1].text.toUtf8().toStdString(), std::string(expected));
    }

    runner->sent.clear();
    outcomeOf(powerPoint.goTo(-2));
    ASSERT_EQ(runner->sent.size(), 1);
    // The line feed in the pattern makes sure that the number ends there.
    EXPECT_TRUE(runner->sent[0].text.contains(QLatin1String("number -2\n"))) << "a negative slide keeps its sign";
    EXPECT_FALSE(runner->sent[0].text.contains(QChar(u'«')));
}

TEST_F(DeckSourceTest, theSnapshotIsReadFromTheFourItemsOfTheAnswer) {
    struct Case {
        const char* what;
        D result;
        std::optional<DeckSnapshot> expected;  // none: noPresentation
    };
    const QString path = QStringLiteral("/Users/dana/Talks/Launch.key/");
    // Current slides of 0 and -1 both mean none. Text is converted where it can be: "7" gives 7,
    // "many" gives 0. 5000000000 does not fit an int and gives 0, while the slide beside it is
    // still read as 1. A missing playing item counts as false. An empty deck name, or an answer
    // that is no list, means no presentation.
    const Case cases[] = {
        {"a file path, no current slide", snapshotResult(path, 12, 0, false), DeckSnapshot{path, 12, std::nullopt, false}},
        {"a slideshow at slide 3", snapshotResult(QStringLiteral("Q3.pptx"), 20, 3, true), DeckSnapshot{QStringLiteral("Q3.pptx"), 20, 3, true}},
        {"no presentation", snapshotResult(QString(), 0, 0, false), std::nullopt},
        {"numbers written as text", D::list({D::text(QStringLiteral("Deck")), D::text(QStringLiteral("7")), D::text(QStringLiteral("2")), D::text(QStringLiteral("true"))}),
         DeckSnapshot{QStringLiteral("Deck"), 7, 2, true}},
        {"items missing or unreadable", D::list({D::text(QStringLiteral("Deck")), D::text(QStringLiteral("many")), D::real(2.5)}),
         DeckSnapshot{QStringLiteral("Deck"), 0, std::nullopt, false}},
        {"a negative slide", snapshotResult(QStringLiteral("Deck"), 5, -1, false), DeckSnapshot{QStringLiteral("Deck"), 5, std::nullopt, false}},
        {"a count beyond 32 bits", D::list({D::text(QStringLiteral("Deck")), D::integer(5000000000LL), D::integer(1), D::boolean(false)}),
         DeckSnapshot{QStringLiteral("Deck"), 0, 1, false}},
        {"not a list", D::text(QStringLiteral("Deck")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the runner's whole answer, so no case sees the result of the one before.
        answer(c.result);
        const auto outcome = outcomeOf(keynote.snapshot());
        if (c.expected) {
            EXPECT_EQ(outcome.value, c.expected);
        } else {
            EXPECT_EQ(outcome.error, DeckError::noPresentation());
        }
    }
}

TEST_F(DeckSourceTest, runnerFailuresPassThroughUnchanged) {
    // Needed for the launches: with both programs running, the source's own check passes and the
    // errors below can only come from the runner. The answer itself is replaced in the loop.
    answer(D());
    for (const DeckError& error : {DeckError::notPermitted(QStringLiteral("PowerPoint")), DeckError::script(QStringLiteral("timed out (-1712)")),
                                   DeckError::notRunning()}) {
        runner->answer = [error](const QString&) -> FakeScriptRunner::Answer { return error; };
        EXPECT_EQ(outcomeOf(powerPoint.snapshot()).error, error);
        // Every text gets the error, so notes already fail at the snapshot they send first.
        EXPECT_EQ(outcomeOf(powerPoint.notes(false)).error, error);
        EXPECT_EQ(outcomeOf(powerPoint.step(true)).error, error);
        EXPECT_EQ(outcomeOf(powerPoint.goTo(2)).error, error);
    }
}

TEST_F(DeckSourceTest, notesAreFetchedOncePerDeckAndSlideCount) {
    int count = 3;
    QString deck = QStringLiteral("/talk.key");
    bool notesFail = false;
    applications->launch(QString::fromLatin1(kKeynoteID));
    // Captures by reference, so changing count, deck or notesFail below changes the next answer
    // without a new lambda.
    runner->answer = [&](const QString& text) -> FakeScriptRunner::Answer {
        if (!text.contains(QLatin1String("collected"))) return snapshotResult(deck, count, 1, false);
        if (notesFail) return DeckError::script(QStringLiteral("timed out (-1712)"));
        return D::list({D::text(QStringLiteral("one")), D::text(QStringLiteral("two")), D::text(QStringLiteral("three"))});
    };
    // Counts the notes scripts alone, since each call for notes also sends a snapshot.
    const auto notesSent = [&] {
        return std::count_if(runner->sent.begin(), runner->sent.end(),
                             [](const FakeScriptRunner::Sent& sent) { return sent.text.contains(QLatin1String("collected")); });
    };

    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(outcomeOf(keynote.notes(false)).value, QStringList({"one", "two", "three"})) << call;
    EXPECT_EQ(notesSent(), 1) << "later calls send only the snapshot";
    // Three snapshots and one notes script. The snapshot cannot be saved, because it tells whether
    // deck and count still match the cache.
    EXPECT_EQ(runner->sent.size(), 4);

    outcomeOf(keynote.notes(true));
    EXPECT_EQ(notesSent(), 2) << "a refresh always fetches";

    // Only the count changes; the fake still returns three notes, and the cache is filed under 4
    // all the same.
    count = 4;
    outcomeOf(keynote.notes(false));
    EXPECT_EQ(notesSent(), 3) << "a slide was added";
    deck = QStringLiteral("/other.key");
    outcomeOf(keynote.notes(false));
    EXPECT_EQ(notesSent(), 4) << "another deck";

    notesFail = true;
    // A new deck is needed to force a fetch. With the old one the cache would answer and the
    // failure would never be reached.
    deck = QStringLiteral("/third.key");
    EXPECT_EQ(outcomeOf(keynote.notes(false)).error, DeckError::script(QStringLiteral("timed out (-1712)")));
    // Stops the test here if the cache is empty, before it is dereferenced below.
    ASSERT_TRUE(keynote.notesCache());
    EXPECT_EQ(keynote.notesCache()->deck, QStringLiteral("/other.key")) << "a failed fetch keeps the cache";
    EXPECT_EQ(keynote.notesCache()->count, 4);

    outcomeOf(keynote.step(true));
    outcomeOf(keynote.goTo(2));
    EXPECT_EQ(keynote.notesCache()->deck, QStringLiteral("/other.key")) << "moving leaves the cache alone";
}

TEST_F(DeckSourceTest, notesAreReadItemByItem) {
    // An empty descriptor becomes "" and the integer 7 becomes "7", so an odd item keeps its place
    // and does not shift the notes after it.
    const D notes = D::list({D::text(QStringLiteral("First\rsecond paragraph")), D(), D::integer(7), D::text(QStringLiteral("a\r\nb"))});
    answer(snapshotResult(QStringLiteral("Deck"), 6, 1, false), notes);
    // Each carriage return is replaced on its own, so "a\r\nb" turns into two line feeds, not one.
    EXPECT_EQ(outcomeOf(powerPoint.notes(false)).value, QStringList({"First\nsecond paragraph", "", "7", "a\n\nb"}))
        << "PowerPoint's carriage returns become line feeds; fewer items than slides give a shorter list";
    EXPECT_EQ(outcomeOf(keynote.notes(false)).value, QStringList({"First\rsecond paragraph", "", "7", "a\r\nb"}))
        << "Keynote's notes stay as they are";

    answer(snapshotResult(QStringLiteral("Deck"), 6, 1, false), D::list({}));
    // Must be a refresh: deck and count are the same as above, so the cache would return the four
    // earlier notes.
    EXPECT_EQ(outcomeOf(keynote.notes(true)).value, QStringList());
    answer(snapshotResult(QString(), 0, 0, false));
    // An empty deck name ends the call at the snapshot, although the cache still holds notes of
    // another deck.
    EXPECT_EQ(outcomeOf(keynote.notes(true)).error, DeckError::noPresentation());
}
