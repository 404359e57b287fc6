/*
 * Keeps model states in memory and notes requests as text, so that settings can be tested without
 * downloading anything. A request changes no state by itself; the test moves a model on with
 * set().
 */
#pragma once

#include "Settings/SpeechModels.h"

#include <QHash>
#include <QStringList>

// Model states the test sets, and every operation asked for, in order ("download small" …).
class FakeSpeechModels final : public SpeechModels {
public:
    QHash<QString, State> states;
    QStringList calls;

    // Stores before it emits, so a slot that calls state() already reads the new value.
    void set(const QString& id, const State& state) {
        states.insert(id, state);
        emit stateChanged(id);
    }

    // A model the test never set counts as not downloaded.
    State state(const WhisperModel& model) const override { return states.value(model.id, State::notDownloaded()); }
    void refresh() override { calls.append(QStringLiteral("refresh")); }
    void prepareIfNeeded() override { calls.append(QStringLiteral("prepareIfNeeded")); }
    void download(const WhisperModel& model) override { calls.append(QStringLiteral("download ") + model.id); }
    void cancel(const WhisperModel& model) override { calls.append(QStringLiteral("cancel ") + model.id); }
    void deleteModel(const WhisperModel& model) override { calls.append(QStringLiteral("delete ") + model.id); }
};
