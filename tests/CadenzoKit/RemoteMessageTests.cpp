/*
 * Pins the JSON form of messages, commands and state, and how strictly it is read back. Sample
 * builders supply the values for a round trip through RemoteWire, where encode gives a four-byte
 * length and a JSON body, and decode takes the body alone. Further tests feed hand-written JSON to
 * the decoder: forms it must accept, then forms it must reject with a given RemoteCodingError
 * kind. The round trip relies on operator==, so equality has a test of its own.
 */
#include "CadenzoKit/RemoteMessage.h"
#include "CadenzoKit/RemoteWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using Kind = RemoteCodingError::Kind;

// Fills the optional members so that the round trip covers them, with quotes, a newline, a tab and
// Hebrew in the texts. Quotients such as 0.12 / 0.33 have no short decimal form, so a writer that
// rounds would make the decoded state unequal.
RemoteState fullState() {
    RemoteState state;
    state.motion = RemoteState::Motion::following;
    state.followsVoice = true;
    state.scriptTitle = QStringLiteral("שלום / Hello");
    state.isVisible = true;
    state.isPlaying = true;
    state.speed = 0.12 / 0.33;
    state.speedSteps = {0.12 / 0.33, 0.18 / 0.33, 1.0, 1.0 / 0.33};
    state.currentLine = QStringLiteral("line \"one\"\n\ttab");
    // An empty text, which has to come back as a value and not as a missing member.
    state.nextLine = QString();
    state.upcoming = QStringLiteral("and then");
    state.cues = {RemoteState::Cue{0, QStringLiteral("Intro")}, RemoteState::Cue{1, QStringLiteral("פתיחה")}};
    state.currentCue = 1;
    state.deckApp = QStringLiteral("Impress");
    state.slide = 3;
    state.slideCount = 12;
    state.studio = RemoteState::StudioPhase::recording;
    state.steps = {RemoteState::Step{0, QStringLiteral("Step"), 2, true}, RemoteState::Step{1, QString(), 0, false}};
    state.currentStep = 0;
    return state;
}

// A new command belongs in this list, since the wire and case name tests take their commands from
// it. The largest int64 would be rounded if it passed through a double, which holds all integers
// exactly only up to 2^53.
std::vector<RemoteCommand> everyCommand() {
    using C = RemoteCommand;
    return {C::TogglePlay{}, C::Play{}, C::Pause{}, C::Faster{}, C::Slower{}, C::SetSpeed{1.25}, C::BackOneLine{},
            C::NextCue{}, C::PreviousCue{}, C::GoToCue{-3}, C::Scroll{-2.5}, C::HoldSlow{true}, C::ShowPrompter{},
            C::HidePrompter{}, C::SetFollowsVoice{false}, C::NextSlide{}, C::PreviousSlide{}, C::StudioRecord{},
            C::StudioStop{}, C::StudioSelectStep{std::numeric_limits<std::int64_t>::max()}, C::RequestScript{},
            C::EditScript{QStringLiteral("כותרת"), QStringLiteral("body\nwith \\ and / and \"quotes\"")}};
}

std::vector<RemoteMessage> everyMessage() {
    using M = RemoteMessage;
    // The zero byte inside the key would cut it short in code that treats it as a C string.
    const QByteArray key = QByteArray::fromHex("ff00fbfe01020304050607080910111213141516171819202122232425262728");
    return {M::Hello{QStringLiteral("phone-1"), QStringLiteral("Dana's phone"), RemoteMessage::protocolVersion},
            M::PairRequest{QStringLiteral("phone-1"), QStringLiteral("דנה"), key},
            M::PairAccept{QStringLiteral("mac-1"), QStringLiteral("Desk"), key},
            M::Command{RemoteCommand::Scroll{3}, 9},
            M::Ack{std::numeric_limits<std::uint32_t>::max()},
            M::State{fullState()},
            M::State{RemoteState()},
            M::Ping{0},
            M::Pong{std::numeric_limits<std::uint64_t>::max()},
            M::Refused{QStringLiteral("unpaired")},
            M::Script{QStringLiteral("Title"), QStringLiteral("Body")}};
}

// Takes a bare JSON body, without the length prefix that encode puts in front.
RemoteMessage read(const std::string& text) { return RemoteWire::decode(QByteArrayView(text.data(), text.size())); }

}  // namespace

TEST(RemoteMessage, everyCaseSurvivesTheWire) {
    auto messages = everyMessage();
    for (const auto& command : everyCommand()) messages.push_back(RemoteMessage::Command{command, 1});
    for (const auto& message : messages) {
        const QByteArray frame = RemoteWire::encode(message);
        const auto length = RemoteWire::decodeLength(QByteArrayView(frame).first(4));
        ASSERT_TRUE(length.has_value());
        ASSERT_EQ(*length, frame.size() - 4);
        EXPECT_EQ(RemoteWire::decode(QByteArrayView(frame).sliced(4)), message) << frame.constData() + 4;
    }
}

TEST(RemoteMessage, caseNamesFollowTheDeclarationOrder) {
    EXPECT_STREQ(RemoteMessage::caseName(RemoteMessage::Kind::pairRequest), "pairRequest");
    EXPECT_STREQ(RemoteMessage::caseName(RemoteMessage::Kind::script), "script");
    EXPECT_STREQ(RemoteCommand::caseName(RemoteCommand::Kind::setFollowsVoice), "setFollowsVoice");
    EXPECT_STREQ(RemoteCommand::caseName(RemoteCommand::Kind::editScript), "editScript");
    // Ties the names to the wire: the name of a command's kind must be the key its JSON uses, so a
    // shifted name table fails here.
    for (const auto& command : everyCommand())
        EXPECT_TRUE(command.toJson().contains(RemoteCommand::caseName(command.kind())));
}

TEST(RemoteMessage, defaultStateWritesOnlyItsRequiredMembers) {
    const Json json = RemoteState().toJson();
    const Json expected = Json::parse(
        R"({"isVisible":false,"isPlaying":false,"speed":1,"speedSteps":[],"cues":[],"studio":"closed","steps":[]})");
    // Parsed values take 1 and 1.0 as equal, so the text is compared as well. Both dumps sort
    // their keys, so member order can't make them differ.
    EXPECT_EQ(json, expected);
    EXPECT_EQ(json.dump(), expected.dump());  // speed is written as 1, not 1.0
    EXPECT_EQ(RemoteState::fromJson(json), RemoteState());
}

// 2^64 - 1 needs all 64 bits. Passed through a double it would round up to 18446744073709551616,
// which no longer fits the type.
TEST(RemoteMessage, largestUInt64TravelsExactly) {
    const RemoteMessage ping = RemoteMessage::Ping{18446744073709551615ull};
    const QByteArray frame = RemoteWire::encode(ping);
    EXPECT_EQ(frame.sliced(4), QByteArray(R"({"ping":{"_0":18446744073709551615}})"));
    EXPECT_EQ(read(R"({"pong":{"_0":18446744073709551615}})").as<RemoteMessage::Pong>()->value, 18446744073709551615ull);
}

// Unknown members are ignored, even beside a command's own key, and a command without values
// ignores what its object holds. Numbers go by value: 2 is read as the double 2.0, and 1.0 as the
// integer 1. The id 4294967295 is the largest uint32 and still accepted.
TEST(RemoteMessage, lenientWhereTheShapeAllows) {
    struct Case { const char* json; RemoteMessage expected; };
    const Case cases[] = {
        {R"({"ping":{"_0":5},"other":true})", RemoteMessage::Ping{5}},
        {R"({"command":{"_0":{"togglePlay":{}},"id":7}})", RemoteMessage::Command{RemoteCommand::TogglePlay{}, 7}},
        {R"({"command":{"_0":{"togglePlay":{"x":1}},"id":7}})", RemoteMessage::Command{RemoteCommand::TogglePlay{}, 7}},
        {R"({"command":{"_0":{"play":{},"bogus":{}},"id":4294967295}})", RemoteMessage::Command{RemoteCommand::Play{}, 4294967295u}},
        {R"({"command":{"id":1,"_0":{"setSpeed":{"_0":2}}}})", RemoteMessage::Command{RemoteCommand::SetSpeed{2.0}, 1}},
        {R"({"command":{"id":1.0,"_0":{"goToCue":{"_0":-4}}}})", RemoteMessage::Command{RemoteCommand::GoToCue{-4}, 1}},
        {R"({"refused":{"reason":"\u006bey\/"}})", RemoteMessage::Refused{QStringLiteral("key/")}},
        {R"({"script":{"title":"\u05D0","body":"\ud83d\ude00"}})", RemoteMessage::Script{QStringLiteral("א"), QStringLiteral("😀")}},
        {R"({"hello":{"deviceID":"p","name":"n","version":-1,"extra":null}})", RemoteMessage::Hello{"p", "n", -1}},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(read(c.json), c.expected) << c.json;
        } catch (const RemoteCodingError& error) {
            ADD_FAILURE() << c.json << ": " << error.what();
        }
    }
}

// A missing key and an explicit null both read as no value; slideCount shows that a neighbouring
// member is untouched.
TEST(RemoteMessage, optionalStateMembersMayBeAbsentOrNull) {
    Json json = fullState().toJson();
    json.erase("motion");
    json["slide"] = nullptr;
    const RemoteState state = RemoteState::fromJson(json);
    EXPECT_FALSE(state.motion.has_value());
    EXPECT_FALSE(state.slide.has_value());
    EXPECT_EQ(state.slideCount, 12);
}

// The kind tells how reading failed: keyNotFound for a missing member, valueNotFound for a null
// one, typeMismatch for the wrong JSON type, and dataCorrupted for malformed JSON or a value of
// the right type that doesn't fit. A null in place of a command's own object counts as
// typeMismatch.
TEST(RemoteMessage, strictReadingFailures) {
    const Json state = RemoteState().toJson();
    // Builds a state message with one member replaced or removed. A discarded value is the sign
    // for removal, because null is itself a value to test and must reach the JSON.
    auto stateWith = [&](const char* key, Json value) {
        Json copy = state;
        if (value.is_discarded()) copy.erase(key); else copy[key] = std::move(value);
        return Json{{"state", {{"_0", copy}}}}.dump();
    };
    const Json drop = Json(Json::value_t::discarded);
    struct Case { std::string json; Kind kind; };
    // Several integers sit one step past their range: 4294967296 for uint32, 9223372036854775808
    // for int64, 18446744073709551616 for uint64. Base64 must be exact, so extra, missing or
    // misplaced padding and a trailing newline are refused. Two known keys in one object are
    // refused too, while the accepted pair of play and bogus above has just one.
    const std::vector<Case> cases = {
        {"{}", Kind::typeMismatch},
        {R"({"ping":{"_0":1},"pong":{"_0":1}})", Kind::typeMismatch},
        {R"({"unknown":{}})", Kind::typeMismatch},
        {"[]", Kind::typeMismatch},
        {R"("ping")", Kind::typeMismatch},
        {R"({"command":{"_0":{"togglePlay":null},"id":1}})", Kind::typeMismatch},
        {R"({"command":{"_0":{"togglePlay":true},"id":1}})", Kind::typeMismatch},
        {R"({"command":{"_0":{"togglePlay":"x"},"id":1}})", Kind::typeMismatch},
        {R"({"command":{"_0":{"play":{},"pause":{}},"id":1}})", Kind::typeMismatch},
        {R"({"command":{"_0":{"togglePlay":{}}}})", Kind::keyNotFound},
        {R"({"command":{"_0":{"togglePlay":{}},"id":null}})", Kind::valueNotFound},
        {R"({"command":{"_0":{"togglePlay":{}},"id":4294967296}})", Kind::dataCorrupted},
        {R"({"command":{"_0":{"togglePlay":{}},"id":-1}})", Kind::dataCorrupted},
        {R"({"command":{"_0":{"togglePlay":{}},"id":1.5}})", Kind::dataCorrupted},
        {R"({"command":{"_0":{"togglePlay":{}},"id":"1"}})", Kind::typeMismatch},
        {R"({"command":{"_0":{"setSpeed":{}},"id":1}})", Kind::keyNotFound},
        {R"({"command":{"_0":{"setSpeed":{"_0":"fast"}},"id":1}})", Kind::typeMismatch},
        {R"({"command":{"_0":{"holdSlow":{"_0":1}},"id":1}})", Kind::typeMismatch},
        {R"({"command":{"_0":{"scroll":{"lines":1e400}},"id":1}})", Kind::dataCorrupted},
        {R"({"command":{"_0":{"goToCue":{"_0":9223372036854775808}},"id":1}})", Kind::dataCorrupted},
        {R"({"ping":{"_0":18446744073709551616}})", Kind::dataCorrupted},
        {R"({"ping":{"_0":-5}})", Kind::dataCorrupted},
        {R"({"ack":{"id":true}})", Kind::typeMismatch},
        {R"({"pairRequest":{"deviceID":"p","name":"n","publicKey":"not base64!"}})", Kind::dataCorrupted},
        {R"({"pairRequest":{"deviceID":"p","name":"n","publicKey":"YWJj="}})", Kind::dataCorrupted},
        {R"({"pairRequest":{"deviceID":"p","name":"n","publicKey":"YQ"}})", Kind::dataCorrupted},
        {R"({"pairRequest":{"deviceID":"p","name":"n","publicKey":"YW=j"}})", Kind::dataCorrupted},
        {R"({"pairRequest":{"deviceID":"p","name":"n","publicKey":"YWJj\n"}})", Kind::dataCorrupted},
        {R"({"pairAccept":{"macID":"m","macName":"n","publicKey":5}})", Kind::typeMismatch},
        {R"({"hello":{"deviceID":1,"name":"n","version":1}})", Kind::typeMismatch},
        {R"({"state":{"_0":[]}})", Kind::typeMismatch},
        {stateWith("steps", drop), Kind::keyNotFound},
        {stateWith("speed", nullptr), Kind::valueNotFound},
        {stateWith("motion", "Paused"), Kind::dataCorrupted},
        {stateWith("studio", "open"), Kind::dataCorrupted},
        {stateWith("cues", Json::array({{{"id", 1}}})), Kind::keyNotFound},
        {stateWith("steps", Json::array({{{"id", 1}, {"title", "t"}, {"takes", 0}, {"hasStarredTake", "no"}}})), Kind::typeMismatch},
        {stateWith("speedSteps", Json::array({1, "2"})), Kind::typeMismatch},
        {stateWith("cues", Json::object()), Kind::typeMismatch},
        {R"({"ping":{"_0":1})", Kind::dataCorrupted},
        {R"({"ping":{"_0":1}} {})", Kind::dataCorrupted},
        {R"({"ping":{"_0":1,}})", Kind::dataCorrupted},
        {R"({"ping":{/*c*/"_0":1}})", Kind::dataCorrupted},
        {"{\"refused\":{\"reason\":\"\xC3\x28\"}}", Kind::dataCorrupted},
        {"{\"refused\":{\"reason\":\"\xED\xA0\x80\"}}", Kind::dataCorrupted},
        {"", Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        try {
            read(c.json);
            ADD_FAILURE() << "read: " << c.json;
        } catch (const RemoteCodingError& error) {
            // An exception of another type isn't caught here and fails the test.
            EXPECT_EQ(error.kind(), c.kind) << c.json << ": " << error.what();
        }
    }
}

// No key and two keys are both a wrong count, and both must give the same text.
TEST(RemoteMessage, wrongKeyCountHasItsFixedDescription) {
    for (const char* json : {"{}", R"({"ping":{"_0":1},"pong":{"_0":1}})"}) {
        try {
            read(json);
            ADD_FAILURE() << json;
        } catch (const RemoteCodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(RemoteMessage, equality) {
    using C = RemoteCommand;
    // Doubles compare as numbers, not by their bits: 0.0 equals -0.0, and NaN differs even from
    // itself.
    EXPECT_EQ(C(C::SetSpeed{0.0}), C(C::SetSpeed{-0.0}));
    EXPECT_NE(C(C::SetSpeed{std::nan("")}), C(C::SetSpeed{std::nan("")}));
    EXPECT_NE(C(C::TogglePlay{}), C(C::Play{}));
    // Both hold true, so the kind alone tells them apart.
    EXPECT_NE(C(C::HoldSlow{true}), C(C::SetFollowsVoice{true}));
    EXPECT_EQ(C(C::RequestScript{}), C(C::RequestScript{}));
    // "é" composed and decomposed are the same text.
    EXPECT_EQ(C(C::EditScript{QStringLiteral("caf\u00e9"), {}}), C(C::EditScript{QStringLiteral("cafe\u0301"), {}}));
    EXPECT_NE(C(C::EditScript{QStringLiteral("a"), {}}), C(C::EditScript{QStringLiteral("A"), {}}));

    RemoteState a = fullState();
    RemoteState b = fullState();
    EXPECT_EQ(a, b);
    b.currentLine = QStringLiteral("other");
    EXPECT_NE(a, b);
    // Starts again from an equal copy, so that each inequality rests on a single changed member.
    b = a;
    b.currentLine.reset();
    EXPECT_NE(a, b);
    b = a;
    b.nextLine.reset();  // an empty text is a value, unlike no text
    EXPECT_NE(a, b);
    b = a;
    b.speedSteps.removeLast();
    EXPECT_NE(a, b);
    b = a;
    b.steps[0].hasStarredTake = false;
    EXPECT_NE(a, b);

    EXPECT_NE(RemoteMessage(RemoteMessage::Ping{1}), RemoteMessage(RemoteMessage::Pong{1}));
    EXPECT_NE(RemoteMessage(RemoteMessage::PairRequest{"p", "n", "\x01"}), RemoteMessage(RemoteMessage::PairRequest{"p", "n", "\x02"}));
}

// Lookup needs the exact spelling and is separate for each enum: steady is a motion but not a
// studio phase, and a capital letter gives no match.
TEST(RemoteMessage, rawValuesMatchExactly) {
    EXPECT_EQ(RemoteState::motionFromRawValue(QStringLiteral("countdown")), RemoteState::Motion::countdown);
    EXPECT_FALSE(RemoteState::motionFromRawValue(QStringLiteral("Countdown")).has_value());
    EXPECT_EQ(RemoteState::studioPhaseFromRawValue(QStringLiteral("saving")), RemoteState::StudioPhase::saving);
    EXPECT_FALSE(RemoteState::studioPhaseFromRawValue(QStringLiteral("steady")).has_value());
    EXPECT_EQ(RemoteState::rawValue(RemoteState::Motion::steady), QStringLiteral("steady"));
    EXPECT_EQ(RemoteState::rawValue(RemoteState::StudioPhase::guiding), QStringLiteral("guiding"));
}
