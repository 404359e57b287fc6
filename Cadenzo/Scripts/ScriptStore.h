#pragma once

#include "Script.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <stdexcept>

// A failed store operation: the file or coding error, with its description as the system
// gave it.
class ScriptStoreError : public std::runtime_error {
public:
    explicit ScriptStoreError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    QString description() const { return m_description; }

private:
    QString m_description;
};

// Where the library keeps its scripts. Every operation either completes or throws
// ScriptStoreError; the store reports through no other channel.
class ScriptStore {
public:
    virtual ~ScriptStore() = default;

    // Every script that can be read.
    virtual QList<Script> loadAll() = 0;
    // Creates or replaces the stored copy with the script's id.
    virtual void save(const Script& script) = 0;
    // Removes the stored copy of `id`; nothing stored is not an error.
    virtual void deleteScript(const QUuid& id) = 0;
};
