#include "StudioTemporary.h"

#include "Platform/AppPaths.h"
#include "Platform/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The longest note read back: a path.
constexpr qint64 kLongestNote = 4096;

QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Where the hidden films being written are noted, one file per film named by its UUID.
QString notesFolder() { return AppPaths::applicationDataFolder() + QStringLiteral("/Studio/Temporary Films"); }

QString filmName(const QString& uuid) { return QStringLiteral(".cadenzo-") + uuid + QStringLiteral(".mp4"); }

// The folder at `path`, open, when the system resolves it to exactly `path`: no link, no "." or
// ".." anywhere on the way. None otherwise, or when it is gone. What is then done in it is
// done through the descriptor, so a link put in its place later leads nowhere else either.
FileDescriptor openResolvedFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    FileDescriptor folder(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return folder;
    char resolved[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(folder.get());
    const ssize_t length = ::readlink(self.constData(), resolved, sizeof resolved);
    if (length != name.size() || std::memcmp(resolved, name.constData(), std::size_t(length)) != 0)
        return FileDescriptor();
    return folder;
}

// Removes the regular file `name` in `folder` when no process holds it locked; a link is never
// followed.
bool removeIfAbandoned(const FileDescriptor& folder, const QString& name) {
    const QByteArray file = QFile::encodeName(name);
    const FileDescriptor opened(
        ::openat(folder.get(), file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (opened.get() < 0) return false;
    struct stat status {};
    const bool abandoned =
        ::fstat(opened.get(), &status) == 0 && S_ISREG(status.st_mode) && ::flock(opened.get(), LOCK_EX | LOCK_NB) == 0;
    return abandoned && ::unlinkat(folder.get(), file.constData(), 0) == 0;
}

bool existsIn(const FileDescriptor& folder, const QString& name) {
    struct stat status {};
    return ::fstatat(folder.get(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

StudioTemporary::StudioTemporary(Kind kind, const QString& folder) {
    const QString uuid = uuidText();
    switch (kind) {
    case Kind::exportSound: m_path = QDir::tempPath() + QStringLiteral("/cadenzo-") + uuid + QStringLiteral(".caf"); break;
    case Kind::captionSound: m_path = QDir::tempPath() + QStringLiteral("/captions-") + uuid + QStringLiteral(".caf"); break;
    case Kind::film: m_path = folder + QLatin1Char('/') + filmName(uuid); break;
    }
    // The note comes first, so that no film is ever made without one (a note whose film never
    // came is removed at the next start).
    if (kind == Kind::film && AppPaths::ensurePrivateFolder(notesFolder())) {
        m_note = notesFolder() + QLatin1Char('/') + uuid;
        // The note names the film in its folder as the system resolves it (the clean-up removes
        // nothing behind a link), whatever way the export reached that folder.
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        const QString noted = (resolved.isEmpty() ? folder : resolved) + QLatin1Char('/') + filmName(uuid);
        QFile note(m_note);
        if (!note.open(QIODevice::WriteOnly | QIODevice::NewOnly) || note.write(QFile::encodeName(noted)) < 0) {
            note.remove();
            m_note.clear();
        }
    }
    // A film becomes the user's file once it is in place: it gets the usual permissions.
    const mode_t mode = kind == Kind::film ? 0666 : 0600;
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (m_fd < 0) {
        m_error = errno;
        forget();
        return;
    }
    ::flock(m_fd, LOCK_EX);
}

StudioTemporary::~StudioTemporary() {
    if (m_fd >= 0) ::unlink(QFile::encodeName(m_path).constData());
    forget();
}

void StudioTemporary::release() { forget(); }

void StudioTemporary::forget() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_note.isEmpty()) QFile::remove(m_note);
    m_note.clear();
}

int StudioTemporary::removeLeftovers() {
    int removed = 0;
    static const QRegularExpression ours(
        QStringLiteral("^(cadenzo|captions)-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.caf$"));
    const QDir temporary(QDir::tempPath());
    const FileDescriptor temporaryFolder(
        ::open(QFile::encodeName(temporary.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QString& name : temporary.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (ours.match(name).hasMatch() && removeIfAbandoned(temporaryFolder, name)) ++removed;
    }

    static const QRegularExpression noteName(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
    const QDir notes(notesFolder());
    for (const QString& name : notes.entryList(QDir::Files)) {
        if (!noteName.match(name).hasMatch()) continue;
        QFile note(notes.filePath(name));
        if (!note.open(QIODevice::ReadOnly)) continue;
        const QString film = QFile::decodeName(note.read(kLongestNote));
        note.close();
        // A note names only the film of its own UUID, in a folder it names as the system
        // resolves it: never another file, nor one behind a link.
        const QFileInfo named(film);
        const FileDescriptor folder = named.isAbsolute() && named.fileName() == filmName(name)
                                          ? openResolvedFolder(film.left(film.lastIndexOf(QLatin1Char('/'))))
                                          : FileDescriptor();
        if (folder.get() >= 0 && removeIfAbandoned(folder, filmName(name))) ++removed;
        // A film that is gone, or was no film of ours, needs no note; one still being written keeps it.
        if (folder.get() < 0 || !existsIn(folder, filmName(name))) note.remove();
    }
    return removed;
}
