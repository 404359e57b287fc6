#pragma once

#include "CadenzoKit/RemoteConnection.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <memory>
#include <utility>

// Two connected ends of a connection in memory: what one end sends, the other reads. Events
// are delivered on the event loop, as a real connection delivers them. A test can make an end
// fail, end its stream, or receive raw bytes that no peer framed.
class MemoryRemoteConnection final : public RemoteConnection {
public:
    static std::pair<std::unique_ptr<MemoryRemoteConnection>, std::unique_ptr<MemoryRemoteConnection>> makePair() {
        auto link = std::make_shared<Link>();
        std::unique_ptr<MemoryRemoteConnection> a(new MemoryRemoteConnection(link, 0));
        std::unique_ptr<MemoryRemoteConnection> b(new MemoryRemoteConnection(link, 1));
        return {std::move(a), std::move(b)};
    }

    ~MemoryRemoteConnection() override {
        m_link->ends[m_side] = nullptr;
        finishSending();
    }

    // The end fails with `error` when started, before it becomes ready.
    void failOnStart(Error error) { m_failOnStart = std::move(error); }
    // Reports a state as the system would (e.g. failed with an error) and nothing more.
    void reportState(State state, std::optional<Error> error = std::nullopt) { post([this, state, error] { deliverState(state, error); }); }
    // Bytes appear in this end's input as if the peer had sent them.
    void inject(const QByteArray& bytes) {
        m_link->inbox[m_side].append(bytes);
        post([this] { pump(); });
    }
    // The peer will send nothing more: reads then find the end of the stream.
    void endInput() {
        m_link->ended[m_side] = true;
        post([this] { pump(); });
    }
    // The end stays in its handshake when started, until becomeReady() (or for good).
    void holdHandshake() { m_holdHandshake = true; }
    void becomeReady() {
        m_holdHandshake = false;
        post([this] {
            if (m_cancelled || m_ready) return;
            m_ready = true;
            deliverState(State::ready, std::nullopt);
        });
    }
    // The pre-shared-key identity this end reports of its peer.
    void setPeerIdentity(QString identity) { m_peerIdentity = std::move(identity); }
    QString peerIdentity() const override { return m_peerIdentity; }
    // A handshake that failed on start failed on the peer's key (a wrong code); one held in
    // its handshake has not got so far.
    bool peerTriedKey() const override { return m_failOnStart.has_value() || m_ready; }
    int sendCount() const { return m_sends; }
    bool isCancelled() const { return m_cancelled; }

    void setStateHandler(StateHandler handler) override { m_stateHandler = std::move(handler); }

    void start() override {
        post([this] {
            deliverState(State::preparing, std::nullopt);
            if (m_failOnStart) return deliverState(State::failed, m_failOnStart);
            if (m_cancelled || m_holdHandshake) return;
            m_ready = true;
            deliverState(State::ready, std::nullopt);
        });
    }

    void receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) override {
        m_read = Read{minimum, maximum, std::move(completion)};
        post([this] { pump(); });
    }

    void send(QByteArray bytes, SendCompletion completion) override {
        ++m_sends;
        std::optional<Error> error;
        if (m_cancelled || m_link->ended[1 - m_side]) {
            error = Error{ECONNRESET, QStringLiteral("Connection reset by peer")};
        } else {
            m_link->inbox[1 - m_side].append(bytes);
            if (auto* peer = m_link->ends[1 - m_side]) peer->post([peer] { peer->pump(); });
        }
        post([completion = std::move(completion), error] { completion(error); });
    }

    void cancel() override {
        if (m_cancelled) return;
        m_cancelled = true;
        finishSending();
        post([this] {
            deliverState(State::cancelled, std::nullopt);
            pump();
        });
    }

    QString endpointText() const override { return m_side == 0 ? QStringLiteral("memory:a") : QStringLiteral("memory:b"); }

private:
    struct Link {
        QByteArray inbox[2];
        bool ended[2] = {false, false};  // the sender towards this side has finished
        MemoryRemoteConnection* ends[2] = {nullptr, nullptr};
    };
    struct Read {
        qsizetype minimum = 0;
        qsizetype maximum = 0;
        ReceiveCompletion completion;
    };

    MemoryRemoteConnection(std::shared_ptr<Link> link, int side) : m_link(std::move(link)), m_side(side) {
        m_link->ends[side] = this;
    }

    void post(std::function<void()> job) { QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection); }

    void finishSending() {
        m_link->ended[1 - m_side] = true;
        if (auto* peer = m_link->ends[1 - m_side]) peer->post([peer] { peer->pump(); });
    }

    void deliverState(State state, const std::optional<Error>& error) {
        if (m_stateHandler) m_stateHandler(state, error);
    }

    void pump() {
        if (!m_read.completion || !m_ready) return;
        QByteArray& inbox = m_link->inbox[m_side];
        Read read = std::move(m_read);
        m_read = Read{};
        if (m_cancelled) return read.completion(std::nullopt, true, Error{ECANCELED, QStringLiteral("Operation canceled")});
        if (inbox.size() >= read.minimum) {
            const qsizetype count = std::min(read.maximum, inbox.size());
            QByteArray data = inbox.first(count);
            inbox.remove(0, count);
            return read.completion(std::move(data), false, std::nullopt);
        }
        if (m_link->ended[m_side]) {
            std::optional<QByteArray> data;
            if (!inbox.isEmpty()) data = std::exchange(inbox, QByteArray());
            return read.completion(std::move(data), true, std::nullopt);
        }
        m_read = std::move(read);  // wait for more
    }

    std::shared_ptr<Link> m_link;
    int m_side;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    StateHandler m_stateHandler;
    Read m_read;
    std::optional<Error> m_failOnStart;
    bool m_ready = false;
    bool m_cancelled = false;
    bool m_holdHandshake = false;
    QString m_peerIdentity;
    int m_sends = 0;
};
