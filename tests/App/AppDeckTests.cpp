// Slide following inside the app model: the real PowerPoint and Keynote sources over a fake
// script runner, the real prompter on fake windows. A slide change moves the prompter or shows
// the deck's notes; the reading reaching a slide's section moves the deck; a bridge line of
// Google Slides puts its notes on the prompter.

#include "App/AppModel.h"
#include "AppTestServices.h"
#include "RecordingScriptStore.h"

#include "Platform/Localization.h"
#include "TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

using D = AppleEventDescriptor;

// The tests move the deck by changing keynoteSlide between clock advances, since the fake answer
// reads it anew at each call. The app is declared after the store and the fakes, so it is
// destroyed before them.
struct AppDeckTest : ::testing::Test {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    std::unique_ptr<AppModel> app;
    int keynoteSlide = 1;

    void SetUp() override {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        QSettings().setValue(QStringLiteral("voice.scrollMode"), false);
        fakes.deckPolls = true;
        // The script's text picks the answer: a question for the notes gets three texts, one per
        // slide, a question for the position gets the deck's state, and anything else, such as the
        // command to change the slide, gets an empty descriptor.
        fakes.scripts->answer = [this](const QString& text) -> FakeScriptRunner::Answer {
            if (text.contains(QLatin1String("presenter notes")))
                return D::list({D::text(QStringLiteral("Welcome and thanks.")), D::text(QStringLiteral("The numbers for Q3.")),
                                D::text(QStringLiteral("Questions."))});
            // The path is followed by the number of slides, then by the current slide, which
            // counts from 1.
            if (text.contains(QLatin1String("count of documents")))
                return D::list({D::text(QStringLiteral("/Users/dana/Launch.key")), D::integer(3), D::integer(keynoteSlide),
                                D::boolean(false)});
            return D();
        };
    }
    void TearDown() override { TestSupport::clearSettings(); }

    // Fills the store before the app model is made; engine() goes through app, so it may be called
    // only after this.
    void start(const QString& body) {
        store->stored = {makeScript(QStringLiteral("Talk"), body)};
        app = std::make_unique<AppModel>(store, fakes.services());
    }
    PrompterEngine& engine() { return app->prompter().engine(); }
    QStringList sentTexts() { return fakes.scripts->texts(); }
};

}  // namespace

TEST_F(AppDeckTest, keynoteInFrontPutsItsNotesOnThePrompterAndTheReadingMovesTheDeck) {
    fakes.applications->activate(QString::fromLatin1(DeckSync::kKeynoteIdentifier));
    start(QStringLiteral("A script without slide markers."));
    app->showPrompter();  // starts slide following
    fakes.clock->advance(0);

    PrompterController& prompter = app->prompter();
    ASSERT_TRUE(prompter.showsDeckNotes());
    ASSERT_EQ(prompter.cues().size(), 3);
    EXPECT_EQ(prompter.paragraphs().at(1), QStringLiteral("The numbers for Q3."));
    // Slide n belongs to cue n - 1: Keynote is on slide 1, so the prompter stands at
    // cueStarts()[0].
    EXPECT_EQ(engine().offset(), engine().cueStarts()[0]);

    keynoteSlide = 2;
    fakes.clock->advance(DeckSync::kFastPollSeconds);
    EXPECT_EQ(engine().offset(), engine().cueStarts()[1]) << "the prompter follows the deck";
    engine().updateCue();  // the next frame: the deck is already there, nothing is sent back
    EXPECT_EQ(fakes.scripts->sent.size(), 4) << "two snapshots, the notes and one more snapshot";

    // The reader reaches the third slide's section: Keynote is moved there.
    engine().setTarget(engine().cueStarts()[2]);
    // Target and offset get the same place, so the text rests at the third section when
    // updateCue() looks.
    engine().setOffset(engine().cueStarts()[2]);
    engine().updateCue();
    ASSERT_TRUE(sentTexts().last().contains(QLatin1String("set current slide of doc to slide 3 of doc")));
    EXPECT_EQ(fakes.remoteLog->last(), QStringLiteral("slide 3 in Keynote: the text reached it"));

    // Keynote arrives at 3: the prompter, already there, stays.
    keynoteSlide = 3;
    // Slide 3 is where the text already is, so the poll must leave the offset exactly as it was.
    const double offset = engine().offset();
    fakes.clock->advance(DeckSync::kFastPollSeconds);
    EXPECT_EQ(engine().offset(), offset);
    EXPECT_EQ(app->deck().slideFromText(), std::nullopt);
}

TEST_F(AppDeckTest, aScriptWithSlideMarkersIsFollowedWithinItself) {
    fakes.applications->activate(QString::fromLatin1(DeckSync::kKeynoteIdentifier));
    // Set before the first poll, which must find slide 2 and go to the section marked [[slide 2]],
    // the second cue.
    keynoteSlide = 2;
    start(QStringLiteral("## Opening [[slide 1]]\nHello all.\n## Numbers [[slide 2]]\nThe quarter went well."));
    app->showPrompter();
    fakes.clock->advance(0);

    EXPECT_FALSE(app->prompter().showsDeckNotes());
    EXPECT_EQ(engine().offset(), engine().cueStarts()[1]);
    // With markers of its own the script needs no deck notes, so no script sent may ask for them.
    for (const QString& text : sentTexts()) EXPECT_FALSE(text.contains(QLatin1String("presenter notes")));
}

TEST_F(AppDeckTest, aGoogleSlidesLineFromTheBridgeShowsThatSlidesNotes) {
    start(QStringLiteral("A script."));
    app->showPrompter();
    const auto line = app->bridgeMessageHandler();
    line(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":1,"notes":"Open with the story."})");
    line(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":2,"notes":"Then the numbers."})");
    // Each line carries the notes of one slide, so two cues appear only after both lines are taken
    // in.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return app->prompter().cues().size() == 2; }));

    EXPECT_TRUE(app->prompter().showsDeckNotes());
    EXPECT_EQ(app->prompter().paragraphs(), QStringList({"Open with the story.", "Then the numbers."}));
    EXPECT_EQ(engine().offset(), engine().cueStarts()[1]);

    app->prompter().hide();
    line(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":1})");
    // Waiting for the deck's status shows that the line has arrived; without it the offset check
    // could pass before anything had a chance to move.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return app->deck().status().slide == 1; }));
    EXPECT_EQ(engine().offset(), engine().cueStarts()[1]) << "a hidden prompter is not moved";
}
