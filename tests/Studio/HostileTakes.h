#pragma once

#include "ExportFixtures.h"
#include "FilmFixtures.h"

#include <QFile>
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
