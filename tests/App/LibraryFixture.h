/*
 * Gives library tests a model they can fill and inspect: start puts the scripts in the store and
 * builds the model over it, while the fakes stay reachable as members.
 */
#pragma once

#include "FakeClock.h"
#include "FakeDialogs.h"
#include "FakePowerState.h"
#include "RecordingScriptStore.h"

#include "Scripts/LibraryModel.h"

#include <memory>

// A library over an in-memory store, with fake dialogs, power and clock.
struct LibraryFixture {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeDialogs dialogs;
    FakePowerState power;
    std::unique_ptr<LibraryModel> library;

    static Script script(const QString& title, const QString& body, const QDateTime& updated,
                         TextDirection direction = TextDirection::rtl, QList<ScriptAlias> aliases = {}) {
        return Script{QUuid::createUuid(), title, body, direction, std::move(aliases), updated, updated};
    }

    // The store is filled first because the model has its scripts as soon as it is built. A second
    // call destroys the earlier model, so references to that one dangle.
    LibraryModel& start(QList<Script> scripts) {
        store->stored = std::move(scripts);
        library = std::make_unique<LibraryModel>(store, clock);
        return *library;
    }
};
