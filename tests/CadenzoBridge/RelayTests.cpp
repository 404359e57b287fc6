// The relay as the browser sees it: a real CadenzoBridge process on pipes, with a bare socket
// server standing in for the application.

#include "RelayHarness.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace RelayHarness;

namespace {

QJsonObject parsed(const std::optional<std::string>& message) {
    if (!message) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*message)).object();
}

QJsonObject statusObject(const char* app) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("app"), QString::fromLatin1(app)}};
}

class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        // Short folder names: a socket path must fit the address.
        static int count = 0;
        m_runtime = TestSupport::freshFolder(QStringLiteral("relay%1").arg(++count)) + QStringLiteral("/run");
        QDir().mkpath(m_runtime + QStringLiteral("/Cadenzo"));
        m_socketPath = QFile::encodeName(m_runtime + QStringLiteral("/Cadenzo/bridge.sock")).toStdString();
    }

    std::unique_ptr<RelayProcess> startRelay() {
        auto relay = std::make_unique<RelayProcess>(std::map<std::string, std::string>{
            {"XDG_RUNTIME_DIR", QFile::encodeName(m_runtime).toStdString()},
            {"CADENZO_BRIDGE_RETRY_MS", "20"}});
        EXPECT_TRUE(relay->started());
        return relay;
    }

    QString m_runtime;
    std::string m_socketPath;
};

}  // namespace

TEST_F(Relay, reportsConnectedAndRelaysBothWays) {
    AppSocket app(m_socketPath);
    ASSERT_TRUE(app.listening());
    auto relay = startRelay();
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    const int client = app.accept();
    ASSERT_GE(client, 0);

    // Browser to application: the bytes unchanged, one line each.
    const std::string hello = R"({"type":"hello", "n" : 1.50})";
    ASSERT_TRUE(relay->sendMessage(hello));
    ASSERT_TRUE(relay->sendMessage(R"({"type":"state","presentationId":"שלום"})"));
    EXPECT_EQ(app.readLine(client), hello);
    EXPECT_EQ(app.readLine(client), R"({"type":"state","presentationId":"שלום"})");

    // Application to browser: only JSON objects, each line whole, however the bytes arrive.
    ASSERT_TRUE(app.write(client, "{\"a\":1}\n{\"b\":\"x\\ny\"}\n"));
    EXPECT_EQ(parsed(relay->readMessage()), QJsonObject({{"a", 1}}));
    EXPECT_EQ(parsed(relay->readMessage()), QJsonObject({{"b", "x\ny"}}));
    ASSERT_TRUE(app.write(client, "{\"split\":"));
    ASSERT_TRUE(app.write(client, "[1,2]}\r\n"));
    EXPECT_EQ(parsed(relay->readMessage()), QJsonObject({{"split", QJsonArray{1, 2}}}));
    ASSERT_TRUE(app.write(client, "{\"pair\":\"\\ud83d\\ude00\"}\n"));
    EXPECT_EQ(parsed(relay->readMessage()), QJsonObject({{"pair", QString::fromUtf8("\xf0\x9f\x98\x80")}}));
    ASSERT_TRUE(app.write(client, "{\"lone\":\"\\ud800\"}\n{\"low\":\"\\udc00x\"}\n[1,2]\nplain text\n\n{\"open\":\n\"\\x\"\n{\"a\":1}{\"b\":2}\n42\n{\"bad\":\"\xff\"}\n"
                                  "{\"last\":true}\n"));
    EXPECT_EQ(parsed(relay->readMessage()), QJsonObject({{"last", true}}));
}

TEST_F(Relay, dropsMessagesWhileTheApplicationIsAwayAndReportsItsArrival) {
    auto relay = startRelay();
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("not-running"));
    // Half of the next header behind the message: once the relay has taken it, it has dealt
    // with the message.
    const std::string kept = R"({"type":"kept"})";
    const auto length = static_cast<std::uint32_t>(kept.size());
    const std::string header(reinterpret_cast<const char*>(&length), 4);
    ASSERT_TRUE(relay->sendMessage(R"({"type":"lost"})"));
    ASSERT_TRUE(relay->sendRaw(header.substr(0, 2)));
    ASSERT_TRUE(relay->inputDrained());

    // The application starts: the next status is "connected", with nothing before it.
    AppSocket app(m_socketPath);
    ASSERT_TRUE(app.listening());
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    const int client = app.accept();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(relay->sendRaw(header.substr(2) + kept));
    EXPECT_EQ(app.readLine(client), kept);
}

TEST_F(Relay, reconnectsAfterTheApplicationRestarts) {
    auto app = std::make_unique<AppSocket>(m_socketPath);
    auto relay = startRelay();
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    ASSERT_GE(app->accept(), 0);

    app.reset();  // the application quits: its end of the connection closes
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("not-running"));

    app = std::make_unique<AppSocket>(m_socketPath);
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    const int client = app->accept();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(relay->sendMessage(R"({"type":"again"})"));
    EXPECT_EQ(app->readLine(client), R"({"type":"again"})");
    ASSERT_TRUE(app->write(client, "{\"back\":1}\n"));
    EXPECT_EQ(parsed(relay->readMessage()), QJsonObject({{"back", 1}}));
}

// The application stops reading but keeps its end open: the relay's write fails (without a
// broken-pipe signal ending it), it reports the loss once, and the reader of the lost
// connection must not report anything after the new connection is up.
TEST_F(Relay, aFailedWriteReportsTheLossOnceAndSurvives) {
    AppSocket app(m_socketPath);
    auto relay = startRelay();
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    const int first = app.accept();
    ASSERT_GE(first, 0);
    ASSERT_EQ(::shutdown(first, SHUT_RD), 0);

    ASSERT_TRUE(relay->sendMessage(R"({"type":"into the void"})"));
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("not-running"));
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    const int second = app.accept();
    ASSERT_GE(second, 0);

    // Whatever the lost connection's reader still sees, the live connection stays reported.
    app.close(first);
    ASSERT_TRUE(app.write(second, "{\"still\":\"here\"}\n"));
    EXPECT_EQ(parsed(relay->readMessage()), QJsonObject({{"still", "here"}}));
    ASSERT_TRUE(relay->sendMessage(R"({"type":"through"})"));
    EXPECT_EQ(app.readLine(second), R"({"type":"through"})");
}

TEST_F(Relay, aBrowserThatStoppedReadingDoesNotKillTheRelay) {
    auto app = std::make_unique<AppSocket>(m_socketPath);
    auto relay = startRelay();
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    ASSERT_GE(app->accept(), 0);
    relay->closeOutput();
    app.reset();  // the relay now writes "not-running" into a pipe nobody reads
    app = std::make_unique<AppSocket>(m_socketPath);
    const int client = app->accept();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(relay->sendMessage(R"({"type":"alive"})"));
    EXPECT_EQ(app->readLine(client), R"({"type":"alive"})");
    relay->closeInput();
    EXPECT_EQ(app->readLine(client), R"({"type":"bye"})");
    EXPECT_EQ(relay->waitForExit(), 0);
}

TEST_F(Relay, relaysTheLargestMessage) {
    AppSocket app(m_socketPath);
    auto relay = startRelay();
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    const int client = app.accept();
    ASSERT_GE(client, 0);
    const std::string largest = "\"" + std::string(4194303 - 2, 'x') + "\"";
    ASSERT_EQ(largest.size(), 4194303u);
    ASSERT_TRUE(relay->sendMessage(largest));
    EXPECT_EQ(app.readLine(client), largest);
}

// Every way standard input can end: the relay says goodbye to the application and exits 0.
TEST_F(Relay, endsInOrderWhenInputEndsOrCarriesABadLength) {
    struct Case {
        const char* name;
        std::string input;
        bool closeInput;
    };
    const auto header = [](std::uint32_t length) { return std::string(reinterpret_cast<const char*>(&length), 4); };
    const Case cases[] = {
        {"end of input", "", true},
        {"zero length", header(0), false},
        {"one byte too long", header(4194304), false},
        {"largest length", header(0xFFFFFFFF), false},
        {"end inside a header", std::string("\x05\x00", 2), true},
        {"end inside a message", header(10) + "{\"a\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSocket app(m_socketPath);
        auto relay = startRelay();
        EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
        const int client = app.accept();
        ASSERT_GE(client, 0);
        ASSERT_TRUE(relay->sendRaw(c.input));
        if (c.closeInput) relay->closeInput();
        EXPECT_EQ(app.readLine(client), R"({"type":"bye"})");
        EXPECT_EQ(relay->waitForExit(), 0);
    }
}

// The relay ends while its reader is in the middle of passing a large message to the browser
// (the browser has not yet taken it all): the message still arrives whole before the output
// ends, never a length without all its bytes.
TEST_F(Relay, endsOnlyAfterTheMessageItIsWritingToTheBrowser) {
    AppSocket app(m_socketPath);
    auto relay = startRelay();
    EXPECT_EQ(parsed(relay->readMessage()), statusObject("connected"));
    const int client = app.accept();
    ASSERT_GE(client, 0);
    const std::string large = R"({"notes":")" + std::string(1 << 20, 'n') + R"("})";
    ASSERT_TRUE(app.write(client, large + "\n"));
    // More than the pipe holds: once part of it waits there, the reader is inside the message.
    ASSERT_TRUE(relay->outputWaiting());

    const std::uint32_t zero = 0;
    ASSERT_TRUE(relay->sendHeader(zero));
    EXPECT_EQ(app.readLine(client), R"({"type":"bye"})");
    EXPECT_EQ(relay->readMessage(), large);
    EXPECT_TRUE(relay->outputEnded());
    EXPECT_EQ(relay->waitForExit(), 0);
}

// A socket path that does not fit the address is refused whole: the relay must not reach a
// socket at the path cut short.
TEST_F(Relay, refusesASocketPathTooLongForTheAddress) {
    QString runtime = m_runtime;
    while (QFile::encodeName(runtime).size() + int(sizeof("/Cadenzo/bridge.sock")) - 1 < int(sizeof(sockaddr_un::sun_path)) + 2)
        runtime += QStringLiteral("/deeper");
    QDir().mkpath(runtime + QStringLiteral("/Cadenzo"));
    const std::string full = QFile::encodeName(runtime + QStringLiteral("/Cadenzo/bridge.sock")).toStdString();
    const std::string cut = full.substr(0, sizeof(sockaddr_un::sun_path) - 1);
    ASSERT_NE(cut, full);
    AppSocket decoy(cut);
    ASSERT_TRUE(decoy.listening());

    RelayProcess relay({{"XDG_RUNTIME_DIR", QFile::encodeName(runtime).toStdString()}, {"CADENZO_BRIDGE_RETRY_MS", "1"}});
    EXPECT_EQ(parsed(relay.readMessage()), statusObject("not-running"));
    ASSERT_TRUE(relay.sendMessage(R"({"type":"hello"})"));
    relay.closeInput();
    EXPECT_EQ(relay.waitForExit(), 0);
    EXPECT_FALSE(decoy.hasWaitingClient());
}
