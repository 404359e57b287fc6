#pragma once

#include "CadenzoKit/RemoteMessage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The frame format of the remote protocol: a 4-byte big-endian body length, then one
// RemoteMessage as compact UTF-8 JSON. Stateless; callable from any thread.
namespace RemoteWire {

// The DNS-SD service type of both the normal and the pairing listener.
inline constexpr const char* serviceType = "_cadenzo._tcp";
// The TXT-record key ("1") that marks the pairing advertisement.
inline constexpr const char* pairingKey = "pairing";
// The largest body, in bytes, that a reader accepts (inclusive).
inline constexpr qsizetype maxMessage = 1048576;
inline constexpr qsizetype headerSize = 4;

// The complete frame of `message`. Throws RemoteCodingError: invalidValue when a Double is
// infinite or NaN, tooLarge when the body would exceed maxMessage (so the peer, which would
// reject the prefix and close, never receives it).
QByteArray encode(const RemoteMessage& message);

// The body length announced by a 4-byte prefix: 1 ... maxMessage, else no value.
std::optional<qsizetype> decodeLength(QByteArrayView prefix);

// The message held by a body. Throws RemoteCodingError when it is not valid JSON or not the
// shape of a RemoteMessage.
RemoteMessage decode(QByteArrayView body);

}  // namespace RemoteWire
