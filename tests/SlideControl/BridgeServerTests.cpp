// The bridge server on a real socket in a temporary folder, with plain socket clients standing
// in for relays.

#include "SlideControl/AcceptBackoff.h"
#include "SlideControl/BridgeServer.h"
#include "Platform/AppPaths.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs a BridgeServer against real socket clients and watches both of its sides. Bytes go in
// through Client, and the server's callbacks put the resulting lines and disconnects into
// Received, whose waits let the test thread catch up before it compares anything. Tests often read
// the greeting first, because it shows that the server has accepted the connection and given it a
// place. The fixture gives each test its own socket path. Two further tests need no running
// server: one compares the socket path with the application's folder rule, the other checks the
// pauses between failed accepts.
constexpr int kEventTimeoutMs = 5000;
// The closing line feed is part of the greeting, so its size is the number of bytes a client has
// to read before the connection counts as greeted.
const QByteArray kAck = QByteArrayLiteral("{\"type\":\"ack\",\"app\":\"Cadenzo\"}\n");

// What the server hands over, collected from its threads.
class Received {
public:
    void line(const QByteArray& line) {
        std::lock_guard guard(m_lock);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    void disconnect() {
        std::lock_guard guard(m_lock);
        ++m_disconnects;
        m_changed.notify_all();
    }
    // The count is a total since the last clear, not a number of new lines, so a total already
    // reached returns at once. False means the time ran out first.
    bool waitForLines(std::size_t count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kEventTimeoutMs), [&] { return m_lines.size() >= count; });
    }
    bool waitForDisconnects(int count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kEventTimeoutMs), [&] { return m_disconnects >= count; });
    }
    // Hands out a copy made under the lock, so a test can sort or compare it while the server's
    // threads go on adding lines.
    std::vector<QByteArray> lines() {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    int disconnects() {
        std::lock_guard guard(m_lock);
        return m_disconnects;
    }
    // Call this only when no earlier connection can still report, or a late line or disconnect
    // would count towards the next case. The table test waits for each disconnect before it comes
    // round to clearing again.
    void clear() {
        std::lock_guard guard(m_lock);
        m_lines.clear();
        m_disconnects = 0;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QByteArray> m_lines;
    int m_disconnects = 0;
};

// A relay's end of one connection.
class Client {
public:
    explicit Client(const QString& path) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // The extra byte copies the closing null that QByteArray keeps after its data.
        std::memcpy(address.sun_path, native.constData(), native.size() + 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Client() { close(); }
    // A copy would hold the same descriptor, and both destructors would close it.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return m_fd >= 0; }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        // Resetting to -1 makes a second close harmless. Without it, the destructor could close a
        // number that has since been given to another socket.
        m_fd = -1;
    }

    bool send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns
            // writing to a connection the server has closed into a failed call; otherwise SIGPIPE
            // would end the whole test program.
            const ssize_t wrote = ::send(m_fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            done += wrote;
        }
        return true;
    }

    // Everything the server writes until it closes the connection or goes quiet for
    // `quietMs` after the first `expected` bytes.
    QByteArray receive(qsizetype expected, int quietMs = 0) {
        QByteArray bytes;
        for (;;) {
            pollfd entry {m_fd, POLLIN, 0};
            // The long timeout applies until the expected bytes are in, then the quiet time takes
            // over. With 31 expected and 5 quiet, the client waits up to 5000 ms for the greeting
            // and a further 5 ms for anything after it. With 0 expected, only the quiet time
            // counts.
            if (::poll(&entry, 1, bytes.size() < expected ? kEventTimeoutMs : quietMs) <= 0) return bytes;
            char buffer[256];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // A timeout also returns what has come so far, possibly nothing, so only ended() tells
            // a closed connection from a silent one. A read error counts as the end too.
            if (got <= 0) {
                m_ended = true;
                return bytes;
            }
            bytes.append(buffer, got);
        }
    }
    bool ended() const { return m_ended; }

private:
    int m_fd = -1;
    bool m_ended = false;
};

class BridgeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        // The running number keeps tests apart, so none meets a socket left by another. The last
        // folder, Cadenzo, isn't made here; the server has to make it when it starts.
        m_folder = TestSupport::freshFolder(QStringLiteral("bridge%1").arg(++count)) + QStringLiteral("/Cadenzo");
        m_path = m_folder + QStringLiteral("/bridge.sock");
    }

    std::unique_ptr<BridgeServer> startServer(const QString& path) {
        // The callbacks refer to the fixture, so the server must be gone before m_received is.
        // Tests hold it in a local variable, which is destroyed before the fixture.
        auto server = std::make_unique<BridgeServer>([this](const QByteArray& line) { m_received.line(line); },
                                                     [this] { m_received.disconnect(); }, path);
        EXPECT_TRUE(server->start());
        return server;
    }
    std::unique_ptr<BridgeServer> startServer() { return startServer(m_path); }

    QString m_folder;
    QString m_path;
    Received m_received;
};

}  // namespace

TEST_F(BridgeServerTest, greetsEachRelayWithTheAcknowledgementOnly) {
    auto server = startServer();
    Client client(m_path);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.receive(kAck.size(), 5), kAck);
    EXPECT_EQ(kAck.size(), 31);
    ASSERT_TRUE(client.send("{\"type\":\"hello\"}\n"));
    ASSERT_TRUE(m_received.waitForLines(1));
    // Nothing is expected, so this listens for just 5 ms and shows that the hello gets no answer.
    EXPECT_EQ(client.receive(0, 5), QByteArray());
    client.close();
    EXPECT_TRUE(m_received.waitForDisconnects(1));
}

TEST_F(BridgeServerTest, splitsTheStreamIntoLines) {
    struct Case {
        const char* name;
        std::vector<QByteArray> writes;  // each waits for the lines completed so far
        std::vector<QByteArray> lines;
    };
    const Case cases[] = {
        {"two lines in one read", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}},
        {"one line over two reads", {"x\n{\"type\":", "\"hello\"}\n"}, {"x", "{\"type\":\"hello\"}"}},
        {"two line feeds in a row", {"a\n\nb\n"}, {"a", "", "b"}},
        {"carriage return kept", {"{\"a\":1}\r\n"}, {"{\"a\":1}\r"}},
        {"not JSON is delivered too", {"plain\n"}, {"plain"}},
        {"last line without line feed is dropped", {"kept\nlost"}, {"kept"}},
    };
    auto server = startServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_received.clear();
        Client client(m_path);
        ASSERT_EQ(client.receive(kAck.size()), kAck);
        std::size_t completed = 0;
        for (const auto& bytes : c.writes) {
            ASSERT_TRUE(client.send(bytes));
            completed += bytes.count('\n');
            // Waiting here forces separate reads. In the second case, the arrival of "x" shows
            // that the server has read the first write with its unfinished half line, so the rest
            // can only come in a later read.
            ASSERT_TRUE(m_received.waitForLines(completed));
        }
        client.close();
        // The disconnect is the point after which no more lines come from this connection, so a
        // wrongly delivered "lost" would already be in the list.
        ASSERT_TRUE(m_received.waitForDisconnects(1));
        std::vector<QByteArray> expected(c.lines.begin(), c.lines.end());
        EXPECT_EQ(m_received.lines(), expected);
        EXPECT_EQ(m_received.disconnects(), 1);
    }
}

TEST_F(BridgeServerTest, endsAConnectionWhoseLineOutgrowsThePendingLimit) {
    auto server = startServer();
    Client full(m_path);
    ASSERT_EQ(full.receive(kAck.size()), kAck);
    // Exactly the limit is still allowed: the line feed sent next completes the line, and the
    // connection stays open. One byte more with no line feed, as sent further down, ends it.
    ASSERT_TRUE(full.send(QByteArray(BridgeServer::kPendingLimitBytes, 'x')));
    ASSERT_TRUE(full.send("\n"));
    ASSERT_TRUE(m_received.waitForLines(1));
    EXPECT_EQ(m_received.lines().front().size(), BridgeServer::kPendingLimitBytes);
    EXPECT_EQ(m_received.disconnects(), 0);

    Client over(m_path);
    ASSERT_EQ(over.receive(kAck.size()), kAck);
    ASSERT_TRUE(over.send(QByteArray(BridgeServer::kPendingLimitBytes + 1, 'x')));
    EXPECT_TRUE(m_received.waitForDisconnects(1));
    // Asking for one byte that never comes makes the client wait with the long timeout until the
    // server closes the connection. The result doesn't matter, only that the end was seen.
    over.receive(1);
    EXPECT_TRUE(over.ended());
    EXPECT_EQ(m_received.lines().size(), 1u);
}

TEST_F(BridgeServerTest, servesManyRelaysAtOnceUpToTheCap) {
    auto server = startServer();
    // Client can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < BridgeServer::kMaxClients; ++i) {
        clients.push_back(std::make_unique<Client>(m_path));
        ASSERT_EQ(clients.back()->receive(kAck.size()), kAck) << i;
    }
    for (int i = 0; i < BridgeServer::kMaxClients; ++i)
        ASSERT_TRUE(clients[i]->send(QByteArray("{\"n\":") + QByteArray::number(i) + "}\n"));
    ASSERT_TRUE(m_received.waitForLines(BridgeServer::kMaxClients));
    auto lines = m_received.lines();
    // Lines from different connections may arrive in any order. Both lists are sorted as text,
    // where 10 comes before 2, so they still match.
    std::sort(lines.begin(), lines.end());
    std::vector<QByteArray> expected;
    for (int i = 0; i < BridgeServer::kMaxClients; ++i) expected.push_back(QByteArray("{\"n\":") + QByteArray::number(i) + "}");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);

    // One more is closed without a greeting, and is no connection that could end.
    Client refused(m_path);
    EXPECT_EQ(refused.receive(1), QByteArray());
    EXPECT_TRUE(refused.ended());

    // The end of one relay leaves the others connected and frees a place.
    clients.front()->close();
    ASSERT_TRUE(m_received.waitForDisconnects(1));
    ASSERT_TRUE(clients.back()->send("{\"still\":true}\n"));
    ASSERT_TRUE(m_received.waitForLines(BridgeServer::kMaxClients + 1));
    EXPECT_EQ(m_received.lines().back(), QByteArray("{\"still\":true}"));
    Client next(m_path);
    EXPECT_EQ(next.receive(kAck.size()), kAck);
    EXPECT_EQ(m_received.disconnects(), 1);

    clients.clear();
    server.reset();
    // This is checked without waiting, so destroying the server must itself have reported the end
    // of every connection it still had. The total is the relays that filled the cap plus the one
    // that took the freed place; the refused one adds nothing.
    EXPECT_EQ(m_received.disconnects(), BridgeServer::kMaxClients + 1);
}

// Relays that reconnect in a burst — each connects, sends and closes — are all served, also
// while the application is slow to take their lines: a closed connection gives up its place
// at once, not when its reader gets round to seeing the end.
TEST_F(BridgeServerTest, aBurstOfRelaysThatCloseAtOnceIsServedWhole) {
    // These are declared before the server because its line callback uses them by reference, so
    // they have to be destroyed after it.
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    auto server = std::make_unique<BridgeServer>(
        [&](const QByteArray& line) {
            std::unique_lock guard(lock);
            // The time limit lets the callback go on even if the test fails before opening the
            // gate, so destroying the server can't hang on it.
            released.wait_for(guard, std::chrono::milliseconds(kEventTimeoutMs), [&] { return open; });
            m_received.line(line);
        },
        [this] { m_received.disconnect(); }, m_path);
    ASSERT_TRUE(server->start());

    // While the callbacks are held back, as many readers as the cap allows can still be busy. The
    // last 8 relays are greeted only if closed connections give up their places before their
    // readers finish.
    const int burst = BridgeServer::kMaxClients + 8;
    for (int i = 0; i < burst; ++i) {
        Client relay(m_path);
        ASSERT_EQ(relay.receive(kAck.size()), kAck) << "relay " << i << " was turned away";
        ASSERT_TRUE(relay.send(QByteArray("{\"n\":") + QByteArray::number(i) + "}\n"));
    }
    {
        std::lock_guard guard(lock);
        // Set under the lock, so a callback can't check the old value and then miss the wake-up
        // before it starts to sleep.
        open = true;
    }
    released.notify_all();
    EXPECT_TRUE(m_received.waitForLines(burst));
    EXPECT_TRUE(m_received.waitForDisconnects(burst));
}

// The socket must never be open to others, whatever the process's umask, and a socket left by
// an earlier run is replaced.
// Out of descriptors, accept fails again and again while the relay waits in the backlog; the
// server pauses between attempts and serves the relay once descriptors are free again.
TEST_F(BridgeServerTest, keepsAcceptingAfterFailedAccepts) {
    auto server = startServer();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(m_path);
    std::memcpy(address.sun_path, native.constData(), native.size() + 1);
    // An accept that is already waiting holds a descriptor taken before the limit is lowered;
    // the first relay may get that one, the second cannot be served.
    const int first = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Both sockets have to exist before the limit drops, as none could be made afterwards.
    // Connecting them later needs no new descriptor on this side.
    const int second = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit exhausted = saved;
    // The limit is the first number not allowed. With sockets 7 and 8 it becomes 9, so both stay
    // within it and nothing higher can be opened. It holds for the whole process, which includes
    // the server's threads.
    exhausted.rlim_cur = static_cast<rlim_t>(std::max(first, second) + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    std::vector<int> holes;  // free descriptors below the limit are taken too
    for (int hole; (hole = ::dup(first)) >= 0;) holes.push_back(hole);
    // Connecting succeeds without an accept, because the system queues the connection in the
    // listening socket's backlog.
    const bool connected = ::connect(first, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::connect(second, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    pollfd entry {second, POLLIN, 0};
    const int greetedWhileExhausted = ::poll(&entry, 1, 20);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int hole : holes) ::close(hole);

    // The checks come only after the limit is restored and the spare descriptors are closed. A
    // failed ASSERT leaves the test at once and would otherwise pass the lowered limit on to the
    // tests that follow.
    ASSERT_TRUE(connected);
    EXPECT_EQ(greetedWhileExhausted, 0);
    for (const int fd : {first, second}) {
        char ack[64] = {};
        entry = {fd, POLLIN, 0};
        ASSERT_EQ(::poll(&entry, 1, kEventTimeoutMs), 1);
        EXPECT_EQ(QByteArray(ack, int(::read(fd, ack, sizeof ack))), kAck);
        ::close(fd);
    }
}

TEST_F(BridgeServerTest, makesAnOwnerOnlySocketAndReplacesAnOldOne) {
    // With a umask of 0 the system takes no permissions away, so 0600 and 0700 can only come from
    // the server itself.
    const mode_t previous = ::umask(0);
    auto server = startServer();
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(m_path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(m_folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    server.reset();
    ASSERT_TRUE(QFileInfo::exists(m_path));  // left behind, as after a crash
    ::chmod(QFile::encodeName(m_folder).constData(), 0755);  // loosened meanwhile: tightened again
    ::umask(0);
    auto again = startServer();
    ::umask(previous);
    ASSERT_EQ(::lstat(QFile::encodeName(m_path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(m_folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Connecting proves that the file belongs to the new server; a socket file left by the old one
    // would refuse the connection.
    Client client(m_path);
    EXPECT_EQ(client.receive(kAck.size()), kAck);
}

TEST_F(BridgeServerTest, givesUpOnAPathItCannotUse) {
    // A path too long for a socket address is refused whole, not bound cut short.
    QString longFolder = m_folder;
    while (QFile::encodeName(longFolder).size() < int(sizeof(sockaddr_un::sun_path)))
        longFolder += QStringLiteral("/deeper");
    const QString longPath = longFolder + QStringLiteral("/bridge.sock");
    // This is the name that would appear if the path were cut to fit the address with its closing
    // null. The check at the end makes sure no such file was made.
    const QByteArray cut = QFile::encodeName(longPath).left(sizeof(sockaddr_un::sun_path) - 1);

    const QString fileAsFolder = m_folder + QStringLiteral("/file");
    QDir().mkpath(m_folder);
    QFile file(fileAsFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString folderAtPath = m_folder + QStringLiteral("/taken.sock");
    // A folder at the socket's own path can't be unlinked like an old socket, so the server must
    // report it and leave it in place.
    QDir().mkpath(folderAtPath + QStringLiteral("/inside"));
    // A folder of 94 bytes: "bridge.sock" would fit in it, but the one-copy guard's longer
    // socket name would not, and every socket of ours listens or none does.
    const QString deepFolder = m_folder + u'/' + QString(94 - m_folder.size() - 1, u'd');
    // The fill above counts characters, while the limit counts encoded bytes. This stops the test
    // if the temporary folder's name makes the two differ. With 94 bytes, the slash and the 11 of
    // "bridge.sock" come to 106, within the limit of 107.
    ASSERT_EQ(QFile::encodeName(deepFolder).size(), 94);

    struct Case {
        QString path;
        const char* error;
    };
    const Case cases[] = {
        {longPath, "longer than a local socket's 107 bytes"},
        {fileAsFolder + QStringLiteral("/bridge.sock"), "cannot be made"},
        {folderAtPath, "is taken and cannot be cleared: Is a directory"},
        {deepFolder + QStringLiteral("/bridge.sock"), "longer than a local socket's 107 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        BridgeServer server([](const QByteArray&) {}, [] {}, c.path);
        EXPECT_FALSE(server.start());
        EXPECT_FALSE(server.isListening());
        EXPECT_TRUE(server.startError().contains(QLatin1String(c.error))) << server.startError().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(cut)));
    EXPECT_FALSE(QFileInfo::exists(deepFolder + QStringLiteral("/bridge.sock")));
}

// The relay cannot use Qt; both ends must still name the same file.
TEST(BridgeSocketPath, followsTheApplicationsRuntimeFolderRule) {
    const QString home = TestSupport::freshFolder(QStringLiteral("sockethome"));
    // Only "run" is made, so the row with "gone" really names a missing folder.
    QDir().mkpath(home + QStringLiteral("/run"));
    struct Case {
        const char* name;
        QByteArray runtime;
        QByteArray data;
        QByteArray homeValue;
    };
    const QByteArray h = QFile::encodeName(home);
    const Case cases[] = {
        {"runtime folder", h + "/run", h + "/data", h},
        {"runtime folder with slashes", h + "//run/", h + "/data", h},
        {"runtime folder missing", h + "/gone", h + "/data", h},
        {"runtime folder relative", "run", h + "/data", h},
        {"no runtime folder", "", h + "/data/./x/..", h},
        {"relative data folder", "", "data", h + "/"},
        {"no folders at all", "", "", h},
    };
    // The environment belongs to the whole process, so the values are put back for the tests that
    // follow.
    const QByteArray saved[] = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("XDG_DATA_HOME"), qgetenv("HOME")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("XDG_RUNTIME_DIR", c.runtime);
        qputenv("XDG_DATA_HOME", c.data);
        qputenv("HOME", c.homeValue);
        // Both sides are worked out under the same environment and compared with each other, not
        // with a fixed path, so a change to the folder rule on one side alone shows up here.
        EXPECT_EQ(BridgeServer::socketPath(), AppPaths::runtimeFolder() + QStringLiteral("/bridge.sock"));
    }
    qputenv("XDG_RUNTIME_DIR", saved[0]);
    qputenv("XDG_DATA_HOME", saved[1]);
    qputenv("HOME", saved[2]);
}

TEST(AcceptBackoff, doublesUpToTheCeilingAndStartsAfreshAfterASuccess) {
    using std::chrono::milliseconds;
    AcceptBackoff backoff;
    // Each pause doubles the last until 640, whose double of 1280 is held at 1000. The second 1000
    // shows that it stays there.
    const milliseconds expected[] = {milliseconds(10), milliseconds(20), milliseconds(40), milliseconds(80),
                                     milliseconds(160), milliseconds(320), milliseconds(640), milliseconds(1000),
                                     milliseconds(1000)};
    for (const auto delay : expected) EXPECT_EQ(backoff.failed(), delay);
    backoff.succeeded();
    EXPECT_EQ(backoff.failed(), milliseconds(10));
}
