#include "AtomicFile.h"

#include "FileDescriptor.h"
#include "Localization.h"
#include "SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

namespace AtomicFile {
namespace {

constexpr int kTemporarySuffixLength = 6;
constexpr int kNameAttempts = 100;

bool isSuffixCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QByteArray randomSuffix() {
    static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(kTemporarySuffixLength, Qt::Uninitialized);
    for (char& c : suffix) c = kCharacters[QRandomGenerator::global()->bounded(int(sizeof kCharacters - 1))];
    return suffix;
}

// The temporary file, unlinked on every way out unless it was renamed into place.
class Temporary {
public:
    ~Temporary() {
        if (!path.isEmpty()) ::unlink(path.constData());
    }
    QByteArray path;
};

// The file the write ends in: the target itself, or what a symbolic link there points to.
QByteArray resolvedTarget(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty()) return QFile::encodeName(QDir::cleanPath(target));
    }
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, static_cast<size_t>(size));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

int syncData(int fd) {
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The folder's entry for the renamed file reaches the disk too. A file system that cannot
// sync a folder (EINVAL) has nothing more to do; the data itself is already on the disk.
void syncFolder(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const FileDescriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

std::mutex gateLock;
std::shared_ptr<const std::function<bool(const QString&)>> testGate;  // guarded by gateLock

bool gateLetsThrough(const QString& path) {
    std::shared_ptr<const std::function<bool(const QString&)>> gate;
    {
        const std::lock_guard<std::mutex> lock(gateLock);
        gate = testGate;
    }
    return !gate || (*gate)(path);
}

}  // namespace

void setTestWriteGate(std::function<bool(const QString& path)> gate) {
    const std::lock_guard<std::mutex> lock(gateLock);
    testGate = gate ? std::make_shared<const std::function<bool(const QString&)>>(std::move(gate)) : nullptr;
}

QString Failure::description() const {
    return Localization::format(QStringLiteral("file.error.write %@ %@"), QDir::toNativeSeparators(path),
                                SystemError::text(code));
}

std::optional<Failure> write(const QString& path, QByteArrayView bytes, Access access) {
    if (!gateLetsThrough(path)) return std::nullopt;
    const auto failure = [&path](int code) { return std::optional<Failure>(Failure{code, path}); };
    const QByteArray target = resolvedTarget(path);

    mode_t mode = 0666;  // less the umask, which open() applies
    bool keepMode = false;
    struct stat existing {};
    if (access == Access::ownerOnly) {
        mode = 0600;
    } else if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        keepMode = true;
    }

    Temporary temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < kNameAttempts && fd.get() < 0; ++attempt) {
        const QByteArray candidate = target + '.' + randomSuffix();
        fd.reset(::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.get() >= 0) temporary.path = candidate;
        else if (errno != EEXIST) return failure(errno);
    }
    if (fd.get() < 0) return failure(EEXIST);

    if (access == Access::ownerOnly && ::fchmod(fd.get(), 0600) != 0) return failure(errno);
    // The owner may not be able to hand the mode of someone else's file on; that is no reason
    // not to save.
    if (keepMode) ::fchmod(fd.get(), existing.st_mode & 07777);

    if (!writeAll(fd.get(), bytes.data(), bytes.size())) return failure(errno);
    if (syncData(fd.get()) != 0) return failure(errno);
    if (::close(fd.release()) != 0 && errno != EINTR) return failure(errno);
    if (::rename(temporary.path.constData(), target.constData()) != 0) return failure(errno);
    temporary.path.clear();
    syncFolder(target);
    return std::nullopt;
}

std::optional<QString> temporaryTarget(const QString& fileName) {
    const qsizetype dot = fileName.size() - kTemporarySuffixLength - 1;
    if (dot < 1 || fileName[dot] != u'.') return std::nullopt;
    for (qsizetype i = dot + 1; i < fileName.size(); ++i)
        if (!isSuffixCharacter(fileName[i])) return std::nullopt;
    return fileName.left(dot);
}

}  // namespace AtomicFile
