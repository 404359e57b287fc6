/*
 * Turns the bytes of a WAVE file into interleaved floats. A walk over the chunks only records the
 * format fields and where the sample data lies, so those two chunks may come in either order. The
 * format is checked after the walk, and only then are the samples converted, one at a time.
 * Failures return no value and put a reason in the caller's string when one was given.
 */
#include "WavFile.h"

#include <QFile>

#include <cstring>

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

std::uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // The top byte is widened before its shift, because a value of 0x80 or more moved up 24 bits
    // would not fit a signed int.
    return u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t(u[3]) << 24);
}
std::uint16_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}

std::optional<WavFile> fail(QString* error, const char* why) {
    if (error) *error = QString::fromLatin1(why);
    return std::nullopt;
}

float sampleAt(const char* p, std::uint16_t encoding, int bits) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (encoding == kFloat) {
        if (bits == 32) {
            float f;
            std::memcpy(&f, p, 4);   // little-endian host
            return f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
    // Eight-bit samples are unsigned with silence at 128, so 0 becomes -1.0, 128 becomes 0.0 and
    // 255 about 0.992.
    case 8: return (static_cast<int>(u[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(le16(p)) / 32768.0f;
    case 24: {
        std::int32_t v = u[0] | (u[1] << 8) | (u[2] << 16);
        // Bit 23 is the sign: bytes 00 00 80 give 0x800000, which becomes -8388608 and so -1.0.
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(v / 8388608.0);
    }
    default: return static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
    }
}

}  // namespace

std::optional<WavFile> WavFile::parse(const QByteArray& bytes, QString* error) {
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE file");

    std::uint16_t encoding = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    const char* samples = nullptr;
    qsizetype sampleBytes = 0;

    qsizetype pos = 12;
    while (pos + 8 <= size) {
        const char* chunk = data + pos;
        const qsizetype length = le32(chunk + 4);
        // A declared length can run past the end of the bytes, so reads are bounded by what is
        // really there. The step to the next chunk still uses the declared length, which then ends
        // the loop.
        const qsizetype available = std::min<qsizetype>(length, size - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16) return fail(error, "format chunk too short");
            encoding = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            blockAlign = le16(chunk + 20);
            bits = le16(chunk + 22);
            if (encoding == kExtensible) {
                if (available < 40) return fail(error, "extensible format chunk too short");
                encoding = le16(chunk + 32);   // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            samples = chunk + 8;
            sampleBytes = available;   // a truncated file keeps what it holds
        }
        pos += 8 + length + (length & 1);   // chunks are padded to even sizes
    }

    if (!haveFormat) return fail(error, "no format chunk");
    if (!samples) return fail(error, "no data chunk");
    const bool pcm = encoding == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = encoding == kFloat && (bits == 32 || bits == 64);
    if (!pcm && !floating) return fail(error, "unsupported sample encoding");
    if (channels == 0 || rate == 0) return fail(error, "no channels or no sample rate");
    const int bytesPerSample = bits / 8;
    // With at least one channel and one byte per sample, this equality also rules out a zero
    // divisor below.
    if (blockAlign != channels * bytesPerSample) return fail(error, "inconsistent block alignment");

    WavFile wav;
    wav.format = AudioFormat{static_cast<double>(rate), channels};
    // For 16-bit stereo the block is 4 bytes, so 4003 data bytes give 1000 frames and 2000 floats.
    const qsizetype frames = sampleBytes / blockAlign;   // a partial last frame is dropped
    wav.samples.resize(static_cast<std::size_t>(frames) * channels);
    for (qsizetype i = 0; i < frames * channels; ++i)
        wav.samples[static_cast<std::size_t>(i)] = sampleAt(samples + i * bytesPerSample, encoding, bits);
    return wav;
}

std::optional<WavFile> WavFile::read(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    return parse(file.readAll(), error);
}
