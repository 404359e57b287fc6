/*
 * Keys scripts by id in a hash table under one mutex; saving a known id replaces its script.
 */
#include "MemoryScriptStore.h"

QList<Script> MemoryScriptStore::loadAll() {
    QMutexLocker locker(&lock);
    return scripts.values();
}

void MemoryScriptStore::save(const Script& script) {
    QMutexLocker locker(&lock);
    scripts.insert(script.id, script);
}

void MemoryScriptStore::deleteScript(const QUuid& id) {
    QMutexLocker locker(&lock);
    scripts.remove(id);
}
