#include "JSONScriptStore.h"

#include "ScriptCoding.h"

#include "Platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace {

QString describe(const std::error_code& error) { return QString::fromLocal8Bit(error.message()); }

// The whole content of a regular file, or none. Anything else at the path (a folder, a
// pipe, a device) is not a script file and is never opened: opening a pipe would block.
std::optional<QByteArray> readRegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return content;
}

}  // namespace

QString JSONScriptStore::defaultDirectory() { return AppPaths::applicationDataFolder() + QStringLiteral("/Scripts"); }

JSONScriptStore::JSONScriptStore(QString directory) : m_directory(std::move(directory)) {}

QString JSONScriptStore::filePath(const QUuid& id) const {
    return m_directory + QLatin1Char('/') + ScriptCoding::canonicalId(id) + QStringLiteral(".json");
}

void JSONScriptStore::createDirectory() const {
    if (!AppPaths::ensureFolder(m_directory) || !QFileInfo(m_directory).isDir()) {
        throw ScriptStoreError(QStringLiteral("Could not create the folder %1.").arg(m_directory));
    }
}

JSONScriptStore::Loaded JSONScriptStore::load() {
    createDirectory();
    Loaded loaded;
    std::error_code error;
    const std::filesystem::path folder(QFile::encodeName(m_directory).toStdString());
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        throw ScriptStoreError(QStringLiteral("Could not list the folder %1: %2").arg(m_directory, describe(error)));
    }
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        const QString name = QFile::decodeName(entries->path().filename().c_str());
        if (!name.endsWith(QStringLiteral(".json"))) continue;
        const std::optional<QByteArray> content = readRegularFile(m_directory + QLatin1Char('/') + name);
        std::optional<Script> script;
        if (content) script = ScriptCoding::decode(*content);
        if (script) loaded.scripts.append(std::move(*script));
        else loaded.skippedFiles.append(name);
    }
    if (error) {
        throw ScriptStoreError(QStringLiteral("Could not list the folder %1: %2").arg(m_directory, describe(error)));
    }
    return loaded;
}

QList<Script> JSONScriptStore::loadAll() { return load().scripts; }

void JSONScriptStore::save(const Script& script) {
    createDirectory();
    const std::optional<QByteArray> bytes = ScriptCoding::encode(script);
    if (!bytes) {
        throw ScriptStoreError(QStringLiteral("The script %1 could not be encoded: a date is outside the years 1 to 9999.")
                                   .arg(ScriptCoding::canonicalId(script.id)));
    }
    QSaveFile file(filePath(script.id));
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ScriptStoreError(QStringLiteral("Could not write %1: %2").arg(file.fileName(), reason));
    }
}

void JSONScriptStore::deleteScript(const QUuid& id) {
    const QString path = filePath(id);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return;
    QFile file(path);
    if (!file.remove()) throw ScriptStoreError(QStringLiteral("Could not remove %1: %2").arg(path, file.errorString()));
}
