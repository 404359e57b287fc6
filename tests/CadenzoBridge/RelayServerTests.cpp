// The relay and the application's bridge server together: what one end sends, the other takes.

#include "RelayHarness.h"
#include "SlideControl/BridgeServer.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace RelayHarness;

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
