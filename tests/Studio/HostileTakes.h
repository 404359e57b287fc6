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

// A take whose two pictures lie `seconds` apart: the first is held all that time, so the take
// truly lasts that long in a few kilobytes.
inline bool writeHeldPictureTake(const QString& path, double seconds) {
    const std::vector<MediaFrame> pictures = MediaFixtures::frames(QStringLiteral("color=c=red:s=160x120:r=30:d=0.1"));
    if (pictures.empty()) return false;
    MediaVideoSettings video;
    video.width = 160;
    video.height = 120;
    video.preset = QStringLiteral("ultrafast");
    auto writer = MediaWriter::create(path, video, std::nullopt);
    return writer && writer->writeVideo(pictures.front(), 0) &&
           writer->writeVideo(pictures.back(), std::int64_t(seconds * 30)) && writer->finish();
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
