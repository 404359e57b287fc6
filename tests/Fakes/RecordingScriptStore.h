#pragma once

#include "Scripts/ScriptStore.h"

#include <QList>
#include <QUuid>

// A script store that records every call and fails on request.
class RecordingScriptStore final : public ScriptStore {
public:
    QList<Script> stored;          // what loadAll() returns, in this order
    QList<Script> saves;           // every saved copy, in call order
    QList<QUuid> deletions;        // every deletion asked for
    bool failLoad = false;
    bool failSave = false;
    bool failDelete = false;

    QList<Script> loadAll() override {
        if (failLoad) throw ScriptStoreError(QStringLiteral("load failed"));
        return stored;
    }
    void save(const Script& script) override {
        if (failSave) throw ScriptStoreError(QStringLiteral("save failed: ") + script.title);
        saves.append(script);
    }
    void deleteScript(const QUuid& id) override {
        deletions.append(id);
        if (failDelete) throw ScriptStoreError(QStringLiteral("delete failed"));
    }
    QList<QString> savedTitles() const {
        QList<QString> titles;
        for (const Script& script : saves) titles.append(script.title);
        return titles;
    }
};
