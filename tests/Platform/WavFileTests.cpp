/*
 * Builds small WAVE files in memory and checks what WavFile::parse() makes of them: the format,
 * the samples scaled to floats, and a failure with a message for input it cannot take. The wave()
 * helper writes the chunks field by field, so a case can vary the encoding, the header form or the
 * chunk order, and int16s() supplies little-endian sample bytes.
 */
#include "Platform/WavFile.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A WAVE file in memory: a format chunk (plain or extensible), optionally an odd-sized chunk
// before the data, and the sample bytes as given.
QByteArray wave(std::uint16_t encoding, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const QByteArray& data, bool extensible = false, bool oddChunk = false) {
    auto u16 = [](QByteArray& b, std::uint16_t v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); };
    auto u32 = [](QByteArray& b, std::uint32_t v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); };
    QByteArray fmt;
    u16(fmt, extensible ? 0xFFFE : encoding);
    u16(fmt, channels);
    u32(fmt, rate);
    // Bytes a second, then bytes a frame: 48000 Hz, 2 channels and 24 bits give 288000 and 6.
    u32(fmt, rate * channels * bits / 8);
    u16(fmt, static_cast<std::uint16_t>(channels * bits / 8));
    u16(fmt, bits);
    if (extensible) {
        // The size of the extension that follows: 2 bytes of valid bits, 4 of channel mask, 2 of
        // encoding and 14 more to complete the subformat, 22 in all.
        u16(fmt, 22);
        u16(fmt, bits);
        u32(fmt, 0);
        u16(fmt, encoding);
        fmt.append(QByteArray::fromHex("000000001000800000aa00389b71"));
    }
    QByteArray body("WAVE");
    body.append("fmt ");
    u32(body, static_cast<std::uint32_t>(fmt.size()));
    body.append(fmt);
    if (oddChunk) {
        body.append("LIST");
        // The size leaves out the pad byte, so a reader that skips just 3 bytes would look for the
        // data chunk one byte too early.
        u32(body, 3);
        body.append("abc", 3);
        body.append('\0');   // pad byte
    }
    body.append("data");
    u32(body, static_cast<std::uint32_t>(data.size()));
    body.append(data);
    QByteArray file("RIFF");
    u32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

QByteArray int16s(std::initializer_list<std::int16_t> values) {
    QByteArray b;
    for (auto v : values) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); }
    return b;
}

}  // namespace

TEST(WavFile, readsTheCommonSampleEncodings) {
    // 16-bit samples are divided by 32768, so 16384 becomes 0.5 and -32768 exactly -1. The odd
    // chunk is switched on here.
    const auto pcm16 = WavFile::parse(wave(1, 1, 22050, 16, int16s({0, 16384, -32768}), false, true));
    ASSERT_TRUE(pcm16);
    EXPECT_EQ(pcm16->format, (AudioFormat{22050, 1}));
    EXPECT_EQ(pcm16->samples, (std::vector<float>{0.0f, 0.5f, -1.0f}));

    const QByteArray pcm24("\x00\x00\x40" "\x00\x00\xC0", 6);   // +0.5, -0.5
    const auto stereo24 = WavFile::parse(wave(1, 2, 48000, 24, pcm24));
    ASSERT_TRUE(stereo24);
    EXPECT_EQ(stereo24->frames(), 1);
    EXPECT_EQ(stereo24->samples, (std::vector<float>{0.5f, -0.5f}));

    float values[2] = {0.25f, -0.75f};
    const auto floats = WavFile::parse(wave(3, 1, 16000, 32, QByteArray(reinterpret_cast<char*>(values), 8), true));
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->samples, (std::vector<float>{0.25f, -0.75f}));

    // A data chunk that ends inside a frame keeps the whole frames only.
    const auto cut = WavFile::parse(wave(1, 2, 8000, 16, int16s({100, 200, 300})));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->samples.size(), 2u);
}

TEST(WavFile, rejectsWhatItCannotRead) {
    struct Case { const char* name; QByteArray bytes; };
    // Explicit lengths keep the zero bytes that would otherwise end the literal. The last case is
    // cut at 36 bytes: 12 of RIFF header, 8 of chunk header and 16 of format, so it ends just
    // before "data".
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not RIFF", QByteArray("RIFX\0\0\0\0WAVE", 12)},
        {"A-law", wave(6, 1, 8000, 8, QByteArray(4, 'x'))},
        {"no channels", wave(1, 0, 8000, 16, int16s({1, 2}))},
        {"no data chunk", wave(1, 1, 8000, 16, {}).left(36)},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left by an earlier one cannot satisfy the
        // check.
        QString error;
        EXPECT_FALSE(WavFile::parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    QString error;
    EXPECT_FALSE(WavFile::read(QStringLiteral("/nonexistent/file.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
}
