/*
 * Works out the application's folders from the environment on each call, creates them and finds
 * programs beside the running one. The folder functions only build paths; ensureFolder() creates
 * what is missing, and ensurePrivateFolder() builds on it and then narrows permissions up to the
 * application's own root. Nothing is cached, so a changed variable takes effect on the next call.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace AppPaths {
namespace {

// An unset, empty or relative value is ignored: XDG_DATA_HOME=data gives ~/.local/share. Cleaning
// the path drops a trailing slash, which the prefix comparison in ensurePrivateFolder() relies on.
QString fromEnvironment(const char* name, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

}  // namespace

QString applicationDataFolder() {
    return fromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Cadenzo");
}

QString logFolder() {
    return fromEnvironment("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Cadenzo");
}

QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Unlike the other base folders this one must already exist; it is not created here, and the
    // data folder stands in for it.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/Cadenzo");
    return applicationDataFolder();
}

QString configHome() { return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config")); }

namespace {

// Takes group and other permissions away from a folder of ours; a symbolic link or anything
// but a folder is left as it is.
bool makeOwnerOnly(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat() looks at the link itself, so a symbolic link fails the folder test and chmod() is
    // not reached.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 077) == 0) return true;
    // Keeps the owner's and the special bits: 0755 becomes 0700, and 02775 becomes 02700.
    return ::chmod(native.constData(), info.st_mode & 07700) == 0;
}

}  // namespace

// Recurses upwards to the nearest existing folder, then creates downwards from there. The file
// system root is its own parent, which ends the recursion.
bool ensureFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !ensureFolder(parent)) return false;
    const QByteArray native = QFile::encodeName(path);
    // When another process creates the folder first, mkdir() fails, and the second check still
    // counts that as success.
    return ::mkdir(native.constData(), 0700) == 0 || QFileInfo(path).isDir();
}

bool ensurePrivateFolder(const QString& path) {
    if (!ensureFolder(path)) return false;
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString root;
    for (const QString& own : {applicationDataFolder(), logFolder(), runtimeFolder()}) {
        // The added slash keeps siblings apart: /data/CadenzoOld is not inside /data/Cadenzo.
        if (folder == own || folder.startsWith(own + QLatin1Char('/'))) {
            root = own;
            break;
        }
    }
    // From the folder up to (and with) the root of ours that holds it; without one, the folder alone.
    for (QString at = folder;; at = QFileInfo(at).path()) {
        makeOwnerOnly(at);
        // For scripts/a under the data folder, the walk handles a, then scripts, then the data
        // folder itself, and stops. The length comparison is a second stop that keeps it from
        // climbing above the root.
        if (root.isEmpty() || at == root || at.size() <= root.size()) break;
    }
    return QFileInfo(folder).isDir();
}

QString companionProgram(const QString& name) {
    if (!QCoreApplication::instance()) return {};
    const QString programFolder = QCoreApplication::applicationDirPath();
    // The order decides which copy wins: for a program in /usr/bin, /usr/libexec/cadenzo is tried
    // before /usr/bin itself.
    for (const QString& candidate : {programFolder + QStringLiteral("/../libexec/cadenzo/") + name,
                                     programFolder + QLatin1Char('/') + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return QDir::cleanPath(candidate);
    }
    return {};
}

bool isInBuildTree(const QString& programPath) {
    for (QString folder = QDir::cleanPath(QFileInfo(programPath).absolutePath());; ) {
        if (QFileInfo::exists(folder + QStringLiteral("/CMakeCache.txt"))) return true;
        const QString parent = QFileInfo(folder).path();
        // Only the file system root is its own parent, so every folder above the program has been
        // checked by then.
        if (parent == folder) return false;
        folder = parent;
    }
}

bool runsFromBuildTree() { return isInBuildTree(QCoreApplication::applicationFilePath()); }

}  // namespace AppPaths
