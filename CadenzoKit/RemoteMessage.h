#pragma once

#include "CadenzoKit/RemoteCodingError.h"
#include "CadenzoKit/RemoteCommand.h"
#include "CadenzoKit/RemoteState.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <variant>

// Everything a Mac and a paired phone say to each other is one RemoteMessage. Each case is a
// small struct; `kind()` names the case, `as<T>()` reads its payload.
class RemoteMessage {
public:
    // phone → Mac: the first message on a normal connection.
    struct Hello {
        QString deviceID;
        QString name;
        std::int64_t version = 0;
        friend bool operator==(const Hello& a, const Hello& b);
    };
    // phone → Mac, on a pairing connection: its X25519 public key (raw 32 bytes).
    struct PairRequest {
        QString deviceID;
        QString name;
        QByteArray publicKey;
        friend bool operator==(const PairRequest& a, const PairRequest& b);
    };
    // Mac → phone: pairing succeeded.
    struct PairAccept {
        QString macID;
        QString macName;
        QByteArray publicKey;
        friend bool operator==(const PairAccept& a, const PairAccept& b);
    };
    // phone → Mac: one command and the number the phone gave it.
    struct Command {
        RemoteCommand command;
        std::uint32_t id = 0;
        friend bool operator==(const Command& a, const Command& b) = default;
    };
    // Mac → phone: the command with this number was handled.
    struct Ack {
        std::uint32_t id = 0;
        friend bool operator==(const Ack& a, const Ack& b) = default;
    };
    struct State {
        RemoteState state;
        friend bool operator==(const State& a, const State& b) = default;
    };
    struct Ping {
        std::uint64_t value = 0;
        friend bool operator==(const Ping& a, const Ping& b) = default;
    };
    struct Pong {
        std::uint64_t value = 0;
        friend bool operator==(const Pong& a, const Pong& b) = default;
    };
    struct Refused {
        QString reason;
        friend bool operator==(const Refused& a, const Refused& b);
    };
    struct Script {
        QString title;
        QString body;
        friend bool operator==(const Script& a, const Script& b);
    };

    enum class Kind { hello, pairRequest, pairAccept, command, ack, state, ping, pong, refused, script };
    static constexpr int kCaseCount = 10;

    using Payload = std::variant<Hello, PairRequest, PairAccept, Command, Ack, State, Ping, Pong, Refused, Script>;

    // The protocol's version; both ends know it, the Mac neither sends nor checks it.
    static constexpr std::int64_t protocolVersion = 1;

    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Payload, T&&>>>
    RemoteMessage(T&& payload) : m_payload(std::forward<T>(payload)) {}

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    template <typename T> const T* as() const { return std::get_if<T>(&m_payload); }

    // The case's key in JSON, e.g. "pairRequest".
    static const char* caseName(Kind kind);

    friend bool operator==(const RemoteMessage& a, const RemoteMessage& b) { return a.m_payload == b.m_payload; }

    // Throws RemoteCodingError (invalidValue) when a Double is not finite.
    nlohmann::json toJson() const;
    // Throws RemoteCodingError on the first fault; no partial value survives.
    static RemoteMessage fromJson(const nlohmann::json& value);

private:
    Payload m_payload;
};
