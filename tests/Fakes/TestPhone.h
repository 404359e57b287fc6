/*
 * Wraps one end of a remote channel so that a test can send messages and wait for what comes back.
 * The channel's callbacks write flags and messages into a shared state, which the accessors read
 * and the wait methods poll until a condition holds or the time runs out. Construction already
 * starts the channel, so a test usually waits for readiness first and then sends.
 */
#pragma once

#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskConnection.h"

#include "TestSupport.h"

#include <memory>
#include <vector>

// A phone as the remote server meets it: a RemoteChannel over a connection (a memory end, or
// a real TLS-PSK client), keeping everything it receives.
class TestPhone {
public:
    explicit TestPhone(std::unique_ptr<RemoteConnection> connection) : m_state(std::make_shared<State>()) {
        m_state->channel = RemoteChannel::create(std::move(connection));
        // The state owns the channel and the channel holds these callbacks, so capturing the state
        // strongly would form a cycle that keeps both alive.
        std::weak_ptr<State> weak = m_state;
        m_state->channel->onReady = [weak] { if (auto s = weak.lock()) s->ready = true; };
        m_state->channel->onMessage = [weak](const RemoteMessage& message) { if (auto s = weak.lock()) s->received.push_back(message); };
        m_state->channel->onClose = [weak](const std::optional<RemoteConnection::Error>&) { if (auto s = weak.lock()) s->closed = true; };
        // Started only after the three callbacks are set, so that no early event is missed.
        m_state->channel->start();
    }

    // A phone that connects over TLS to 127.0.0.1:`port` under one identity and key.
    static std::unique_ptr<TestPhone> overTls(quint16 port, const QString& identity, const SymmetricKey& key) {
        return std::make_unique<TestPhone>(TlsPskConnection::connectTo(
            QStringLiteral("127.0.0.1"), port, std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{identity, key}}))));
    }

    ~TestPhone() { m_state->channel->cancel(); }

    void send(const RemoteMessage& message) { m_state->channel->send(message); }
    bool isReady() const { return m_state->ready; }
    bool isClosed() const { return m_state->closed; }
    const std::vector<RemoteMessage>& received() const { return m_state->received; }

    // The messages of one kind received so far.
    template <typename T> std::vector<T> all() const {
        std::vector<T> found;
        for (const RemoteMessage& message : m_state->received)
            if (const T* value = message.as<T>()) found.push_back(*value);
        return found;
    }
    std::vector<RemoteMessage::Kind> kinds() const {
        std::vector<RemoteMessage::Kind> found;
        for (const RemoteMessage& message : m_state->received) found.push_back(message.kind());
        return found;
    }
    // Drops the messages but leaves the ready and closed flags as they are.
    void forget() { m_state->received.clear(); }

    bool waitReady(int ms = 5000) { return TestSupport::waitUntil([this] { return isReady(); }, ms); }
    bool waitClosed(int ms = 5000) { return TestSupport::waitUntil([this] { return isClosed(); }, ms); }
    // Counts all messages held, not just new ones: with two already received, a count of 3 waits
    // for one more, while after forget() it waits for three.
    bool waitFor(std::size_t count, int ms = 5000) { return TestSupport::waitUntil([&] { return received().size() >= count; }, ms); }

private:
    struct State {
        std::shared_ptr<RemoteChannel> channel;
        bool ready = false;
        bool closed = false;
        std::vector<RemoteMessage> received;
    };
    std::shared_ptr<State> m_state;
};
