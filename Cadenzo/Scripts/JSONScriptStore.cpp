/*
 * Keeps scripts as separate JSON files in one folder, with ScriptCoding turning them into bytes
 * and back and AtomicFile writing them. Loading and saving first make sure the folder exists;
 * deleting does not, since a missing file already counts as deleted. A folder that cannot be used,
 * a failed write or a failed removal throws ScriptStoreError with localized text, while a single
 * bad file only adds its name to the skipped list. No script is cached, so each load reads the
 * folder afresh.
 */
#include "JSONScriptStore.h"

#include "ScriptCoding.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Localization.h"
#include "Platform/SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// SystemError::text takes an errno number, which only these two categories hold here; a code of
// another category brings its own message.
QString describe(const std::error_code& error) {
    return error.category() == std::generic_category() || error.category() == std::system_category()
               ? SystemError::text(error.value())
               : QString::fromLocal8Bit(error.message());
}

// "<ID>.json" for the canonical id in either letter case.
bool isScriptFileName(const QString& name) {
    return name.endsWith(QStringLiteral(".json")) && ScriptCoding::parseId(QStringView(name).chopped(5)).has_value();
}

// A temporary of one of our script files that a killed save left behind: "<ID>.json.XXXXXX".
bool isStaleTemporary(const QString& name) {
    // The target is the name without the temporary suffix, so temporaries of files that are not
    // scripts are left alone.
    const std::optional<QString> target = AtomicFile::temporaryTarget(name);
    return target && isScriptFileName(*target);
}

// The whole content of a regular file, or none. Anything else at the path (a folder, a
// pipe, a device) is not a script file and is never opened: opening a pipe would block.
std::optional<QByteArray> readRegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray content = file.readAll();
    // readAll() returns what it got before a failure, so without this test a partial read would
    // pass for the whole content.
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
    // Cleared so that an older failure is not reported below; if nothing sets it, the message
    // falls back to ENOTDIR.
    errno = 0;
    if (!AppPaths::ensurePrivateFolder(m_directory) || !QFileInfo(m_directory).isDir()) {
        throw ScriptStoreError(Localization::format(QStringLiteral("file.error.createFolder %@ %@"), m_directory,
                                                    SystemError::text(errno ? errno : ENOTDIR)));
    }
}

JSONScriptStore::Loaded JSONScriptStore::load() {
    createDirectory();
    Loaded loaded;
    std::error_code error;
    const std::filesystem::path folder(QFile::encodeName(m_directory).toStdString());
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        throw ScriptStoreError(Localization::format(QStringLiteral("file.error.listFolder %@ %@"), m_directory, describe(error)));
    }
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        // A failed increment also ends the iteration, so the test after the loop is what tells a
        // broken listing from a complete one.
        if (error) break;
        const QString name = QFile::decodeName(entries->path().filename().c_str());
        // Comes before the suffix test, which would pass over these names because they do not end
        // in ".json".
        if (isStaleTemporary(name)) {
            // Only the process that made it could finish it, and that save never finished;
            // the copy may hold the text of a script deleted since.
            std::error_code ignored;
            // is_regular_file follows links, hence the second test. A failed removal is ignored
            // and does not stop the load.
            if (entries->is_regular_file(ignored) && !entries->is_symlink(ignored)) ::unlink(entries->path().c_str());
            continue;
        }
        if (!name.endsWith(QStringLiteral(".json"))) continue;
        const std::optional<QByteArray> content = readRegularFile(m_directory + QLatin1Char('/') + name);
        std::optional<Script> script;
        if (content) script = ScriptCoding::decode(*content);
        if (script) loaded.scripts.append(std::move(*script));
        else loaded.skippedFiles.append(name);
    }
    if (error) {
        throw ScriptStoreError(Localization::format(QStringLiteral("file.error.listFolder %@ %@"), m_directory, describe(error)));
    }
    return loaded;
}

QList<Script> JSONScriptStore::loadAll() { return load().scripts; }

void JSONScriptStore::save(const Script& script) {
    createDirectory();
    // Encoding comes before the write, so a script that cannot be encoded leaves its earlier file
    // as it was.
    const std::optional<QByteArray> bytes = ScriptCoding::encode(script);
    if (!bytes) {
        throw ScriptStoreError(
            Localization::format(QStringLiteral("script.error.dateRange %@"), ScriptCoding::canonicalId(script.id)));
    }
    if (const auto failure = AtomicFile::write(filePath(script.id), *bytes, AtomicFile::Access::ownerOnly))
        throw ScriptStoreError(failure->description());
}

void JSONScriptStore::deleteScript(const QUuid& id) {
    const QString path = filePath(id);
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which still has to be removed.
    if (!info.exists() && !info.isSymLink()) return;
    // ENOENT means the file vanished after the test above, which is the result wanted.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw ScriptStoreError(Localization::format(QStringLiteral("file.error.remove %@ %@"), path, SystemError::text(errno)));
}
