// The relay and the application's bridge server together: what one end sends, the other takes.

#include "RelayHarness.h"
#include "SlideControl/BridgeServer.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

using namespace RelayHarness;

namespace {

// The relay's environment for the socket under `runtime`, with the reader head start loaded
// into it: the thread that opens a connection waits until the connection's reader has passed
// on what the application sent at once.
std::map<std::string, std::string> withReaderHeadStart(const QString& runtime) {
    // A sanitized relay wants its runtime loaded first; the preloaded library comes before it.
    std::string sanitizer = qEnvironmentVariable("ASAN_OPTIONS").toStdString();
    sanitizer += (sanitizer.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    return {{"XDG_RUNTIME_DIR", QFile::encodeName(runtime).toStdString()},
            {"CADENZO_BRIDGE_RETRY_MS", "20"},
            {"LD_PRELOAD", CADENZO_READER_HEAD_START},
            {"ASAN_OPTIONS", sanitizer}};
}

}  // namespace

// The browser hears that the application is there before anything the application sends on
// that connection, whether the relay finds it at its start or later: the acknowledgement the
// server writes the moment it accepts comes right after "connected", even when the relay's
// reader gets its turn before the thread that opened the connection.
TEST(RelayAndServer, theBrowserHearsConnectedBeforeTheAcknowledgement) {
    for (const bool runningFirst : {true, false}) {
        SCOPED_TRACE(runningFirst ? "the application was running" : "the application started later");
        const QString runtime = TestSupport::freshFolder(QStringLiteral("relay-order"));
        std::optional<BridgeServer> server;
        const auto startServer = [&] {
            server.emplace([](const QByteArray&) {}, [] {}, runtime + QStringLiteral("/Cadenzo/bridge.sock"));
            return server->start();
        };
        if (runningFirst) {
            ASSERT_TRUE(startServer());
        }
        RelayProcess relay(withReaderHeadStart(runtime));
        ASSERT_TRUE(relay.started());
        if (!runningFirst) {
            EXPECT_EQ(relay.readMessage(), status("not-running"));
            ASSERT_TRUE(startServer());
        }
        EXPECT_EQ(relay.readMessage(), status("connected"));
        EXPECT_EQ(relay.readMessage(), std::string(BridgeServer::kAckLine, sizeof BridgeServer::kAckLine - 2));
    }
}

// The largest message the relay passes on (a big deck's notes) reaches the application whole,
// and the connection stays up.
TEST(RelayAndServer, theLargestMessageTheRelayForwardsReachesTheApplication) {
    const QString runtime = TestSupport::freshFolder(QStringLiteral("relay-server"));
    std::mutex lock;
    std::condition_variable changed;
    std::vector<QByteArray> lines;
    int disconnects = 0;
    BridgeServer server(
        [&](const QByteArray& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
            changed.notify_all();
        },
        [&] {
            std::lock_guard guard(lock);
            ++disconnects;
            changed.notify_all();
        },
        runtime + QStringLiteral("/Cadenzo/bridge.sock"));
    ASSERT_TRUE(server.start());

    RelayProcess relay({{"XDG_RUNTIME_DIR", QFile::encodeName(runtime).toStdString()}, {"CADENZO_BRIDGE_RETRY_MS", "20"}});
    ASSERT_TRUE(relay.started());
    EXPECT_EQ(relay.readMessage(), status("connected"));
    const std::string largest = "\"" + std::string(BridgeSocketPath::kLargestMessageBytes - 2, 'x') + "\"";
    ASSERT_TRUE(relay.sendMessage(largest));
    ASSERT_TRUE(relay.sendMessage(R"({"type":"after"})"));

    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kEventTimeoutMs), [&] { return lines.size() >= 2 || disconnects > 0; }));
    ASSERT_EQ(lines.size(), 2u) << "the server dropped the relay";
    EXPECT_EQ(lines[0].size(), qsizetype(largest.size()));
    EXPECT_EQ(lines[1], QByteArray(R"({"type":"after"})"));
    EXPECT_EQ(disconnects, 0);
}
