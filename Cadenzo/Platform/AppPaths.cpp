#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace AppPaths {
namespace {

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
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/Cadenzo");
    return applicationDataFolder();
}

QString configHome() { return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config")); }

bool ensureFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !ensureFolder(parent)) return false;
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), 0700) == 0 || QFileInfo(path).isDir();
}

}  // namespace AppPaths
