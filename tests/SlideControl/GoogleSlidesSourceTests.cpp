/*
 * Feeds JSON messages to a GoogleSlidesSource and checks the state, notes, connection and time
 * stamp they leave behind. A test builds a Watched, which holds the source, the fake clock it
 * reads and a counter for each kind of notification, then passes messages through handle and
 * compares values and counts. The counts run on over all messages a Watched has taken, so tests
 * that loop over cases build a new one for each.
 */
#include "SlideControl/GoogleSlidesSource.h"
#include "FakeClock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Text that does not parse becomes an empty object without any error: a typo in a test's JSON acts
// like the message {}.
QJsonObject message(const char* json) { return QJsonDocument::fromJson(json).object(); }

// A source on a fake clock, counting every notification.
struct Watched {
    Watched() {
        QObject::connect(&source, &GoogleSlidesSource::stateChanged, [this] { ++stateSignals; });
        QObject::connect(&source, &GoogleSlidesSource::isConnectedChanged, [this] { ++connectedSignals; });
        QObject::connect(&source, &GoogleSlidesSource::lastMessageAtChanged, [this] { ++stampSignals; });
        source.onChange = [this] { ++changes; };
    }
    void handle(const char* json) {
        // The clock moves before the message, so each message gets a stamp of its own; with a
        // clock at rest a repeated message could not be told from the first by its time.
        clock->advance(1.0);
        source.handleMessage(message(json));
    }

    // Declared before the source, whose initializer uses it: members are built in this order.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    GoogleSlidesSource source {clock};
    int stateSignals = 0;
    int connectedSignals = 0;
    int stampSignals = 0;
    int changes = 0;
};

}  // namespace

TEST(GoogleSlidesSource, helloAndByeOnlyMoveTheConnection) {
    Watched w;
    w.handle(R"({"type":"hello"})");
    EXPECT_TRUE(w.source.isConnected());
    EXPECT_FALSE(w.source.state());
    EXPECT_EQ(w.changes, 0);

    w.handle(R"({"type":"state","presentationId":"deck","slideIndex":2,"notes":"Two"})");
    // A copy, so that the comparison after the bye is with the state as it was before it.
    const auto before = w.source.state();
    w.handle(R"({"type":"bye"})");
    EXPECT_FALSE(w.source.isConnected());
    EXPECT_EQ(w.source.state(), before);
    // Slide numbers start at 1 and the list at 0, so the notes of slide 2 are at index 1 and slide
    // 1 gets an empty text.
    EXPECT_EQ(w.source.notes(), QStringList({"", "Two"}));
    EXPECT_EQ(w.connectedSignals, 2);
    EXPECT_EQ(w.changes, 1);
}

TEST(GoogleSlidesSource, messagesThatAreNotUnderstoodOnlyStampTheTime) {
    // No type, the wrong key, a type that is no string, the wrong case and an unknown word: the
    // type has to match exactly.
    const char* const messages[] = {
        R"({})", R"({"kind":"state"})", R"({"type":3})", R"({"type":"State"})", R"({"type":"ping"})",
    };
    for (const char* json : messages) {
        SCOPED_TRACE(json);
        Watched w;
        w.handle(json);
        EXPECT_EQ(w.source.lastMessageAt(), w.clock->wallNow());
        EXPECT_EQ(w.stampSignals, 1);
        EXPECT_FALSE(w.source.isConnected());
        EXPECT_FALSE(w.source.state());
        EXPECT_EQ(w.stateSignals + w.connectedSignals + w.changes, 0);
    }
}

TEST(GoogleSlidesSource, aStateWithoutAUsablePresentationOnlyConnects) {
    for (const char* json : {R"({"type":"state","title":"T"})", R"({"type":"state","presentationId":""})",
                             R"({"type":"state","presentationId":7})"}) {
        SCOPED_TRACE(json);
        Watched w;
        w.handle(json);
        EXPECT_TRUE(w.source.isConnected());
        EXPECT_TRUE(w.source.lastMessageAt());
        EXPECT_FALSE(w.source.state());
        EXPECT_EQ(w.changes, 0);
    }
}

TEST(GoogleSlidesSource, readsAFullStateMessage) {
    Watched w;
    w.handle(R"({"type":"state","presentationId":"deck","title":"Launch","mode":"present","slideIndex":3,)"
             R"("slideId":"g1","extensionVersion":"1.2","readerVersion":4,"notes":"Say hi","other":1})");
    GoogleSlidesState expected;
    expected.presentationID = QStringLiteral("deck");
    expected.title = QStringLiteral("Launch");
    expected.mode = QStringLiteral("present");
    expected.slide = 3;
    expected.slideID = QStringLiteral("g1");
    expected.knownNotes = {{3, QStringLiteral("Say hi")}};
    expected.extensionVersion = QStringLiteral("1.2");
    expected.readerVersion = 4;
    EXPECT_EQ(w.source.state(), expected);
    EXPECT_EQ(w.stateSignals, 1);
    EXPECT_EQ(w.changes, 1);
}

// Only an integral number from 1 to 10,000 is a slide; anything else counts as missing, and
// notes without a slide are not stored.
TEST(GoogleSlidesSource, takesOnlyPlausibleSlideNumbers) {
    struct Case {
        const char* slideIndex;
        std::optional<int> slide;
    };
    // 3.0 passes because its value is whole, while 2.5 and the string "3" do not. 4294967297 is
    // 2^32 + 1 and would turn into 1 if it were cut to 32 bits before the range check; 1e300 fits
    // no integer type.
    const Case cases[] = {
        {"1", 1}, {"3.0", 3}, {"10000", 10000}, {"0", {}}, {"-4", {}}, {"\"3\"", {}}, {"2.5", {}},
        {"10001", {}}, {"4294967297", {}}, {"1e300", {}}, {"true", {}}, {"null", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slideIndex);
        Watched w;
        const std::string json = std::string(R"({"type":"state","presentationId":"deck","notes":"N","slideIndex":)") +
                                 c.slideIndex + "}";
        w.handle(json.c_str());
        ASSERT_TRUE(w.source.state());
        EXPECT_EQ(w.source.state()->slide, c.slide);
        EXPECT_EQ(w.source.state()->knownNotes.size(), c.slide ? 1u : 0u);
        // The list reaches from slide 1 to the current one, so 10000 gives 10000 entries, all but
        // the last empty.
        EXPECT_EQ(w.source.notes().size(), c.slide ? *c.slide : 0);
    }
}

TEST(GoogleSlidesSource, gathersNotesSlideBySlide) {
    Watched w;
    w.handle(R"({"type":"state","presentationId":"deck","slideIndex":2,"notes":"A"})");
    w.handle(R"({"type":"state","presentationId":"deck","slideIndex":5,"notes":"B"})");
    EXPECT_EQ(w.source.state()->knownNotes, (std::map<int, QString>{{2, "A"}, {5, "B"}}));
    // The highest slide with notes sets the length: 5 entries, with slides 1, 3 and 4 empty.
    EXPECT_EQ(w.source.notes(), QStringList({"", "A", "", "", "B"}));

    // Empty notes keep the earlier ones; new notes replace them.
    w.handle(R"({"type":"state","presentationId":"deck","slideIndex":2,"notes":""})");
    EXPECT_EQ(w.source.state()->knownNotes.at(2), QStringLiteral("A"));
    w.handle(R"({"type":"state","presentationId":"deck","slideIndex":2,"notes":"A2"})");
    EXPECT_EQ(w.source.state()->knownNotes.at(2), QStringLiteral("A2"));

    // The current slide beyond the notes lengthens the list with empty texts.
    w.handle(R"({"type":"state","presentationId":"deck","slideIndex":7})");
    EXPECT_EQ(w.source.notes(), QStringList({"", "A2", "", "", "B", "", ""}));
}

TEST(GoogleSlidesSource, aSlideWithoutKnownNotesGivesNoNotes) {
    Watched w;
    EXPECT_TRUE(w.source.notes().isEmpty());
    w.handle(R"({"type":"state","presentationId":"deck","slideIndex":4})");
    // The current slide lengthens the list only when some notes are known: slide 4 alone gives an
    // empty list, not four empty texts.
    EXPECT_TRUE(w.source.notes().isEmpty());
}

TEST(GoogleSlidesSource, anotherPresentationStartsAfresh) {
    Watched w;
    w.handle(R"({"type":"state","presentationId":"one","title":"One","mode":"present","slideIndex":2,)"
             R"("slideId":"s2","extensionVersion":"1.0","readerVersion":3,"notes":"A"})");
    w.handle(R"({"type":"state","presentationId":"two","readerVersion":5})");
    GoogleSlidesState expected;
    expected.presentationID = QStringLiteral("two");
    expected.readerVersion = 5;
    // Comparing with a fresh state shows that nothing of the first deck is left, neither its title
    // and slide nor the notes under slide 2.
    EXPECT_EQ(w.source.state(), expected);
}

TEST(GoogleSlidesSource, theSamePresentationKeepsWhatTheMessageLeavesOut) {
    Watched w;
    w.handle(R"({"type":"state","presentationId":"deck","title":"Deck","mode":"present","slideIndex":2,)"
             R"("slideId":"s2","extensionVersion":"1.0","readerVersion":3})");
    // Mistyped values count as missing too.
    w.handle(R"({"type":"state","presentationId":"deck","title":5,"mode":null,"extensionVersion":[],"readerVersion":"9"})");
    const auto& state = *w.source.state();
    EXPECT_EQ(state.title, QStringLiteral("Deck"));
    EXPECT_EQ(state.mode, QStringLiteral("present"));
    EXPECT_EQ(state.extensionVersion, QStringLiteral("1.0"));
    EXPECT_EQ(state.readerVersion, 3);
    // The slide and its id are the exception: a message without them clears them instead of
    // keeping slide 2 and s2.
    EXPECT_FALSE(state.slide);
    EXPECT_FALSE(state.slideID);
}

TEST(GoogleSlidesSource, aRepeatedStateNotifiesNobodyButStampsTheTime) {
    Watched w;
    const char* json = R"({"type":"state","presentationId":"deck","slideIndex":1,"notes":"x"})";
    w.handle(json);
    const auto firstStamp = w.source.lastMessageAt();
    w.handle(json);
    EXPECT_EQ(w.stateSignals, 1);
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.connectedSignals, 1);
    EXPECT_EQ(w.stampSignals, 2);
    EXPECT_NE(w.source.lastMessageAt(), firstStamp);
}

TEST(GoogleSlidesSource, theConnectionCanBeEndedFromOutside) {
    Watched w;
    w.handle(R"({"type":"hello"})");
    w.source.setConnected(false);
    // The second call finds the connection already down and sends nothing, so the count stays at
    // one for the hello and one for the first call.
    w.source.setConnected(false);
    EXPECT_FALSE(w.source.isConnected());
    EXPECT_EQ(w.connectedSignals, 2);
}
