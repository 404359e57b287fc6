#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskConnection.h"
#include "CadenzoKit/TlsPskListener.h"

#include "RawTcp.h"
#include "TestSupport.h"
#include "TlsClientHello.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace {

// Takes every free descriptor below a lowered soft limit, as a process at its limit finds
// them; the destructor gives them back and restores the limit.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            m_taken.push_back(fd);
        }
    }
    ~DescriptorsExhausted() { release(); }
    void release() {
        for (int fd : m_taken) ::close(fd);
        m_taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool exhausted() const { return !m_taken.empty() && ::open("/dev/null", O_RDONLY) < 0 && errno == EMFILE; }

private:
    rlimit m_saved {};
    std::vector<int> m_taken;
};

// How often the main thread's event loop woke while it ran for `ms` milliseconds. (Only
// static calls here: the undefined-behaviour checker checks a first call on an object of a new
// class through a pipe, which a process without free descriptors cannot open.)
int wakesWithin(int ms) {
    int wakes = 0;
    auto connection = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    const QDeadlineTimer deadline(ms);
    QTimer::singleShot(ms, [] {});  // wakes the last wait
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(connection);
    return wakes;
}

const SymmetricKey kPhoneKey(QByteArray(32, '\x11'));

struct Accepted {
    std::vector<std::unique_ptr<RemoteConnection>> connections;
};

std::unique_ptr<TlsPskListener> listenerFor(Accepted& accepted, int maxHandshakes = TlsPskListener::kMaxHandshakes) {
    auto listener = std::make_unique<TlsPskListener>(
        RemoteSecurity::parameters({{QStringLiteral("phone"), kPhoneKey}}), nullptr, maxHandshakes);
    listener->onConnection = [&accepted](std::unique_ptr<RemoteConnection> connection) {
        accepted.connections.push_back(std::move(connection));
    };
    EXPECT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
    return listener;
}

}  // namespace

// Out of descriptors, an accept fails while the connection stays in the backlog: the listener
// pauses instead of retrying at once, and takes the connection when descriptors are free again.
TEST(TlsPskListener, backsOffWhileOutOfDescriptorsAndRecovers) {
    Accepted accepted;
    auto listener = listenerFor(accepted);
    const int client = RawTcp::connectTo(listener->port());
    ASSERT_GE(client, 0);

    int wakes = 0;
    {
        DescriptorsExhausted limit;
        ASSERT_TRUE(limit.exhausted());
        wakes = wakesWithin(150);
        limit.release();
        // The pause is short enough that the connection comes in soon after.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 1; }, 3000));
    }
    // A spinning accept wakes the loop thousands of times in 150 ms; the doubling pauses
    // (10, 20, 40, 80 ms) a handful of times.
    EXPECT_LT(wakes, 50);
    ::close(client);
}

// Connections that have sent their ClientHello and whose handshake has not ended are
// bounded: further ones wait in the backlog until a handshake ends (ready, failed or dropped).
TEST(TlsPskListener, boundsTheHandshakesInFlight) {
    Accepted accepted;
    auto listener = listenerFor(accepted, 2);
    const QByteArray hello = tlsClientHello();
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(RawTcp::connectTo(listener->port()));
        ASSERT_TRUE(RawTcp::sendAll(clients.back(), hello));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 2; }));
    for (auto& connection : accepted.connections) connection->start();
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(accepted.connections.size(), 2u);
    EXPECT_EQ(listener->handshakesInFlight(), 2);

    accepted.connections[0].reset();  // a dropped connection ends its handshake
    ASSERT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 3; }));
    accepted.connections[1]->cancel();  // so does a cancelled one
    ASSERT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 4; }));
    for (int fd : clients) ::close(fd);
}

// A peer that says nothing holds its place only while nobody else wants it: a newcomer to a
// full listener takes the place of the oldest connection that has not sent its ClientHello.
// One that has is never dropped; when every place is held by such, the newcomer waits.
TEST(TlsPskListener, aNewcomerTakesThePlaceOfTheOldestSilentConnection) {
    Accepted accepted;
    auto listener = listenerFor(accepted, 2);
    const QByteArray hello = tlsClientHello();
    auto connect = [&](bool speaks) {
        const int fd = RawTcp::connectTo(listener->port());
        if (speaks) {
            EXPECT_TRUE(RawTcp::sendAll(fd, hello));
        }
        return fd;
    };
    auto acceptedCount = [&](std::size_t count) {
        const bool reached = TestSupport::waitUntil([&] { return accepted.connections.size() == count; });
        for (auto& connection : accepted.connections) connection->start();  // as the server starts each at once
        return reached;
    };

    const int silent1 = connect(false);
    const int silent2 = connect(false);
    ASSERT_TRUE(acceptedCount(2));
    const int spoken1 = connect(true);
    ASSERT_TRUE(acceptedCount(3));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return RawTcp::peerClosed(silent1); })) << "the oldest silent connection goes";
    EXPECT_FALSE(RawTcp::peerClosed(silent2));

    const int silent3 = connect(false);
    ASSERT_TRUE(acceptedCount(4));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return RawTcp::peerClosed(silent2); }));
    qint64 answered = 0;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !RawTcp::peerClosed(spoken1, &answered) && answered > 0; }))
        << "the connection that spoke stays and gets its answer";

    const int spoken2 = connect(true);
    ASSERT_TRUE(acceptedCount(5));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return RawTcp::peerClosed(silent3); }));

    // Both places are held by handshakes under way: the next one waits its turn.
    const int late = connect(false);
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(accepted.connections.size(), 5u);
    EXPECT_FALSE(RawTcp::peerClosed(spoken1));
    EXPECT_FALSE(RawTcp::peerClosed(spoken2));
    ::close(spoken1);
    EXPECT_TRUE(acceptedCount(6));
    for (int fd : {silent1, silent2, silent3, spoken2, late}) ::close(fd);
}

// A completed handshake frees its place as well.
TEST(TlsPskListener, aReadyConnectionNoLongerCountsAsAHandshake) {
    Accepted accepted;
    auto listener = listenerFor(accepted, 1);
    auto phone = TlsPskConnection::connectTo(
        QStringLiteral("127.0.0.1"), listener->port(),
        std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{QStringLiteral("phone"), kPhoneKey}})));
    bool phoneReady = false;
    phone->setStateHandler([&](RemoteConnection::State state, const std::optional<RemoteConnection::Error>&) {
        if (state == RemoteConnection::State::ready) phoneReady = true;
    });
    phone->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 1; }));
    accepted.connections[0]->setStateHandler([](RemoteConnection::State, const std::optional<RemoteConnection::Error>&) {});
    accepted.connections[0]->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return phoneReady && listener->handshakesInFlight() == 0; }));

    const int late = RawTcp::connectTo(listener->port());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 2; }));
    ::close(late);
}
