#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// One network connection as a RemoteChannel drives it. After start() every state change and
// every completion arrives later on the event loop of the thread that called start() (the
// main thread), never from inside the call that caused it.
class RemoteConnection {
public:
    enum class State { setup, waiting, preparing, ready, failed, cancelled };

    struct Error {
        int code = 0;         // an errno value where one applies
        QString description;  // what the system or the TLS library said
    };

    using StateHandler = std::function<void(State state, const std::optional<Error>& error)>;
    // `data` holds what was read (no value when nothing came); `isComplete` is set when the
    // peer has finished sending and no more data will follow.
    using ReceiveCompletion = std::function<void(std::optional<QByteArray> data, bool isComplete, std::optional<Error> error)>;
    using SendCompletion = std::function<void(std::optional<Error> error)>;

    virtual ~RemoteConnection() = default;

    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start() = 0;
    // Reads between `minimum` and `maximum` bytes; less than `minimum` only at the end of the
    // stream. One read at a time.
    virtual void receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) = 0;
    // Sends `bytes` as one complete message.
    virtual void send(QByteArray bytes, SendCompletion completion) = 0;
    virtual void cancel() = 0;

    // The peer as text, e.g. "192.168.1.20:52114".
    virtual QString endpointText() const = 0;
    // The pre-shared-key identity the peer proved it holds the key of (the accepting end,
    // once ready); empty where the connection has none.
    virtual QString peerIdentity() const { return {}; }
    // Whether the peer got as far as naming a pre-shared-key identity in its handshake, that
    // is, tried a key (the accepting end). A connection that broke off, sat silent or was
    // dropped before that tried none, and so guessed no key.
    virtual bool peerTriedKey() const { return false; }

    // A state as text, with its error: "ready", "failed(Connection refused)".
    static QString stateText(State state, const std::optional<Error>& error);
};
