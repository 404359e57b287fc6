// The phone remote on loopback: a phone over TLS 1.2 with its pre-shared key, bound to the
// remote server with its real listener, sends commands that each change the snapshot, so every
// command is answered with its acknowledgement and a state push.
//
//   commandRoundTrip   one command at a time: the latency from sending the command to the
//                      state push arriving (median and p99 in microseconds), and the rate.
//   commandsPipelined  commands sent 64 at a time: the rate one channel carries.
//   phoneConnectsPastStalledHandshakes/0 and /1
//                      64 peers hold handshakes open and stop, each reopened as soon as the
//                      server drops it: /0 never sends a byte, /1 sends one ClientHello and
//                      then nothing. Meanwhile a phone connects, again and again: the time
//                      from its start to a completed handshake, median and worst in
//                      milliseconds, and how many never completed (a phone gives up after 6 s).
//   memoryWhileSocketsChurn/60
//                      64 silent peers reconnect for 60 s (each dropped by the server or
//                      closing itself after 200 ms): the server's resident memory before,
//                      at its peak and 8 s after the churn ended, in MB, and the longest the
//                      event loop went without running a 10 ms timer.
#include "SlideControl/NetworkRemoteListener.h"
#include "SlideControl/RemoteServer.h"

#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/TlsPskConnection.h"
#include "Platform/ServiceAdvertiser.h"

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
    std::unique_ptr<Advertisement> advertise(const Service& service, ErrorHandler) override {
        port = service.port;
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

const char* const kStallNames[] = {"silent", "clientHelloThenSilent"};

void phoneConnectsPastStalledHandshakes(benchmark::State& state) {
    Link& remote = link();
    const auto parameters = std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{kPhoneID, SymmetricKey(kKey)}}));
    const bool speaks = state.range(0) == 1;
    state.SetLabel(kStallNames[speaks ? 1 : 0]);
    StalledPeers::Options options;
    options.port = remote.advertiser->port;
    options.count = 64;
    if (speaks) options.firstFlight = tlsClientHello(kPhoneID, SymmetricKey(kKey));
    StalledPeers peers(options);
    Link::runUntil([] { return false; }, 500);  // the peers fill the listener

    std::vector<double> milliseconds;
    int neverReady = 0;
    for (auto _ : state) {
        auto phone = TlsPskConnection::connectTo(QStringLiteral("127.0.0.1"), remote.advertiser->port, parameters);
        std::optional<bool> ready;
        phone->setStateHandler([&](RemoteConnection::State s, const std::optional<RemoteConnection::Error>&) {
            if (s == RemoteConnection::State::ready) ready = true;
            if (s == RemoteConnection::State::failed || s == RemoteConnection::State::cancelled) ready = ready.value_or(false);
        });
        const auto started = std::chrono::steady_clock::now();
        phone->start();
        Link::runUntil([&] { return ready.has_value(); });
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        if (!ready.value_or(false)) ++neverReady;

        state.PauseTiming();
        phone->cancel();
        Link::runUntil([] { return false; }, 20);
        state.ResumeTiming();
    }
    peers.stop();
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["worst_ms"] = percentile(milliseconds, 1.0);
    state.counters["never_ready"] = neverReady;
    state.counters["peer_connections"] = double(peers.opened());
    Link::runUntil([] { return false; }, 200);  // the server sees them go
}
BENCHMARK(phoneConnectsPastStalledHandshakes)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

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
