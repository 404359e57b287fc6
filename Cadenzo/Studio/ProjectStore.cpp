#include "ProjectStore.h"

#include "ProjectCoding.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Localization.h"
#include "Platform/SystemError.h"
#include "Scripts/ScriptCoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const QString kProjectFileName = QStringLiteral("project.json");

// The whole content of a regular file, or none. Anything else at the path (a folder, a pipe,
// a device) is not a project file and is never opened: opening a pipe would block.
std::optional<QByteArray> readRegularFile(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return content;
}

// The one place project.json is written: the bytes go to a temporary file beside it that then
// replaces the old file, so the old content stays whole when anything fails.
void writeProjectFile(const QString& path, const QByteArray& bytes) {
    if (const auto failure = AtomicFile::write(path, bytes))
        throw ProjectStoreError(ProjectStoreError::Kind::write, path, SystemError::text(failure->code));
}

// Whether `path` lies below `folder`, both clean.
bool isInside(const QString& path, const QString& folder) {
    return path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

QString ProjectStoreError::localizedDescription() const {
    switch (m_kind) {
    case Kind::folder: return Localization::format(QStringLiteral("projects.error.folder %@ %@"), m_path, m_reason);
    case Kind::encoding: return Localization::format(QStringLiteral("projects.error.encoding %@"), m_reason);
    case Kind::write: return Localization::format(QStringLiteral("projects.error.write %@ %@"), m_path, m_reason);
    }
    return m_reason;
}

QString ProjectStore::defaultRoot() { return AppPaths::applicationDataFolder() + QStringLiteral("/Projects"); }

ProjectStore::ProjectStore(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

QString ProjectStore::projectFolder(const QUuid& projectID) const {
    return m_root + QLatin1Char('/') + ScriptCoding::canonicalId(projectID);
}

QString ProjectStore::takesFolder(const QUuid& projectID) const { return projectFolder(projectID) + QStringLiteral("/takes"); }

QString ProjectStore::projectFile(const QUuid& projectID) const {
    return projectFolder(projectID) + QLatin1Char('/') + kProjectFileName;
}

QList<RecordingProject> ProjectStore::loadAll() const {
    QList<RecordingProject> projects;
    std::error_code error;
    const std::filesystem::path folder(QFile::encodeName(m_root).toStdString());
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return projects;
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        const QString entry = QFile::decodeName(entries->path().c_str());
        const std::optional<QByteArray> content = readRegularFile(entry + QLatin1Char('/') + kProjectFileName);
        if (!content) continue;
        std::optional<RecordingProject> project = ProjectCoding::decode(*content);
        if (project) projects.append(std::move(*project));
    }
    std::stable_sort(projects.begin(), projects.end(),
                     [](const RecordingProject& a, const RecordingProject& b) { return a.updatedAt > b.updatedAt; });
    return projects;
}

void ProjectStore::save(const RecordingProject& project) const {
    const QString takes = takesFolder(project.id);
    if (!AppPaths::ensureFolder(takes)) {
        const int reason = errno;
        throw ProjectStoreError(ProjectStoreError::Kind::folder, takes, QString::fromLocal8Bit(std::strerror(reason)));
    }
    QString failedMember;
    const std::optional<QByteArray> bytes = ProjectCoding::encode(project, &failedMember);
    if (!bytes) throw ProjectStoreError(ProjectStoreError::Kind::encoding, projectFile(project.id), failedMember);
    writeProjectFile(projectFile(project.id), *bytes);
}

std::optional<QString> ProjectStore::filePath(const QUuid& projectID, const QString& relativePath) const {
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) || relativePath.contains(QChar(0))) {
        return std::nullopt;
    }
    const QString folder = projectFolder(projectID);
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relativePath);
    if (!isInside(path, folder) || path == projectFile(projectID)) return std::nullopt;

    // A path can stay inside on paper while a link on the way leads out: follow what exists.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty()) return path;  // nothing there yet, so nothing to follow
    QString existing = path;
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink() && existing != folder) {
        existing = QFileInfo(existing).path();
    }
    const QString realPath = QFileInfo(existing).canonicalFilePath();
    if (realPath.isEmpty()) return std::nullopt;  // a dangling link
    if (existing == path) {
        if (!isInside(realPath, realFolder) || realPath == realFolder + QLatin1Char('/') + kProjectFileName) return std::nullopt;
    } else if (realPath != realFolder && !isInside(realPath, realFolder)) {
        return std::nullopt;
    }
    return path;
}

void ProjectStore::deleteFiles(const Take& take, const QUuid& projectID) const {
    QStringList paths{take.file};
    paths += take.subclips;
    for (const QString& relative : std::as_const(paths)) {
        const std::optional<QString> path = filePath(projectID, relative);
        // QFile::remove unlinks files and links only, never a folder.
        if (path) QFile::remove(*path);
    }
}
