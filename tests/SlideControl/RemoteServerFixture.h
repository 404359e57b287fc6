#pragma once

// The remote server on fakes: listeners the test connects memory phones to, keys in memory,
// a fake clock for its timers, a router whose snapshot the test sets, and the log lines kept.

#include "FakeClock.h"
#include "FakeRemoteListener.h"
#include "FakeWakeNotifier.h"
#include "MemorySecretStore.h"
#include "TestPhone.h"
#include "TestSupport.h"

#include "SlideControl/RemoteServer.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>
#include <vector>

class FakeRouting final : public RemoteRouting {
public:
    RemoteState state;
    std::vector<RemoteCommand> handled;
    std::optional<std::pair<QString, QString>> script;
    // Runs inside handle(), e.g. to change the state the way the command would.
    std::function<void(const RemoteCommand&)> onHandle;

    void handle(const RemoteCommand& command) override {
        handled.push_back(command);
        if (onHandle) onHandle(command);
    }
    RemoteState remoteState() const override { return state; }
    std::optional<std::pair<QString, QString>> scriptPayload() override { return script; }
};

// Keys in memory; the keys of `unreadable` accounts are listed but cannot be read, as with a
// keyring item whose secret is gone.
class TestSecretStore final : public SecretStore {
public:
    MemorySecretStore memory;
    QStringList unreadable;

    bool store(const QString& service, const QString& account, const QString& label, const QByteArray& secret,
               QString* error) override {
        return memory.store(service, account, label, secret, error);
    }
    std::optional<QByteArray> lookup(const QString& service, const QString& account) override {
        if (unreadable.contains(account)) return std::nullopt;
        return memory.lookup(service, account);
    }
    std::vector<Item> items(const QString& service) override { return memory.items(service); }
    void remove(const QString& service, const QString& account) override { memory.remove(service, account); }

    std::optional<QByteArray> key(const QString& account) {
        return memory.lookup(QString::fromLatin1(RemoteServer::kKeychainService), account);
    }
};

struct PairedPhone {
    QString id;
    QString name;
    QByteArray key;  // empty: the phone is listed but its key is gone
};

inline const PairedPhone kDana{QStringLiteral("DANA0001-5B2C-4C1D-9E8F-0A1B2C3D4E5F"), QStringLiteral("Dana's phone"),
                               QByteArray(32, '\x11')};
inline const PairedPhone kEli{QStringLiteral("ELI00002-5B2C-4C1D-9E8F-0A1B2C3D4E5F"), QStringLiteral("Eli"), QByteArray(32, '\x22')};

inline const std::vector<PairedPhone> kNoPhones;

// Lets every posted event run until nothing more is pending.
inline void settle() {
    for (int round = 0; round < 40; ++round) QCoreApplication::processEvents();
}

struct RemoteServerFixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<TestSecretStore> secrets = std::make_shared<TestSecretStore>();
    std::shared_ptr<FakeWakeNotifier> wake = std::make_shared<FakeWakeNotifier>();
    FakeRemoteListeners listeners;
    FakeRouting router;
    QString computerName = QStringLiteral("Studio PC");
    QStringList log;
    int logInstalls = 0;
    int phonesChanged = 0;
    std::unique_ptr<RemoteServer> server;

    // The listeners: the fakes above unless another factory (real ones) is given.
    RemoteListener::Factory listenerFactory;

    explicit RemoteServerFixture(const std::vector<PairedPhone>& paired = {kDana}, RemoteListener::Factory factory = {})
        : listenerFactory(std::move(factory)) {
        TestSupport::clearSettings();
        for (const PairedPhone& phone : paired) {
            secrets->store(QString::fromLatin1(RemoteServer::kKeychainService), phone.id, phone.name, phone.key, nullptr);
            if (phone.key.isEmpty()) secrets->unreadable.append(phone.id);
        }
        make();
    }

    void make() {
        RemoteServer::Services services;
        services.clock = clock;
        services.secrets = secrets;
        services.makeListener = listenerFactory ? listenerFactory : listeners.factory();
        services.wake = wake;
        services.computerName = [this] { return computerName; };
        services.log = [this](const QString& line) { log.append(line); };
        services.installLog = [this] { ++logInstalls; };
        server = std::make_unique<RemoteServer>(router, services);
        server->onPhonesChanged = [this] { ++phonesChanged; };
    }

    // A phone connecting to the main listener (or the pairing listener) under a key identity.
    std::unique_ptr<TestPhone> connect(const QString& identity, bool pairing = false,
                                       const std::function<void(MemoryRemoteConnection&)>& prepare = {}) {
        FakeRemoteListener* listener = pairing ? listeners.pairing() : listeners.main();
        if (!listener) return nullptr;
        auto phone = std::make_unique<TestPhone>(listener->connect(identity, prepare));
        settle();
        return phone;
    }

    // A phone of `paired` connected and bound with its hello.
    std::unique_ptr<TestPhone> bound(const PairedPhone& paired) {
        auto phone = connect(paired.id);
        phone->send(RemoteMessage::Hello{paired.id, paired.name, 1});
        settle();
        return phone;
    }

    bool logged(const QString& line) const { return log.contains(line); }
    int logCount(const QString& line) const { return int(log.count(line)); }
};
