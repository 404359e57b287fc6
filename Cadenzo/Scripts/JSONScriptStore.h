#pragma once

#include "ScriptStore.h"

#include <QString>
#include <QStringList>

// The script store of the application: one JSON file per script, named "<ID>.json" after
// the script's id in upper case, in one folder.
class JSONScriptStore : public ScriptStore {
public:
    // The store of the application's script library, in its data folder.
    static QString defaultDirectory();  // AppPaths::applicationDataFolder() + "/Scripts"

    explicit JSONScriptStore(QString directory = defaultDirectory());

    QString directory() const { return m_directory; }

    // Every script whose file can be read, in listing order. Only names ending in ".json"
    // (exactly) are read; a file that cannot be read or decoded is left out and untouched.
    // Temporaries of script files that a killed save left behind ("<ID>.json.XXXXXX") are
    // removed. The folder is made owner-only. Failing to create or list the folder throws.
    QList<Script> loadAll() override;
    // Writes the script's file atomically (owner-only): either the old file or the whole new
    // one remains, and a write that did not reach the disk whole throws.
    void save(const Script& script) override;
    void deleteScript(const QUuid& id) override;

    // loadAll() that also names the files it left out.
    struct Loaded {
        QList<Script> scripts;
        QStringList skippedFiles;  // file names in the folder
    };
    Loaded load();

    // "<ID>.json" in the folder.
    QString filePath(const QUuid& id) const;

private:
    void createDirectory() const;

    QString m_directory;
};
