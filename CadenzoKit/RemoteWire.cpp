/*
 * Packs a message into a length-prefixed frame and unpacks it in two steps. A reader first passes
 * the four header bytes to decodeLength, then collects that many bytes and passes them, without
 * the header, to decode.
 */
#include "CadenzoKit/RemoteWire.h"

#include "CadenzoKit/RemoteJson.h"

#include <string>

namespace RemoteWire {

QByteArray encode(const RemoteMessage& message) {
    // The -1 keeps the JSON on one line, false leaves non-ASCII text as UTF-8, and replace swaps
    // invalid UTF-8 for U+FFFD where the library would otherwise throw.
    const std::string compact = message.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The forward slash is escaped too. In compact JSON a slash can only stand inside a string,
    // and no escape sequence of the writer contains one, so every slash is a string character.
    QByteArray body;
    body.reserve(static_cast<qsizetype>(compact.size()) + 8);
    for (const char c : compact) {
        if (c == '/') body.append('\\');
        body.append(c);
    }
    // Measured after escaping, since each slash adds a byte. The limit also ensures that the
    // length fits the 32-bit header.
    if (body.size() > maxMessage)
        throw RemoteCodingError(RemoteCodingError::Kind::tooLarge,
                                "The message is " + std::to_string(body.size()) + " bytes long, more than a frame may carry.");
    const auto length = static_cast<quint32>(body.size());
    QByteArray frame;
    frame.reserve(headerSize + body.size());
    // Highest byte first: a body of 300 bytes gets the header 00 00 01 2C.
    frame.append(static_cast<char>((length >> 24) & 0xFF));
    frame.append(static_cast<char>((length >> 16) & 0xFF));
    frame.append(static_cast<char>((length >> 8) & 0xFF));
    frame.append(static_cast<char>(length & 0xFF));
    frame.append(body);
    return frame;
}

std::optional<qsizetype> decodeLength(QByteArrayView prefix) {
    if (prefix.size() != headerSize) return std::nullopt;
    // Going through unsigned char stops a byte such as 0xFF from being sign-extended where char is
    // signed.
    const auto byte = [&](int i) { return static_cast<quint32>(static_cast<unsigned char>(prefix[i])); };
    const quint32 length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (length == 0 || length > static_cast<quint32>(maxMessage)) return std::nullopt;
    return static_cast<qsizetype>(length);
}

RemoteMessage decode(QByteArrayView body) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::exception&) {
        throw RemoteCodingError(RemoteCodingError::Kind::dataCorrupted, "The given data was not valid JSON.");
    }
    // Exceptions of the JSON library that escape fromJson become RemoteCodingError here, so
    // callers need not handle the library's own types.
    try {
        return RemoteMessage::fromJson(json);
    } catch (const nlohmann::json::exception& error) {
        throw RemoteCodingError(RemoteCodingError::Kind::dataCorrupted, error.what());
    }
}

}  // namespace RemoteWire
