#pragma once

#include "ScriptStore.h"

#include <QHash>
#include <QMutex>

// A store that keeps scripts in memory only; safe to call from any thread. Never fails.
class MemoryScriptStore : public ScriptStore {
public:
    // The scripts in the table's own (unspecified) order.
    QList<Script> loadAll() override;
    void save(const Script& script) override;
    void deleteScript(const QUuid& id) override;

private:
    QMutex lock;
    QHash<QUuid, Script> scripts;
};
