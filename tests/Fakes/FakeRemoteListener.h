#pragma once

#include "MemoryRemoteConnection.h"

#include "SlideControl/RemoteListener.h"

#include <memory>
#include <optional>
#include <vector>

// Listeners that the test drives: it connects phones over memory connections and reports the
// listener's states. FakeRemoteListeners hands out the factory and keeps track of what it made.
class FakeRemoteListener final : public RemoteListener {
public:
    using Registry = std::vector<FakeRemoteListener*>;

    FakeRemoteListener(std::shared_ptr<Registry> live, RemoteParameters parameters, Advertisement advertisement)
        : parameters(std::move(parameters)), advertisement(std::move(advertisement)), m_live(std::move(live)) {
        m_live->push_back(this);
    }
    ~FakeRemoteListener() override { std::erase(*m_live, this); }

    void start() override { ++starts; }
    void cancel() override { cancelled = true; }

    // A phone connects: the listener's end goes to the server, unstarted; the phone's end is
    // returned. `identity` is the key identity the server's end reports once ready.
    std::unique_ptr<MemoryRemoteConnection> connect(const QString& identity, const std::function<void(MemoryRemoteConnection&)>& prepare = {}) {
        auto [server, phone] = MemoryRemoteConnection::makePair();
        server->setPeerIdentity(identity);
        if (prepare) prepare(*server);
        if (onConnection) onConnection(std::move(server));
        return std::move(phone);
    }

    void report(State state, const QString& error = {}) {
        if (onState) onState(state, error);
    }

    // The key of an identity in the listener's parameters.
    std::optional<SymmetricKey> key(const QString& identity) const {
        const auto found = parameters.keys.find(identity);
        if (found == parameters.keys.end()) return std::nullopt;
        return found->second;
    }

    RemoteParameters parameters;
    Advertisement advertisement;
    int starts = 0;
    bool cancelled = false;

private:
    std::shared_ptr<Registry> m_live;
};

class FakeRemoteListeners {
public:
    // The next listener cannot be made; the factory gives this error.
    std::optional<QString> failNext;
    int made = 0;

    RemoteListener::Factory factory() {
        return [this](RemoteParameters parameters, const RemoteListener::Advertisement& advertisement,
                      QString* error) -> std::unique_ptr<RemoteListener> {
            if (failNext) {
                if (error) *error = *std::exchange(failNext, std::nullopt);
                return nullptr;
            }
            ++made;
            return std::make_unique<FakeRemoteListener>(m_live, std::move(parameters), advertisement);
        };
    }

    // The listeners alive now that are not cancelled, main or pairing.
    FakeRemoteListener* main() const { return find(false); }
    FakeRemoteListener* pairing() const { return find(true); }
    int liveCount() const { return int(m_live->size()); }

private:
    FakeRemoteListener* find(bool secondary) const {
        for (FakeRemoteListener* listener : *m_live)
            if (!listener->cancelled && listener->advertisement.secondary == secondary) return listener;
        return nullptr;
    }

    std::shared_ptr<FakeRemoteListener::Registry> m_live = std::make_shared<FakeRemoteListener::Registry>();
};
