/*
 * Readies a private folder for local sockets and opens listening sockets by path. prepare() runs
 * the depth check first, makes or tightens the folder, then lets accessFault() judge its final
 * status; listen() checks its path by itself and does not call prepare(). Faults travel as text,
 * and an empty string means success.
 */
#include "SocketFolder.h"

#include "AppPaths.h"
#include "SystemError.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace SocketFolder {
namespace {

// A socket address holds the path and its terminating zero.
constexpr qsizetype kLongestPathBytes = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;

}  // namespace

// Counts encoded bytes, not characters. On Linux sun_path has 108 bytes, so 107 are usable;
// "/instance.sock" takes 14, which leaves 93 for the folder.
QString depthFault(const QString& folder) {
    const QString longest = folder + QLatin1Char('/') + QLatin1String(kLongestSocketName);
    if (QFile::encodeName(longest).size() <= kLongestPathBytes) return {};
    return QStringLiteral("the folder %1 is too deep for Cadenzo's sockets: %2 would be longer than a local socket's %3 bytes")
        .arg(folder, longest)
        .arg(kLongestPathBytes);
}

QString accessFault(const QString& folder, const struct stat& info, uid_t user) {
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != user)
        return QStringLiteral("the folder %1 is owned by another user (%2), not by this one (%3)").arg(folder).arg(info.st_uid).arg(user);
    // Any group or other bit is enough to refuse: mode 0750 & 077 gives 050.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("the folder %1 is open to other users (mode %2) and cannot be made private")
            .arg(folder, QString::number(info.st_mode & 07777, 8));
    return {};
}

QString prepare(const QString& folder) {
    if (QString fault = depthFault(folder); !fault.isEmpty()) return fault;
    if (!AppPaths::ensureFolder(folder)) return QStringLiteral("the folder %1 cannot be made").arg(folder);
    const QByteArray native = QFile::encodeName(folder);
    const uid_t user = ::geteuid();
    struct stat info {};
    // Reads errno when called, so nothing may come between the failed stat() and this.
    const auto unreadable = [&] { return QStringLiteral("the folder %1 cannot be read: %2").arg(folder, SystemError::englishText(errno)); };
    if (::stat(native.constData(), &info) != 0) return unreadable();
    // Only a folder of the user's own is made private; another user's is left as it is.
    if (S_ISDIR(info.st_mode) && info.st_uid == user && (info.st_mode & 077) != 0) {
        ::chmod(native.constData(), info.st_mode & 07700);
        // Mode 0755 & 07700 leaves 0700. The status is read again because the result of chmod() is
        // not checked: if it failed, accessFault() still sees the open mode and refuses.
        if (::stat(native.constData(), &info) != 0) return unreadable();
    }
    return accessFault(folder, info, user);
}

QString addressFault(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A zero byte would end the C string early and name a different path.
    if (native.isEmpty() || native.contains('\0')) return QStringLiteral("the path %1 cannot name a local socket").arg(path);
    if (native.size() <= kLongestPathBytes) return {};
    return QStringLiteral("the path %1 is longer than a local socket's %2 bytes").arg(path).arg(kLongestPathBytes);
}

FileDescriptor listen(const QString& path, int backlog, QString& fault) {
    fault = addressFault(path);
    if (!fault.isEmpty()) return FileDescriptor();
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The extra byte is the terminating zero; addressFault() has already made sure that both fit.
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()) + 1);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(native.size()) + 1);

    // bind() fails on a path that exists, even a dead socket's, so it is cleared first; finding
    // nothing there is fine.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        fault = QStringLiteral("the place of the socket %1 is taken and cannot be cleared: %2").arg(path, SystemError::englishText(errno));
        return FileDescriptor();
    }
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Owner-only before it is bound, so the file is never open to others, not even for a moment.
    if (socket.get() < 0 || ::fchmod(socket.get(), S_IRUSR | S_IWUSR) != 0 ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(socket.get(), backlog) != 0) {
        // The chain above stops at its first failure, so errno belongs to that step.
        fault = QStringLiteral("%1 cannot be listened on: %2").arg(path, SystemError::englishText(errno));
        return FileDescriptor();
    }
    return socket;
}

}  // namespace SocketFolder
