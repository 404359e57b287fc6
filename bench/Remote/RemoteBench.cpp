// The phone remote on loopback: a phone over TLS 1.2 with its pre-shared key, bound to the
// remote server with its real listener, sends commands that each change the snapshot, so every
// command is answered with its acknowledgement and a state push.
//
//   commandRoundTrip   one command at a time: the latency from sending the command to the
//                      state push arriving (median and p99 in microseconds), and the rate.
//   commandsPipelined  commands sent 64 at a time: the rate one channel carries.
//   phoneConnectsPastStalledHandshakes/<devices>/<sockets>/<listener>
//                      Devices hold handshakes open and stop, each connection reopened as
//                      soon as the server drops it, `sockets` connections per source address:
//                        devices 0  127.0.0.2-4, ClientHello then silent
//                                1  127.0.1.1-39 and ::1 (40 addresses), ClientHello then silent
//                                2  the phone's own address, ClientHello then silent
//                                3  the phone's own address, never a byte
//                      Meanwhile a phone connects 20 times to the main listener (listener 0,
//                      with its paired key) or the pairing listener (1, with the code shown),
//                      over a path with 25 ms each way, as over a wireless network:
//                      how many became ready, the time from its start to a completed
//                      handshake (median and worst, ms; a phone gives up after 6 s), and the
//                      server's resident memory before the devices started and at its peak.
//   memoryUnderStalledHandshakes/<devices>/<seconds>
//                      The same devices with 64 connections per address for `seconds`: the
//                      server's resident memory before, at its peak and 8 s after they
//                      stopped, in MB (then once more after the allocator has given its free
//                      memory back), and the longest the event loop went without running a
//                      10 ms timer.
//   memoryWhileSocketsChurn/60
//                      64 silent peers reconnect for 60 s (each dropped by the server or
//                      closing itself after 200 ms): memory and loop figures as above.
#include "SlideControl/NetworkRemoteListener.h"
#include "SlideControl/RemoteServer.h"

#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/TlsPskConnection.h"
#include "Platform/ServiceAdvertiser.h"

#include "LatencyRelay.h"
#include "StalledPeers.h"
#include "TlsClientHello.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

namespace {

const QString kPhoneID = QStringLiteral("BENCH001-PHONE");
const QByteArray kKey(32, '\x5a');

// The phone's key, held in memory.
class BenchSecrets final : public SecretStore {
public:
    bool store(const QString&, const QString&, const QString&, const QByteArray&, QString*) override { return true; }
    std::optional<QByteArray> lookup(const QString&, const QString& account) override {
        return account == kPhoneID ? std::optional(kKey) : std::nullopt;
    }
    std::vector<Item> items(const QString&) override { return {Item{kPhoneID, QStringLiteral("Bench phone")}}; }
    void remove(const QString&, const QString&) override {}
};

// Keeps the advertised port; publishes nothing.
class PortOnly final : public ServiceAdvertiser {
public:
    quint16 port = 0;
    quint16 pairingPort = 0;
    std::unique_ptr<Advertisement> advertise(const Service& service, ErrorHandler) override {
        (service.secondary ? pairingPort : port) = service.port;
        struct None final : Advertisement {
            QString publishedName() const override { return {}; }
        };
        return std::make_unique<None>();
    }
};

// Every command moves the snapshot on by one slide.
class CountingRouter final : public RemoteRouting {
public:
    void handle(const RemoteCommand&) override { state.slide = state.slide.value_or(0) + 1; }
    RemoteState remoteState() const override { return state; }
    std::optional<std::pair<QString, QString>> scriptPayload() override { return std::nullopt; }
    RemoteState state;
};

struct Link {
    std::shared_ptr<PortOnly> advertiser = std::make_shared<PortOnly>();
    CountingRouter router;
    std::unique_ptr<RemoteServer> server;
    std::shared_ptr<RemoteChannel> phone;
    bool ready = false;
    std::size_t acks = 0;
    std::size_t states = 0;

    Link() {
        RemoteServer::Services services;
        services.secrets = std::make_shared<BenchSecrets>();
        services.makeListener = makeNetworkRemoteListenerFactory(advertiser, [](const QString&) {});
        services.wake = std::make_shared<WakeNotifier>();
        services.computerName = [] { return QStringLiteral("Bench"); };
        server = std::make_unique<RemoteServer>(router, services);
        server->start();

        phone = RemoteChannel::create(TlsPskConnection::connectTo(
            QStringLiteral("127.0.0.1"), advertiser->port,
            std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{kPhoneID, SymmetricKey(kKey)}}))));
        phone->onReady = [this] { ready = true; };
        phone->onMessage = [this](const RemoteMessage& message) {
            if (message.kind() == RemoteMessage::Kind::ack) ++acks;
            if (message.kind() == RemoteMessage::Kind::state) ++states;
        };
        phone->start();
        runUntil([this] { return ready; });
        phone->send(RemoteMessage::Hello{kPhoneID, QStringLiteral("Bench phone"), 1});
        runUntil([this] { return states >= 1; });
    }
    ~Link() { phone->cancel(); }

    static bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 5);
        }
        return true;
    }
};

// Made in main(), after the application object and gone before it.
Link* theLink = nullptr;
Link& link() { return *theLink; }

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

void commandRoundTrip(benchmark::State& state) {
    Link& remote = link();
    std::vector<double> latencies;
    std::uint32_t id = 0;
    for (auto _ : state) {
        const std::size_t states = remote.states;
        const auto sent = std::chrono::steady_clock::now();
        remote.phone->send(RemoteMessage::Command{RemoteCommand::NextSlide{}, ++id});
        if (!Link::runUntil([&] { return remote.states > states; })) state.SkipWithError("no state push");
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["median_us"] = percentile(latencies, 0.5);
    state.counters["p99_us"] = percentile(latencies, 0.99);
}
BENCHMARK(commandRoundTrip)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void commandsPipelined(benchmark::State& state) {
    Link& remote = link();
    constexpr int kInFlight = 64;
    std::uint32_t id = 1000000;
    for (auto _ : state) {
        const std::size_t acks = remote.acks;
        for (int i = 0; i < kInFlight; ++i) remote.phone->send(RemoteMessage::Command{RemoteCommand::NextSlide{}, ++id});
        if (!Link::runUntil([&] { return remote.acks >= acks + kInFlight; })) state.SkipWithError("acknowledgements missing");
    }
    state.SetItemsProcessed(state.iterations() * kInFlight);
}
BENCHMARK(commandsPipelined)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

const char* const kDeviceNames[] = {"3 addresses, ClientHello", "40 addresses, ClientHello", "phone's address, ClientHello",
                                    "phone's address, silent"};

// The devices of one case, `sockets` connections from each of their addresses.
StalledPeers::Options devices(int kind, int sockets, quint16 port) {
    StalledPeers::Options options;
    options.port = port;
    const auto range = [&](const char* first, int count) {
        const quint32 start = QHostAddress(QString::fromLatin1(first)).toIPv4Address();
        for (int i = 0; i < count; ++i) options.sources.push_back({QHostAddress(start + quint32(i)), sockets});
    };
    if (kind == 0) range("127.0.0.2", 3);
    if (kind == 1) {
        range("127.0.1.1", 39);
        options.sources.push_back({QHostAddress(QHostAddress::LocalHostIPv6), sockets});
    }
    if (kind >= 2) range("127.0.0.1", 1);
    if (kind != 3) options.firstFlight = tlsClientHello(kPhoneID, SymmetricKey(kKey));
    return options;
}

// Keeps the highest resident memory seen while it lives, looking every 10 ms, and the longest
// the event loop went without running its timer.
class MemoryWatch {
public:
    MemoryWatch() : peak(residentMB()) {
        m_sinceTick.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] { look(); });
        m_tick.start(10);
    }
    void look() {
        longestStallMs = std::max(longestStallMs, double(m_sinceTick.elapsed()));
        m_sinceTick.restart();
        peak = std::max(peak, residentMB());
    }
    double peak = 0;
    double longestStallMs = 0;

private:
    QElapsedTimer m_sinceTick;
    QTimer m_tick;
};

void phoneConnectsPastStalledHandshakes(benchmark::State& state) {
    Link& remote = link();
    const int kind = int(state.range(0));
    const bool pairing = state.range(2) == 1;
    state.SetLabel(std::string(kDeviceNames[kind]) + (pairing ? ", pairing listener" : ", main listener"));
    std::shared_ptr<const RemoteParameters> parameters;
    quint16 port = remote.advertiser->port;
    if (pairing) {
        remote.server->startPairing();
        port = remote.advertiser->pairingPort;
        parameters = std::make_shared<const RemoteParameters>(
            RemoteSecurity::parameters({{QStringLiteral("pair"), RemoteSecurity::pairingKey(remote.server->pairing().code)}}));
    } else {
        parameters = std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{kPhoneID, SymmetricKey(kKey)}}));
    }
    const double before = residentMB();
    MemoryWatch watch;
    StalledPeers peers(devices(kind, int(state.range(1)), port));
    LatencyRelay wireless(port, std::chrono::milliseconds(25));
    Link::runUntil([] { return false; }, 500);  // the devices fill the listener

    std::vector<double> milliseconds;
    int ready = 0;
    for (auto _ : state) {
        auto phone = TlsPskConnection::connectTo(QStringLiteral("127.0.0.1"), wireless.port(), parameters);
        std::optional<bool> isReady;
        phone->setStateHandler([&](RemoteConnection::State s, const std::optional<RemoteConnection::Error>&) {
            if (s == RemoteConnection::State::ready) isReady = true;
            if (s == RemoteConnection::State::failed || s == RemoteConnection::State::cancelled) isReady = isReady.value_or(false);
        });
        const auto started = std::chrono::steady_clock::now();
        phone->start();
        Link::runUntil([&] { return isReady.has_value(); });
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        if (isReady.value_or(false)) ++ready;

        state.PauseTiming();
        phone->cancel();
        Link::runUntil([] { return false; }, 20);
        state.ResumeTiming();
    }
    peers.stop();
    watch.look();
    if (pairing) remote.server->cancelPairing();
    state.counters["ready"] = ready;
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["worst_ms"] = percentile(milliseconds, 1.0);
    state.counters["rss_before_MB"] = before;
    state.counters["rss_peak_MB"] = watch.peak;
    state.counters["peer_connections"] = double(peers.opened());
    Link::runUntil([] { return false; }, 200);  // the server sees them go
}
BENCHMARK(phoneConnectsPastStalledHandshakes)
    ->ArgsProduct({{0, 1, 2, 3}, {16, 64}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void memoryUnderStalledHandshakes(benchmark::State& state) {
    Link& remote = link();
    const int kind = int(state.range(0));
    const auto seconds = std::chrono::seconds(state.range(1));
    state.SetLabel(kDeviceNames[kind]);
    double idle = 0, peak = 0, after = 0, afterTrim = 0, longestStallMs = 0;
    long connections = 0;
    for (auto _ : state) {
        Link::runUntil([] { return false; }, 1000);
        idle = residentMB();
        {
            MemoryWatch watch;
            StalledPeers::Options options = devices(kind, 64, remote.advertiser->port);
            options.deadline = seconds;
            StalledPeers peers(options);
            const auto end = std::chrono::steady_clock::now() + seconds;
            Link::runUntil([&] { return std::chrono::steady_clock::now() >= end; }, int(seconds.count() * 1000) + 1000);
            watch.look();
            peers.stop();
            connections = peers.opened();
            peak = watch.peak;
            longestStallMs = watch.longestStallMs;
        }
        // The handshakes still open run into their deadline; what was freed is given back.
        Link::runUntil([] { return false; }, 8000);
        after = residentMB();
        ::malloc_trim(0);  // what is still in use, without the free memory the allocator keeps
        afterTrim = residentMB();
    }
    state.counters["rss_idle_MB"] = idle;
    state.counters["rss_peak_MB"] = peak;
    state.counters["rss_after_MB"] = after;
    state.counters["rss_after_trim_MB"] = afterTrim;
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["peer_connections"] = double(connections);
}
BENCHMARK(memoryUnderStalledHandshakes)->ArgsProduct({{0, 1, 2, 3}, {60}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void memoryWhileSocketsChurn(benchmark::State& state) {
    Link& remote = link();
    const auto seconds = std::chrono::seconds(state.range(0));
    double idle = 0, peak = 0, after = 0, longestStallMs = 0;
    long connections = 0;
    for (auto _ : state) {
        Link::runUntil([] { return false; }, 1000);
        idle = residentMB();
        peak = idle;
        // The loop's answers: a 10 ms timer whose longest gap shows how long it went unheard.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, double(sinceTick.elapsed()));
            sinceTick.restart();
            peak = std::max(peak, residentMB());
        });
        tick.start(10);
        StalledPeers::Options options;
        options.port = remote.advertiser->port;
        options.count = 64;
        options.hold = std::chrono::milliseconds(200);
        options.deadline = seconds;
        {
            StalledPeers peers(options);
            const auto end = std::chrono::steady_clock::now() + seconds;
            Link::runUntil([&] { return std::chrono::steady_clock::now() >= end; }, int(seconds.count() * 1000) + 1000);
            peak = std::max(peak, residentMB());
            longestStallMs = std::max(longestStallMs, double(sinceTick.elapsed()));
            peers.stop();
            connections = peers.opened();
        }
        tick.stop();
        // The handshakes still open run into their deadline; what was freed is given back.
        Link::runUntil([] { return false; }, 8000);
        after = residentMB();
    }
    state.counters["rss_idle_MB"] = idle;
    state.counters["rss_peak_MB"] = peak;
    state.counters["rss_after_MB"] = after;
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["peer_connections"] = double(connections);
}
BENCHMARK(memoryWhileSocketsChurn)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The server reads its settings from a file of this run's own
    QTemporaryDir settings;
    // and writes remote.log there, as the application writes it.
    qputenv("XDG_STATE_HOME", QFile::encodeName(settings.path()));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    Link shared;
    theLink = &shared;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
