#pragma once

#include "RecordingProject.h"
#include "Take.h"

#include "Platform/LocalizedError.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A failed save: which step failed (making the folders, encoding, writing the file) and the
// system's or the coder's reason; its description is the localised text the studio shows.
class ProjectStoreError : public LocalizedError {
public:
    enum class Kind { folder, encoding, write };

    ProjectStoreError(Kind kind, QString path, QString reason)
        : m_kind(kind), m_path(std::move(path)), m_reason(std::move(reason)) {}

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    QString reason() const { return m_reason; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_path;
    QString m_reason;
};

// The recording projects on disk, one folder per project under `root`:
//   <root>/<ID>/project.json   the project (see ProjectCoding)
//   <root>/<ID>/takes/         its movie files
// with <ID> the project's id in upper case. The store holds nothing but the root: no cache, no
// index, no lock. Called on the main thread.
class ProjectStore {
public:
    // The application's projects: AppPaths::applicationDataFolder() + "/Projects".
    static QString defaultRoot();

    explicit ProjectStore(QString root = defaultRoot());

    QString root() const { return m_root; }
    QString projectFolder(const QUuid& projectID) const;
    QString takesFolder(const QUuid& projectID) const;
    QString projectFile(const QUuid& projectID) const;

    // Every project that can be read, latest `updatedAt` first; projects with equal times keep
    // the order of the folder listing. An entry that is not a folder with a readable
    // project.json is left out and left alone; a missing or unreadable root gives an empty
    // list. A project is listed with the id in its file, whatever its folder is called.
    QList<RecordingProject> loadAll() const;

    // Makes <root>/<ID>/takes (and every missing folder above it), encodes the project and
    // replaces project.json atomically: a reader sees the old file or the new one whole.
    // Throws ProjectStoreError from the first step that fails; the old file stays whole.
    void save(const RecordingProject& project) const;

    // Removes the take's movie file, then its sentence clips in order, ignoring every failure.
    // A path that does not resolve to a file inside the project folder (see filePath) is not
    // touched. project.json is not changed: the caller drops the take and saves.
    void deleteFiles(const Take& take, const QUuid& projectID) const;

    // The location of a path that project.json holds relative to the project folder (a take's
    // file or clip), or none when it leads anywhere but inside the folder: an absolute path,
    // ".." beyond the folder, a link out of it, the folder itself or its project.json. Paths
    // from a file are never trusted further than this.
    std::optional<QString> filePath(const QUuid& projectID, const QString& relativePath) const;

private:
    QString m_root;
};
