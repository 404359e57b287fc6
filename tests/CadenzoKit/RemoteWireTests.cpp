/*
 * Pins the bytes on the wire: a four-byte big-endian body length, then compact JSON with sorted
 * keys. Encoding is compared with exact frames and checked at the size limit, and decodeLength is
 * checked by itself, as a reader needs the length before it can take the body. The last test feeds
 * mangled and random bodies to the decoder.
 */
#include "CadenzoKit/RemoteWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

// Both ends must agree on these values, so a change here is a change of protocol.
TEST(RemoteWire, constants) {
    EXPECT_STREQ(RemoteWire::serviceType, "_cadenzo._tcp");
    EXPECT_STREQ(RemoteWire::pairingKey, "pairing");
    EXPECT_EQ(RemoteWire::maxMessage, 1048576);
    EXPECT_EQ(RemoteMessage::protocolVersion, 1);
}

TEST(RemoteWire, exampleFramesAreByteExact) {
    // The prefix 0x33 is 51, the length of the JSON, and 51 + 4 gives the 55 bytes. The key _0
    // comes before id because of the sorted order.
    const QByteArray speed = RemoteWire::encode(RemoteMessage::Command{RemoteCommand::SetSpeed{1.25}, 42});
    EXPECT_EQ(speed.size(), 55);
    EXPECT_EQ(speed, QByteArray::fromHex("00000033") + R"({"command":{"_0":{"setSpeed":{"_0":1.25}},"id":42}})");

    const QByteArray ping = RemoteWire::encode(RemoteMessage::Ping{5});
    EXPECT_EQ(ping.size(), 21);
    EXPECT_EQ(ping, QByteArray::fromHex("00000011") + R"({"ping":{"_0":5}})");

    EXPECT_EQ(RemoteWire::encode(RemoteMessage::Command{RemoteCommand::TogglePlay{}, 7}).sliced(4),
              QByteArray(R"({"command":{"_0":{"togglePlay":{}},"id":7}})"));
}

TEST(RemoteWire, writerSettings) {
    // Slashes escaped (in Base64 too), other text as UTF-8 itself, integral doubles without a fraction.
    const QByteArray frame = RemoteWire::encode(RemoteMessage::Script{QStringLiteral("a/b \"q\" \\"), QStringLiteral("שלום\n\x01")});
    EXPECT_EQ(frame.sliced(4), QByteArray(R"({"script":{"body":"שלום\n\u0001","title":"a\/b \"q\" \\"}})"));
    const QByteArray key = RemoteWire::encode(RemoteMessage::PairAccept{"m", "n", QByteArray::fromHex("fbff")});
    EXPECT_TRUE(key.contains(R"("publicKey":"+\/8=")")) << key.constData();
    EXPECT_TRUE(RemoteWire::encode(RemoteMessage::Command{RemoteCommand::Scroll{-3.0}, 1}).contains(R"("lines":-3})"));
    EXPECT_TRUE(RemoteWire::encode(RemoteMessage::Command{RemoteCommand::Scroll{0.1}, 1}).contains(R"("lines":0.1})"));
}

TEST(RemoteWire, prefixCountsBytesNotCharacters) {
    const QByteArray ascii = RemoteWire::encode(RemoteMessage::Refused{QStringLiteral("ab")});
    const QByteArray hebrew = RemoteWire::encode(RemoteMessage::Refused{QStringLiteral("אב")});
    // Both texts have two letters, but a Hebrew letter takes two bytes in UTF-8, so 4 bytes stand
    // against 2.
    EXPECT_EQ(*RemoteWire::decodeLength(QByteArrayView(hebrew).first(4)), *RemoteWire::decodeLength(QByteArrayView(ascii).first(4)) + 2);
}

TEST(RemoteWire, decodeLength) {
    // The prefix must be exactly four bytes and announce 1 to 1048576. 0000ff00 gives 65280 when
    // read big-endian; the reverse byte order would give 16711680, past the limit.
    struct Case { const char* hex; std::optional<qsizetype> expected; };
    const Case cases[] = {
        {"00000001", 1}, {"00100000", 1048576}, {"00100001", std::nullopt}, {"00000000", std::nullopt},
        {"ffffffff", std::nullopt}, {"000001", std::nullopt}, {"0000000100", std::nullopt}, {"", std::nullopt},
        {"0000ff00", 65280},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteWire::decodeLength(QByteArray::fromHex(c.hex)), c.expected) << c.hex;
}

// JSON has no form for NaN or infinity, and nlohmann's dump would write null, which the reader
// refuses for speed. The encoder therefore has to stop them itself.
TEST(RemoteWire, encodeRefusesNonFiniteDoubles) {
    RemoteState state;
    state.speed = std::nan("");
    for (const RemoteMessage& message : {RemoteMessage(RemoteMessage::State{state}),
                                         RemoteMessage(RemoteMessage::Command{RemoteCommand::SetSpeed{INFINITY}, 1}),
                                         RemoteMessage(RemoteMessage::Command{RemoteCommand::Scroll{-INFINITY}, 1})}) {
        try {
            RemoteWire::encode(message);
            ADD_FAILURE() << "encoded";
        } catch (const RemoteCodingError& error) {
            EXPECT_EQ(error.kind(), RemoteCodingError::Kind::invalidValue);
        }
    }
}

// The sender keeps to the bound the reader enforces: a body of exactly maxMessage bytes is
// framed, one byte more is refused before anything reaches the connection.
TEST(RemoteWire, senderKeepsTheSizeBound) {
    // The JSON around two empty texts takes 33 bytes, so the body gets 1048576 - 33 = 1048543
    // letters. An x is one byte and needs no escape, which puts the JSON exactly at the limit.
    const qsizetype overhead = RemoteWire::encode(RemoteMessage::Script{QString(), QString()}).size() - 4;
    const QString body(RemoteWire::maxMessage - overhead, QLatin1Char('x'));
    const QByteArray frame = RemoteWire::encode(RemoteMessage::Script{QString(), body});
    EXPECT_EQ(frame.size(), 4 + RemoteWire::maxMessage);
    EXPECT_EQ(RemoteWire::decodeLength(QByteArrayView(frame).first(4)), RemoteWire::maxMessage);
    EXPECT_EQ(RemoteWire::decode(QByteArrayView(frame).sliced(4)), RemoteMessage(RemoteMessage::Script{QString(), body}));
    try {
        // The one-letter title adds the single byte that crosses the limit.
        RemoteWire::encode(RemoteMessage::Script{QStringLiteral("x"), body});
        ADD_FAILURE() << "an over-long frame was encoded";
    } catch (const RemoteCodingError& error) {
        EXPECT_EQ(error.kind(), RemoteCodingError::Kind::tooLarge);
    }
}

// Random and mangled bodies: the decoder returns a message or throws RemoteCodingError, and
// nothing else (no crash, no other exception). Run under the sanitizer build as well.
TEST(RemoteWire, decoderSurvivesRandomFrames) {
    // A fixed seed gives the same bodies on each run, so a failure can be repeated.
    std::mt19937_64 random(20261212);
    const QByteArray seeds[] = {
        RemoteWire::encode(RemoteMessage::Command{RemoteCommand::SetSpeed{1.25}, 42}).sliced(4),
        RemoteWire::encode(RemoteMessage::PairRequest{"phone", "שם", QByteArray(32, '\x7f')}).sliced(4),
        RemoteWire::encode(RemoteMessage::Command{RemoteCommand::EditScript{"t", "b"}, 3}).sliced(4),
        QByteArray(R"({"state":{"_0":{"isVisible":true,"isPlaying":false,"speed":1,"speedSteps":[1,2],"cues":[{"id":0,"name":"a"}],"studio":"idle","steps":[{"id":0,"title":"s","takes":1,"hasStarredTake":true}],"motion":"paused"}}})"),
    };
    // Picked byte by byte: the letters can form true, false and null, and the last three bytes can
    // make whole or broken UTF-8.
    const std::string alphabet = "{}[]\":,0123456789-.eE+ tfnrulas_\\/u\xD7\x90\xC3";
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray body;
        switch (round % 3) {
        case 0: {  // mutate a valid body: flip, insert, delete or truncate
            body = seeds[random() % std::size(seeds)];
            const int edits = 1 + static_cast<int>(random() % 4);
            // A cut at position 0 empties the body, and the modulo below would then divide by
            // zero, hence the check before each edit.
            for (int e = 0; e < edits && !body.isEmpty(); ++e) {
                const auto at = static_cast<qsizetype>(random() % static_cast<std::uint64_t>(body.size()));
                switch (random() % 4) {
                case 0: body[at] = static_cast<char>(body[at] ^ (1 << (random() % 8))); break;
                case 1: body.insert(at, alphabet[random() % alphabet.size()]); break;
                case 2: body.remove(at, 1); break;
                default: body.truncate(at); break;
                }
            }
            break;
        }
        case 1: {  // JSON-ish noise
            const int length = 1 + static_cast<int>(random() % 64);
            for (int i = 0; i < length; ++i) body.append(alphabet[random() % alphabet.size()]);
            break;
        }
        default: {  // raw bytes
            const int length = 1 + static_cast<int>(random() % 64);
            for (int i = 0; i < length; ++i) body.append(static_cast<char>(random() & 0xFF));
            break;
        }
        }
        try {
            const RemoteMessage message = RemoteWire::decode(body);
            ++decoded;
            EXPECT_EQ(RemoteWire::decode(QByteArrayView(RemoteWire::encode(message)).sliced(4)), message);
        } catch (const RemoteCodingError&) {
        }
    }
    // Without one accepted body the round-trip check above would never have run.
    EXPECT_GT(decoded, 0);

    // Deep nesting at the largest body size a peer may send.
    QByteArray deep(RemoteWire::maxMessage / 2, '[');
    deep.prepend(R"({"ping":)");
    EXPECT_THROW(RemoteWire::decode(deep), RemoteCodingError);
    // With its 524288 brackets closed the body is well-formed JSON, so this time it can't be
    // refused as unfinished. A parser that recurses once per level could exhaust the stack here
    // instead of throwing.
    deep.append(QByteArray(RemoteWire::maxMessage / 2, ']'));
    deep.append('}');
    EXPECT_THROW(RemoteWire::decode(deep), RemoteCodingError);
}
