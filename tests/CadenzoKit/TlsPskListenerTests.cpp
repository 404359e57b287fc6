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
#include <QFile>
#include <QNetworkInterface>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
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
    auto listener = std::make_unique<TlsPskListener>(RemoteSecurity::parameters({{QStringLiteral("phone"), kPhoneKey}}), nullptr,
                                                     maxHandshakes);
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

// A peer connecting to the listener from a loopback address of its own (0 for 127.0.0.1),
// silent or with a ClientHello; with a ClientHello, returned once the listener has answered it.
struct Peers {
    TlsPskListener& listener;
    Accepted& accepted;
    QByteArray hello = tlsClientHello();

    int connect(bool speaks, quint32 from = 0) {
        const std::size_t before = accepted.connections.size();
        const int fd = RawTcp::connectTo(listener.port(), true, from);
        EXPECT_GE(fd, 0);
        if (speaks) {
            EXPECT_TRUE(RawTcp::sendAll(fd, hello));
        }
        // Started at once, as the server starts each.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() > before; }));
        accepted.connections.back()->start();
        if (speaks) speak(fd, false);
        return fd;
    }
    // Sends the ClientHello (unless sent) and waits for the listener's answer.
    void speak(int fd, bool send = true) {
        if (send) {
            EXPECT_TRUE(RawTcp::sendAll(fd, hello));
        }
        qint64 answered = 0;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !RawTcp::peerClosed(fd, &answered) && answered > 0; }));
    }
    static bool dropped(int fd) { return TestSupport::waitUntil([fd] { return RawTcp::peerClosed(fd); }); }
    // Whether a newcomer from `from` is closed without being handed out; one that is handed
    // out is kept in `kept`.
    bool refused(quint32 from, std::vector<int>* kept = nullptr) {
        const std::size_t before = accepted.connections.size();
        const int fd = RawTcp::connectTo(listener.port(), true, from);
        EXPECT_GE(fd, 0);
        const bool closed = TestSupport::waitUntil([&] { return RawTcp::peerClosed(fd) || accepted.connections.size() > before; });
        const bool wasRefused = closed && accepted.connections.size() == before;
        if (!wasRefused && kept) kept->push_back(fd);
        else ::close(fd);
        return wasRefused;
    }
};

// A newcomer to a full listener takes the place of a handshake of the peer holding the most
// places: among that peer's, one that never spoke first, though younger, else the one heard
// from least recently, though it connected earlier. A peer dropped after it spoke is refused
// for a while; one dropped before it spoke is not.
TEST(TlsPskListener, aNewcomerTakesAPlaceOfThePeerHoldingTheMost) {
    const quint32 kPeerA = 0x7F000002, kPeerB = 0x7F000003, kPeerC = 0x7F000004, kPeerD = 0x7F000005;
    Accepted accepted;
    auto listener = listenerFor(accepted, 3);
    Peers peers{*listener, accepted};
    const int a1 = peers.connect(false, kPeerA);
    const int b1 = peers.connect(true, kPeerB);
    const int a2 = peers.connect(true, kPeerA);
    peers.speak(a1);  // connected first, heard last

    const int c1 = peers.connect(true, kPeerC);
    EXPECT_TRUE(Peers::dropped(a2));
    EXPECT_FALSE(RawTcp::peerClosed(b1)) << "heard from least recently, but its peer holds fewer places";
    EXPECT_FALSE(RawTcp::peerClosed(a1));
    EXPECT_TRUE(peers.refused(kPeerA)) << "dropped after it spoke";

    // One place each: the one heard from least recently goes.
    const int c2 = peers.connect(false, kPeerC);
    EXPECT_TRUE(Peers::dropped(b1));
    const int d1 = peers.connect(true, kPeerD);
    EXPECT_TRUE(Peers::dropped(c2)) << "never spoke, though younger than its peer's other";
    const int c3 = peers.connect(true, kPeerC);  // not refused
    EXPECT_TRUE(Peers::dropped(a1));
    for (int fd : {c1, d1, c3}) EXPECT_FALSE(RawTcp::peerClosed(fd));
    EXPECT_EQ(listener->handshakesInFlight(), 3);

    // The refusal ends.
    std::vector<int> late;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !peers.refused(kPeerA, &late); }, 5000));
    for (int fd : late) ::close(fd);
    for (int fd : {a1, b1, a2, c1, c2, d1, c3}) ::close(fd);
}

TEST(TlsPskListener, onePeerIsOneIPv4AddressOrOneIPv6NetworkOrOneAddressOnOurOwnNetworks) {
    struct Case { const char* a; const char* b; const char* localSubnet; bool same; };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20", nullptr, true},
        {"192.168.1.20", "192.168.1.21", nullptr, false},
        {"::ffff:192.168.1.20", "192.168.1.20", nullptr, true},
        {"::ffff:192.168.1.20", "::1", nullptr, false},
        {"2001:db8::1", "2001:db8::2", nullptr, true},
        {"2001:db8::1", "2001:db8::2", "2001:db8::/64", false},
        {"2001:db8::1", "2001:db8::2", "2001:db8::/48", false},
        {"2001:db8::1", "2001:db8::2", "2001:db9::/64", true},
        {"2001:db8:0:1::5", "2001:db8:0:2::5", nullptr, false},
        {"fe80::1:2:3:4", "fe80::aaaa:bbbb:cccc:dddd", nullptr, true},
        {"fe80::1:2:3:4", "fe80::aaaa:bbbb:cccc:dddd", "fe80::/64", false},
        {"::1", "::2", nullptr, false},
    };
    for (const Case& c : cases) {
        QList<TlsPskListener::Subnet> subnets;
        if (c.localSubnet) subnets.append(QHostAddress::parseSubnet(QString::fromLatin1(c.localSubnet)));
        const QHostAddress a = TlsPskListener::peerKey(QHostAddress(QString::fromLatin1(c.a)), subnets);
        const QHostAddress b = TlsPskListener::peerKey(QHostAddress(QString::fromLatin1(c.b)), subnets);
        EXPECT_EQ(a == b, c.same) << c.a << " " << c.b << " " << (c.localSubnet ? c.localSubnet : "");
    }
}

// The networks of this computer's own interfaces are read as they are: a neighbour on one of
// them is a peer apart from this computer's own address.
TEST(TlsPskListener, aNeighbourOnOurOwnNetworkIsAPeerOfItsOwn) {
    const QList<TlsPskListener::Subnet> local = TlsPskListener::localSubnets();
    int checked = 0;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv6Protocol || address.isLoopback()) continue;
        Q_IPV6ADDR neighbour = address.toIPv6Address();
        neighbour.c[15] ^= 1;
        EXPECT_NE(TlsPskListener::peerKey(address, local), TlsPskListener::peerKey(QHostAddress(neighbour), local)) << address.toString().toStdString();
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "this computer has no IPv6 address besides loopback";
}

// Each pass of the event loop takes a few newcomers, however many wait: the rest stay in the
// system's backlog, and all are taken in the passes after.
TEST(TlsPskListener, takesAFewNewcomersPerPassOfTheEventLoop) {
    constexpr int kWaiting = 3 * TlsPskListener::kAcceptsPerPass;
    Accepted accepted;
    auto listener = listenerFor(accepted);
    std::vector<int> sockets;
    for (int i = 0; i < kWaiting; ++i) sockets.push_back(RawTcp::connectTo(listener->port()));
    for (int pass = 0; pass < 1000 && accepted.connections.empty(); ++pass) QCoreApplication::processEvents();
    EXPECT_GE(accepted.connections.size(), 1u);
    EXPECT_LE(accepted.connections.size(), std::size_t(TlsPskListener::kAcceptsPerPass));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == std::size_t(kWaiting); }));
    for (int fd : sockets) ::close(fd);
}

// Connections that arrive while the event loop is busy complete their TCP handshake in the
// system's backlog, far more than a common backlog holds, and are all taken later.
TEST(TlsPskListener, theBacklogHoldsAFloodThatArrivesWhileTheLoopIsBusy) {
    constexpr int kFlood = 600;
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (limit.open(QIODevice::ReadOnly) && limit.readAll().trimmed().toInt() < kFlood)
        GTEST_SKIP() << "the system caps a listen backlog below " << kFlood;
    Accepted accepted;
    auto listener = listenerFor(accepted, kFlood);  // a place for each: only the backlog is in question
    std::vector<int> sockets;
    for (int i = 0; i < kFlood; ++i) sockets.push_back(RawTcp::connectTo(listener->port(), false));
    // The loop does not run here: only the system answers.
    std::vector<pollfd> polled;
    for (int fd : sockets) polled.push_back(pollfd{fd, POLLOUT, 0});
    const QDeadlineTimer deadline(800);
    int connected = 0;
    while (!deadline.hasExpired()) {
        ::poll(polled.data(), polled.size(), 20);
        connected = int(std::count_if(polled.begin(), polled.end(), [](const pollfd& p) { return (p.revents & POLLOUT) && !(p.revents & POLLERR); }));
        if (connected == kFlood) break;
    }
    EXPECT_EQ(connected, kFlood);
    // Taking them all is slow on a loaded machine (each is a TLS connection made): the wait
    // gives up only once the listener stops taking any.
    std::size_t taken = 0;
    while (TestSupport::waitUntil([&] { return accepted.connections.size() > taken; }, 10000)) {
        taken = accepted.connections.size();
        if (taken >= std::size_t(kFlood)) break;
    }
    EXPECT_EQ(accepted.connections.size(), std::size_t(kFlood));
    for (int fd : sockets) ::close(fd);
}

// A burst of newcomers to a full listener drops one handshake per pass of the event loop, so
// the loop runs (and frees what was dropped) between drops; each newcomer still gets its turn.
TEST(TlsPskListener, dropsOneHandshakePerPassOfTheEventLoop) {
    Accepted accepted;
    auto listener = listenerFor(accepted, 1);
    std::vector<int> sockets{RawTcp::connectTo(listener->port())};
    ASSERT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 1; }));
    for (int i = 0; i < 5; ++i) sockets.push_back(RawTcp::connectTo(listener->port()));
    const auto droppedCount = [&] { return std::count_if(sockets.begin(), sockets.end(), [](int fd) { return RawTcp::peerClosed(fd); }); };

    for (int pass = 0; pass < 1000 && droppedCount() == 0; ++pass) QCoreApplication::processEvents();
    EXPECT_EQ(droppedCount(), 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return accepted.connections.size() == 6; }));
    EXPECT_EQ(droppedCount(), 5);
    for (int fd : sockets) ::close(fd);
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
