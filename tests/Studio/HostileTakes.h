#pragma once

#include "ExportFixtures.h"
#include "FilmFixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

// Take files as a project folder from elsewhere may hold them, made by the tests: text that
// would send a reader to other files, and films whose headers lie about their length or size.
namespace HostileTakes {

inline bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(text) == text.size();
}

// A media playlist naming `target`, to be saved under a take's name.
inline QByteArray playlist(const QString& target) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + QFile::encodeName(target) + "\n#EXT-X-ENDLIST\n";
}

// A concatenation script naming `target` (a name beside it, which the script reader allows).
inline QByteArray concatScript(const QString& target) {
    return "ffconcat version 1.0\nfile '" + QFile::encodeName(target) + "'\n";
}

// A second of red pictures with a tone: what a hostile take would show instead of its own.
inline bool writeRedFilm(const QString& path) {
    return FilmFixtures::writeTake(path, QStringLiteral("color=c=red:s=160x120:r=30:d=1"), MediaFixtures::tone(1.0));
}

inline void putBigEndian16(QByteArray& bytes, qsizetype at, int value) {
    bytes[at] = char((value >> 8) & 0xff);
    bytes[at + 1] = char(value & 0xff);
}

// A fifth of a second of 48 × 32 Motion-JPEG pictures with sound whose header and pictures
// then claim `width` × `height`: a file of a few kilobytes that asks a decoder for pictures of
// that size. Made with the ffmpeg program; false when it is missing or fails.
inline bool writeTakeClaimingPictureSize(const QString& path, int width, int height) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) return false;
    QProcess make;
    make.start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=48x32:r=30:d=0.2"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=0.2"),
                        QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                        QStringLiteral("-f"), QStringLiteral("mov"), path});
    if (!make.waitForFinished(30000) || make.exitCode() != 0) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    file.close();
    // The sample description (width, height), the track header (16.16 fixed point) and every
    // picture's frame header (height, width).
    const qsizetype description = bytes.indexOf(QByteArray::fromHex("00300020"));
    const qsizetype track = bytes.indexOf(QByteArray::fromHex("0030000000200000"));
    if (description < 0 || track < 0) return false;
    putBigEndian16(bytes, description, width);
    putBigEndian16(bytes, description + 2, height);
    putBigEndian16(bytes, track, width);
    putBigEndian16(bytes, track + 4, height);
    for (qsizetype at = bytes.indexOf("\xff\xc0"); at >= 0; at = bytes.indexOf("\xff\xc0", at + 2)) {
        putBigEndian16(bytes, at + 5, height);
        putBigEndian16(bytes, at + 7, width);
    }
    return writeText(path, bytes);
}

// Makes the movie header of a QuickTime file at `path` claim `seconds`, leaving its tracks as
// they are. False when the file has no movie header.
inline bool claimContainerLength(const QString& path, double seconds) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    const qsizetype header = bytes.indexOf("mvhd");
    if (header < 0 || bytes.at(header + 4) != 0) return false;  // version 0: 32-bit times
    const auto at = [&](qsizetype offset) { return quint32(quint8(bytes.at(header + offset))); };
    const quint32 timescale = at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19);
    const auto duration = quint32(seconds * timescale);
    for (int i = 0; i < 4; ++i) bytes[header + 20 + i] = char((duration >> (24 - 8 * i)) & 0xff);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// `seconds` of small red pictures at 30 a second, and how a take's writer encodes them.
inline std::vector<MediaFrame> redPictures(double seconds) {
    return MediaFixtures::frames(QStringLiteral("color=c=red:s=160x120:r=30:d=%1").arg(seconds));
}

inline MediaVideoSettings redPictureSettings() {
    MediaVideoSettings video;
    video.width = 160;
    video.height = 120;
    video.preset = QStringLiteral("ultrafast");
    return video;
}

// A take whose two pictures lie `seconds` apart: the first is held all that time, so the take
// truly lasts that long in a few kilobytes.
inline bool writeHeldPictureTake(const QString& path, double seconds) {
    const std::vector<MediaFrame> pictures = redPictures(0.1);
    if (pictures.empty()) return false;
    auto writer = MediaWriter::create(path, redPictureSettings(), std::nullopt);
    return writer && writer->writeVideo(pictures.front(), 0) &&
           writer->writeVideo(pictures.back(), std::int64_t(seconds * 30)) && writer->finish();
}

// A WAV file of `count` 16-bit samples of a quiet buzz whose header says `rate` samples a second.
inline QByteArray waveAtRate(quint32 rate, int count) {
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        const qint16 sample = qint16(i % 64 < 32 ? 4000 : -4000);
        data.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
    }
    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xff);
        return bytes;
    };
    const auto le16 = [](quint16 value) {
        QByteArray bytes(2, '\0');
        bytes[0] = char(value & 0xff);
        bytes[1] = char(value >> 8);
        return bytes;
    };
    return "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
           le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(data.size())) + data;
}

// Three seconds of pictures with a tone kept as raw float samples, in a QuickTime file whose
// sound description then says `rate` (1 to 65,535) samples a second, while the sound track's
// length still says three seconds. False when it cannot be made.
inline bool writeFilmWithSoundAtRate(const QString& path, int rate) {
    const std::vector<MediaFrame> pictures = redPictures(3.0);
    if (pictures.empty()) return false;
    MediaAudioSettings sound;
    sound.encoder = QStringLiteral("pcm_f32le");
    {
        auto writer = MediaWriter::create(path, redPictureSettings(), sound);
        if (!writer) return false;
        for (std::size_t i = 0; i < pictures.size(); ++i)
            if (!writer->writeVideo(pictures[i], std::int64_t(i))) return false;
        const std::vector<float> tone = MediaFixtures::tone(3.0);
        if (!writer->writeAudio(tone.data(), int(tone.size()), 0) || !writer->finish()) return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    file.close();
    // The sound sample description ("fl32", version 0 or 1) holds the rate as 16.16 fixed
    // point, 28 bytes after its type.
    const qsizetype entry = bytes.indexOf("fl32");
    if (entry < 0 || rate < 1 || rate > 0xffff) return false;
    putBigEndian16(bytes, entry + 28, rate);
    return writeText(path, bytes);
}

// The 8-bit check of a FLAC frame's header (polynomial x^8 + x^2 + x + 1).
inline quint8 flacHeaderCheck(const QByteArray& bytes, qsizetype from, qsizetype to) {
    quint8 check = 0;
    for (qsizetype i = from; i < to; ++i) {
        check ^= quint8(bytes.at(i));
        for (int bit = 0; bit < 8; ++bit) check = quint8(check & 0x80 ? (check << 1) ^ 0x07 : check << 1);
    }
    return check;
}

// Three seconds of pictures with FLAC sound at 8,001 samples a second in Matroska, one of whose
// last blocks then says `rate` (each FLAC block states its own rate; 8,001 makes the encoder
// write it in full, in two bytes that are changed in place). Made with the ffmpeg program;
// false when it is missing or fails.
inline bool writeTakeWhoseSoundChangesRate(const QString& path, quint16 rate) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) return false;
    QProcess make;
    make.start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=160x120:r=30:d=3"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=d=3:sample_rate=8001"), QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                        QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-f"), QStringLiteral("matroska"), path});
    if (!make.waitForFinished(30000) || make.exitCode() != 0) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    file.close();
    // Every block header that states its rate in two bytes (rate code 13) and whose check holds.
    struct Header {
        qsizetype start, rate, check;
    };
    std::vector<Header> headers;
    for (qsizetype at = bytes.indexOf("\xff\xf8"); at >= 0 && at + 12 < bytes.size(); at = bytes.indexOf("\xff\xf8", at + 2)) {
        const int sizeCode = quint8(bytes.at(at + 2)) >> 4;
        if ((quint8(bytes.at(at + 2)) & 0x0f) != 13) continue;
        const quint8 lead = quint8(bytes.at(at + 4));  // the block's number, UTF-8 coded
        qsizetype next = at + 4 + (lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1);
        next += sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
        if (flacHeaderCheck(bytes, at, next + 2) == quint8(bytes.at(next + 2))) headers.push_back({at, next, next + 2});
    }
    if (headers.size() < 4) return false;
    const Header& changed = headers[headers.size() - 2];
    putBigEndian16(bytes, changed.rate, rate);
    bytes[changed.check] = char(flacHeaderCheck(bytes, changed.start, changed.check));
    return writeText(path, bytes);
}

// Watches a file for being opened (inotify), so a test can tell that nothing read it.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenWatch() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool isWatching() const { return m_watch >= 0; }
    // Whether the file was opened since the last call.
    bool opened() {
        char events[4096];
        bool any = false;
        while (::read(m_fd, events, sizeof events) > 0) any = true;
        return any;
    }

private:
    int m_fd;
    int m_watch = -1;
};

}  // namespace HostileTakes
