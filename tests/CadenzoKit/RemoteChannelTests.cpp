/*
 * Drives RemoteChannel over pairs of in-memory connections, with the Qt event loop pumped by hand.
 * Each endpoint owns a channel, which owns its connection, and records what the callbacks report
 * in a shared Events object. A test sends through one channel, or injects raw bytes or states into
 * a connection, then calls drain before it looks at the records, because delivery goes through
 * posted events. Together the tests hold the channel to its contract: messages in order, one close
 * at most, and a bad frame that ends the channel without an error.
 */
#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/RemoteWire.h"

#include "MemoryRemoteConnection.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Error = RemoteConnection::Error;

// Runs every event already posted, and those they post in turn.
void drain() {
    // One pass may post further events, so several are made. The count is fixed, so a chain of
    // events that keeps posting can't hang the test; work that takes more than 50 passes would not
    // be finished.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// What a channel reported, in order.
struct Events {
    // Counts and lists rather than flags, so that a callback that fires twice shows up as a
    // failure.
    int ready = 0;
    std::vector<RemoteMessage> messages;
    // An empty optional is a close without an error, such as a cancel or the end of the peer's
    // stream.
    std::vector<std::optional<Error>> closes;
};

// The connection pointer doesn't own anything: the channel holds the connection, so the pointer
// must not be used once the channel is released.
struct Endpoint {
    MemoryRemoteConnection* connection = nullptr;
    std::shared_ptr<RemoteChannel> channel;
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

Endpoint open(std::unique_ptr<MemoryRemoteConnection> connection, bool start = true) {
    Endpoint end;
    // The raw pointer has to be taken before the connection is moved into the channel.
    end.connection = connection.get();
    end.channel = RemoteChannel::create(std::move(connection));
    auto events = end.events;
    // The callbacks hold the shared record and not the endpoint, which is returned to the caller;
    // the record also outlives a released channel. They are set before start so that no early
    // event is missed.
    end.channel->onReady = [events] { ++events->ready; };
    end.channel->onMessage = [events](const RemoteMessage& message) { events->messages.push_back(message); };
    end.channel->onClose = [events](const std::optional<Error>& error) { events->closes.push_back(error); };
    if (start) end.channel->start();
    return end;
}

std::pair<Endpoint, Endpoint> openPair() {
    auto [a, b] = MemoryRemoteConnection::makePair();
    // Braced initialisers are evaluated left to right, so the first connection starts first; the
    // check on the first log line relies on that.
    return {open(std::move(a)), open(std::move(b))};
}

QByteArray frameOf(const RemoteMessage& message) { return RemoteWire::encode(message); }

class RemoteChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is shared by all channels and captures this fixture, so TearDown has to clear
        // it before the fixture goes away.
        RemoteChannel::log = [this](const QString& line) { logLines.append(line); };
    }
    void TearDown() override { RemoteChannel::log = nullptr; }
    QStringList logLines;
};

}  // namespace

TEST_F(RemoteChannelTest, exchangesMessagesBothWaysAndReportsCloseOnce) {
    auto [phone, mac] = openPair();
    drain();
    EXPECT_EQ(phone.events->ready, 1);
    EXPECT_EQ(mac.events->ready, 1);

    const RemoteMessage hello = RemoteMessage::Hello{QStringLiteral("phone-1"), QStringLiteral("Phone"), 1};
    const RemoteMessage command = RemoteMessage::Command{RemoteCommand::SetSpeed{1.25}, 42};
    EXPECT_TRUE(phone.channel->send(hello));
    EXPECT_TRUE(phone.channel->send(command));
    EXPECT_TRUE(mac.channel->send(RemoteMessage::Ack{42}));
    drain();
    ASSERT_EQ(mac.events->messages.size(), 2u);
    EXPECT_EQ(mac.events->messages[0], hello);
    EXPECT_EQ(mac.events->messages[1], command);
    ASSERT_EQ(phone.events->messages.size(), 1u);
    EXPECT_EQ(phone.events->messages[0], RemoteMessage(RemoteMessage::Ack{42}));

    phone.channel->cancel();
    drain();
    // A second cancel must not report a second close.
    phone.channel->cancel();
    drain();
    ASSERT_EQ(phone.events->closes.size(), 1u);
    EXPECT_FALSE(phone.events->closes[0].has_value());
    ASSERT_EQ(mac.events->closes.size(), 1u);  // the peer's stream ended
    EXPECT_FALSE(mac.events->closes[0].has_value());
    EXPECT_TRUE(logLines.contains(QStringLiteral("memory:a: cancelled")));
    EXPECT_TRUE(logLines.contains(QStringLiteral("memory:a: ready")));
    EXPECT_EQ(logLines.first(), QStringLiteral("memory:a: preparing"));

    // Sending after the close is lost without a fuss.
    phone.channel->send(hello);
    // The late send must not bring another close; its return value is left unchecked.
    drain();
    EXPECT_EQ(phone.events->closes.size(), 1u);
}

TEST_F(RemoteChannelTest, failureBeforeReadyGivesOneCloseWithTheError) {
    auto [a, b] = MemoryRemoteConnection::makePair();
    // The failure has to be arranged before open, which starts the channel.
    a->failOnStart(Error{ECONNREFUSED, QStringLiteral("Connection refused")});
    Endpoint phone = open(std::move(a));
    drain();
    // The cancelled state that follows the close finds the channel closed already.
    EXPECT_EQ(phone.events->ready, 0);
    ASSERT_EQ(phone.events->closes.size(), 1u);
    ASSERT_TRUE(phone.events->closes[0].has_value());
    EXPECT_EQ(phone.events->closes[0]->code, ECONNREFUSED);
    EXPECT_TRUE(logLines.contains(QStringLiteral("memory:a: failed(Connection refused)")));
    EXPECT_TRUE(logLines.contains(QStringLiteral("memory:a: cancelled")));
}

TEST_F(RemoteChannelTest, failureWhileOpenClosesWithThatError) {
    auto [phone, mac] = openPair();
    drain();
    // The state is reported straight on the connection, as if the network had failed after both
    // sides were ready.
    mac.connection->reportState(RemoteConnection::State::failed, Error{ETIMEDOUT, QStringLiteral("Operation timed out")});
    drain();
    ASSERT_EQ(mac.events->closes.size(), 1u);
    ASSERT_TRUE(mac.events->closes[0].has_value());
    EXPECT_EQ(mac.events->closes[0]->code, ETIMEDOUT);
}

// Each bad input closes the receiving channel with no error; what came before stays delivered.
TEST_F(RemoteChannelTest, badFramesClose) {
    // A valid frame goes ahead of each bad one, to show that the failure doesn't take back a
    // message already read.
    const QByteArray good = frameOf(RemoteMessage::Ping{1});
    struct Case { const char* name; QByteArray bytes; bool endInput; };
    // A frame is a four-byte big-endian length and then that many bytes of JSON: 00000002
    // announces the two bytes of {}. In the ping cases the JSON is 17 bytes long, while the
    // prefixes announce 21 (hex 15) and 20 (hex 14), so the body stays incomplete.
    const Case cases[] = {
        {"zero length", QByteArray::fromHex("00000000"), false},
        {"over the bound", QByteArray::fromHex("00100001"), false},
        {"largest prefix", QByteArray::fromHex("ffffffff"), false},
        {"valid JSON, no message", QByteArray::fromHex("00000002") + "{}", false},
        {"unknown case", QByteArray::fromHex("0000000a") + R"({"nope":{}})", false},
        {"invalid UTF-8", QByteArray::fromHex("00000013") + "{\"refused\":{\"reason\":\"\xC3\x28\"}}", false},
        {"body cut short", QByteArray::fromHex("00000015") + R"({"ping":{"_0":5}})", false},
        {"header cut short", QByteArray::fromHex("0000"), true},
        {"body cut by the end of the stream", QByteArray::fromHex("00000014") + R"({"ping":{"_0":5}})", true},
    };
    for (const auto& c : cases) {
        auto [phone, mac] = openPair();
        drain();
        // Both frames arrive in one piece, so the channel has to split them by the length prefix.
        mac.connection->inject(good + c.bytes);
        if (c.endInput) mac.connection->endInput();
        drain();
        ASSERT_EQ(mac.events->messages.size(), 1u) << c.name;
        EXPECT_EQ(mac.events->messages[0], RemoteMessage(RemoteMessage::Ping{1})) << c.name;
        if (std::string(c.name) == "body cut short") {
            // Four bytes short and the stream still open: the channel waits for the rest.
            EXPECT_TRUE(mac.events->closes.empty());
            mac.connection->endInput();
            drain();
        }
        // Whatever the bad input was, the close comes once and carries no error, and the
        // connection underneath is cancelled too.
        ASSERT_EQ(mac.events->closes.size(), 1u) << c.name;
        EXPECT_FALSE(mac.events->closes[0].has_value()) << c.name;
        EXPECT_TRUE(mac.connection->isCancelled()) << c.name;
    }
}

TEST_F(RemoteChannelTest, largestBodyIsReadAndDecoded) {
    auto [phone, mac] = openPair();
    drain();
    // An empty script's frame less its four-byte prefix is the fixed JSON around the text. Filling
    // the rest with a letter that takes one byte and no escape makes the body exactly maxMessage
    // long.
    const qsizetype overhead = frameOf(RemoteMessage::Script{QString(), QString()}).size() - 4;
    const RemoteMessage script = RemoteMessage::Script{QString(), QString(RemoteWire::maxMessage - overhead, QLatin1Char('y'))};
    EXPECT_TRUE(phone.channel->send(script));
    drain();
    ASSERT_EQ(mac.events->messages.size(), 1u);
    EXPECT_EQ(mac.events->messages[0], script);
    EXPECT_TRUE(mac.events->closes.empty());
}

TEST_F(RemoteChannelTest, unframeableMessagesAreDroppedAndTheChannelStaysOpen) {
    auto [phone, mac] = openPair();
    drain();
    // The text alone reaches the limit, so the JSON around it pushes the body over.
    const QString tooLong(RemoteWire::maxMessage, QLatin1Char('z'));
    EXPECT_FALSE(mac.channel->send(RemoteMessage::Script{QStringLiteral("t"), tooLong}));
    RemoteState state;
    // JSON has no way to write NaN, so this state can't be encoded.
    state.speed = NAN;
    EXPECT_FALSE(mac.channel->send(RemoteMessage::State{state}));
    // Both messages are turned down before anything reaches the connection, so the peer never sees
    // part of a frame.
    EXPECT_EQ(mac.connection->sendCount(), 0);
    EXPECT_TRUE(mac.channel->send(RemoteMessage::Pong{3}));
    drain();
    ASSERT_EQ(phone.events->messages.size(), 1u);
    EXPECT_EQ(phone.events->messages[0], RemoteMessage(RemoteMessage::Pong{3}));
    EXPECT_TRUE(phone.events->closes.empty());
    EXPECT_TRUE(mac.events->closes.empty());
}

TEST_F(RemoteChannelTest, oneFrameThenEndOfStream) {
    auto [phone, mac] = openPair();
    drain();
    // The end of the stream follows directly after a whole frame: the frame must still be
    // delivered, and the close then counts as a normal one.
    phone.connection->inject(frameOf(RemoteMessage::Pong{9}));
    phone.connection->endInput();
    drain();
    ASSERT_EQ(phone.events->messages.size(), 1u);
    ASSERT_EQ(phone.events->closes.size(), 1u);
    EXPECT_FALSE(phone.events->closes[0].has_value());
}

TEST_F(RemoteChannelTest, releasedChannelDeliversNothingMore) {
    auto [phone, mac] = openPair();
    drain();
    auto events = mac.events;
    // The events are not run before the channel is released, so the frame is still undelivered
    // when its receiver goes.
    mac.connection->inject(frameOf(RemoteMessage::Ping{1}));
    mac.channel.reset();  // its connection goes with it; the phone sees the stream end
    drain();
    EXPECT_TRUE(events->messages.empty());
    EXPECT_TRUE(events->closes.empty());
    ASSERT_EQ(phone.events->closes.size(), 1u);
}

TEST_F(RemoteChannelTest, messageDeliveredBeforeTheCloseThatFollowsIt) {
    auto [phone, mac] = openPair();
    drain();
    // The delivery job holds the channel: the message arrives even though the owner let go.
    std::vector<std::string> order;
    mac.channel->onMessage = [&](const RemoteMessage&) { order.push_back("message"); };
    mac.channel->onClose = [&](const std::optional<Error>&) { order.push_back("close"); };
    // A good frame and a zero length arrive together, so the message and the close both come out
    // of the same input and only their order is in question.
    mac.connection->inject(frameOf(RemoteMessage::Ping{1}) + QByteArray::fromHex("00000000"));
    drain();
    EXPECT_EQ(order, (std::vector<std::string>{"message", "close"}));
}

TEST_F(RemoteChannelTest, withoutLogHookNothingIsLogged) {
    // SetUp has installed the hook, so it is taken out before any channel exists; an empty hook
    // must be skipped, not called.
    RemoteChannel::log = nullptr;
    auto [phone, mac] = openPair();
    drain();
    phone.channel->cancel();
    drain();
    EXPECT_TRUE(logLines.isEmpty());
    EXPECT_EQ(phone.events->closes.size(), 1u);
}
