// The Avahi advertiser against a real avahi-daemon. The daemon runs in network and mount
// namespaces of its own (a pair of virtual interfaces with link-local addresses, its own
// /run/avahi-daemon), talking to this test over a private bus, so nothing reaches the
// machine's network or its system bus. Where the machine allows no namespaces or lacks the
// daemon, the test is skipped and says why.

#include "PrivateBus.h"

#include "Platform/ServiceAdvertiser.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs avahi-daemon as a child process on a private bus. The constructor is private, so start() is
// the way to get one, and it hands out an object only after run() has seen the daemon's name on
// the bus. The bus is held by reference and must outlive this object.
class AvahiDaemon {
public:
    // None, with `why` set, when the daemon cannot run here.
    static std::unique_ptr<AvahiDaemon> start(const PrivateBus& bus, QString* why) {
        // Given a list of folders, findExecutable searches those alone and not PATH.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        // avahi-browse is not used by this class, but browse() below needs it, so its absence also
        // skips the test.
        if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("avahi-browse")).isEmpty()) {
            *why = QStringLiteral("avahi-daemon or avahi-browse is not installed (tools/deps/test-tools.txt)");
            return nullptr;
        }
        // unshare is called below without a user namespace, and new network and mount namespaces
        // then need privileges.
        if (::geteuid() != 0) {
            *why = QStringLiteral("a private network namespace for avahi-daemon needs root");
            return nullptr;
        }
        // make_unique could not reach the private constructor.
        std::unique_ptr<AvahiDaemon> made(new AvahiDaemon(bus));
        const QString config = bus.folder() + QStringLiteral("/avahi-daemon.conf");
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        // cz0 is the interface the script below creates, so the daemon speaks on that one alone.
        // D-Bus must be on, as both run() and the client library find the daemon there.
        file.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=cz0\nenable-dbus=yes\n"
                   "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        // Closing writes out the buffered text before the daemon reads the file.
        file.close();
        // With set -e the first failing step ends the shell, which run() notices as an ended
        // process. The tmpfs covers /run/avahi-daemon inside the mount namespace, keeping this
        // daemon's runtime files apart from the machine's. exec puts the daemon in the shell's
        // place, so terminate() signals the daemon itself.
        made->m_script = QStringLiteral(
                             "set -e; ip link set lo up; ip link add cz0 type veth peer name cz1; ip link set cz0 up; ip link set cz1 up; "
                             "ip addr add 169.254.77.1/16 dev cz0; mkdir -p /run/avahi-daemon; mount -t tmpfs none /run/avahi-daemon; "
                             "exec %1 -f %2 --no-drop-root --no-chroot --no-rlimits")
                             .arg(daemon, config);
        if (!made->run(why)) return nullptr;
        return made;
    }

    ~AvahiDaemon() { stop(); }

    void stop() {
        // Makes a second call harmless: restart(), a failed run() and the destructor may each come
        // here after the process has ended.
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        // Five seconds for an orderly exit, then a kill and up to three more for the process to be
        // collected.
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Started again in fresh namespaces, as after a restart of the service.
    bool restart(QString* why) {
        // The old process must be gone before the same QProcess can start again. The script and
        // the configuration file are reused, and cz0 can be added anew because the namespaces are
        // new.
        stop();
        return run(why);
    }

private:
    explicit AvahiDaemon(const PrivateBus& bus) : m_bus(bus) {}

    bool run(QString* why) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address());
        m_process.setProcessEnvironment(environment);
        // Error output joins standard output, so readAll() in the failure message below also holds
        // what the shell and the tools complained of.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"), m_script});
        // Running once it owns its name on the bus.
        QDBusConnection watcher = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("avahi-watch"));
        const bool up = TestSupport::waitUntil(
            [&] {
                // An ended process stops the wait at once instead of using up the whole time, so a
                // true result does not yet mean success; the state is looked at again below.
                return m_process.state() == QProcess::NotRunning ||
                       watcher.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Avahi")).value();
            },
            10000);
        // connectToBus returns the existing connection for a known name, so it is dropped here to
        // let the next run open a fresh one.
        QDBusConnection::disconnectFromBus(QStringLiteral("avahi-watch"));
        if (up && m_process.state() != QProcess::NotRunning) return true;
        *why = QStringLiteral("avahi-daemon could not run in a private network namespace: ") + QString::fromLocal8Bit(m_process.readAll());
        // Needed after a timeout, when the process still runs without its name; it does nothing if
        // the process has already ended.
        stop();
        return false;
    }

    const PrivateBus& m_bus;
    QString m_script;
    QProcess m_process;
};

// A name as avahi-browse prints it: blanks and other specials as \ and three decimal digits.
QString unescape(const QByteArray& escaped) {
    // Bytes are gathered first and decoded together, because one UTF-8 character may come as
    // several escapes: \195\169 is a single é.
    QByteArray name;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QByteArray digits = escaped.mid(i + 1, 3);
        // Near the end of the input mid() returns fewer than three bytes, so the size is checked
        // before the digits.
        const bool decimal = digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (escaped[i] == '\\' && decimal) {
            // Decimal, not octal: in Studio\032PC the digits 032 give 32, a blank.
            name.append(char(digits.toInt()));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
        } else if (escaped[i] == '\\' && i + 1 < escaped.size()) {
            name.append(escaped[++i]);  // an escaped dot or backslash
        } else {
            name.append(escaped[i]);
        }
    }
    return QString::fromUtf8(name);
}

struct Resolved {
    QString name;
    quint16 port = 0;
    QStringList txt;
};

// What avahi-browse finds of a service type, resolved; each service once.
std::vector<Resolved> browse(const PrivateBus& bus, const QString& type) {
    QProcess browser;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    browser.setProcessEnvironment(environment);
    browser.start(QStringLiteral("avahi-browse"), {QStringLiteral("--resolve"), QStringLiteral("--terminate"), QStringLiteral("--parsable"),
                                                   QStringLiteral("--no-db-lookup"), type});
    // The result is ignored: after a timeout the lines printed so far are still parsed.
    TestSupport::waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 10000);
    std::vector<Resolved> found;
    for (const QByteArray& line : browser.readAllStandardOutput().split('\n')) {
        // =;interface;protocol;name;type;domain;host;address;port;"txt" "txt"
        const QList<QByteArray> fields = line.split(';');
        // Lines starting with = carry resolved data; the others announce a service without port or
        // texts. The tenth field must exist, as the texts start there.
        if (fields.size() < 10 || fields[0] != "=") continue;
        Resolved service;
        service.name = unescape(fields[3]);
        service.port = quint16(fields[8].toUInt());
        // A text may itself contain a semicolon, so everything from the tenth field on is joined
        // again. Entries are then split at blanks, which suits values without blanks such as those
        // used here.
        for (QByteArray entry : fields.mid(9).join(';').split(' ')) service.txt.append(QString::fromUtf8(entry.replace('"', "")));
        // Sorted so that comparisons do not depend on the order in which the entries were printed.
        service.txt.sort();
        // One service can be listed once per interface and protocol. The name is enough to tell
        // services apart, since a single type is browsed.
        const bool seen = std::any_of(found.begin(), found.end(), [&](const Resolved& other) { return other.name == service.name; });
        if (!seen) found.push_back(service);
    }
    // Gives the test fixed positions: "Studio PC" sorts before the longer "Studio PC #2".
    std::sort(found.begin(), found.end(), [](const Resolved& a, const Resolved& b) { return a.name < b.name; });
    return found;
}

bool published(const ServiceAdvertiser::Advertisement& advertisement) { return !advertisement.publishedName().isEmpty(); }

}  // namespace

// Advertises two services under one name, then compares what the advertiser reports with what
// avahi-browse, a separate program, sees on the network. The bus is declared before the daemon and
// so outlives it, and the error list before the advertisements whose callbacks write to it.
TEST(AvahiServiceAdvertiser, publishesBothServicesOfOneNameAndKeepsThemThroughADaemonRestart) {
    QString why;
    const std::unique_ptr<PrivateBus> bus = PrivateBus::start(QStringLiteral("avahi-bus"), &why);
    if (!bus) GTEST_SKIP() << why.toStdString();
    std::unique_ptr<AvahiDaemon> daemon = AvahiDaemon::start(*bus, &why);
    if (!daemon) GTEST_SKIP() << why.toStdString();
    // The Avahi client library finds the daemon on the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toUtf8());

    const QString type = QStringLiteral("_cadenzo._tcp");
    std::shared_ptr<ServiceAdvertiser> advertiser = makeSystemServiceAdvertiser();
    QStringList errors;
    const auto collect = [&](const QString& error) { errors.append(error); };
    auto main = advertiser->advertise({QStringLiteral("Studio PC"), type, 4242, {{QStringLiteral("id"), QStringLiteral("MAC-1")}}, false}, collect);
    // Same name and type as the first, so the two collide and this later one has to take another
    // name.
    auto pairing = advertiser->advertise(
        {QStringLiteral("Studio PC"), type, 4243, {{QStringLiteral("id"), QStringLiteral("MAC-1")}, {QStringLiteral("pairing"), QStringLiteral("1")}}, true},
        collect);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return published(*main) && published(*pairing); }, 10000)) << errors.join(u'\n').toStdString();
    EXPECT_EQ(main->publishedName(), QStringLiteral("Studio PC"));
    EXPECT_EQ(pairing->publishedName(), QStringLiteral("Studio PC #2"));  // Avahi's alternative name

    std::vector<Resolved> found = browse(*bus, type);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, QStringLiteral("Studio PC"));
    EXPECT_EQ(found[0].port, 4242);
    EXPECT_EQ(found[0].txt, QStringList{QStringLiteral("id=MAC-1")});
    EXPECT_EQ(found[1].name, QStringLiteral("Studio PC #2"));
    EXPECT_EQ(found[1].port, 4243);
    EXPECT_EQ(found[1].txt, (QStringList{QStringLiteral("id=MAC-1"), QStringLiteral("pairing=1")}));

    // Withdrawn with its advertisement.
    pairing.reset();
    // Withdrawal takes a moment to show, so each try starts a new browse until one service is
    // left.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return browse(*bus, type).size() == 1; }, 5000));

    // The daemon goes away and comes back: the service is published again.
    ASSERT_TRUE(daemon->restart(&why)) << why.toStdString();
    // Nothing is advertised again here: the same advertisement object must get its service back by
    // itself.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return published(*main); }, 10000)) << errors.join(u'\n').toStdString();
    found = browse(*bus, type);
    // The pairing service was released before the restart and must not return with the daemon.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, QStringLiteral("Studio PC"));
}
