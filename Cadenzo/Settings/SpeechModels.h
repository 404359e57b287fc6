#pragma once

#include "Audio/ModelStore.h"
#include "Audio/WhisperModel.h"

#include <QObject>
#include <QString>

#include <memory>

// What the tracking-engine section needs of the model store: each catalogue model's state and
// the store's operations on it. The application hands in its one store through
// speechModelsOf(); tests hand in a fake. Main thread only.
class SpeechModels : public QObject {
    Q_OBJECT

public:
    using State = ModelStore::State;
    using QObject::QObject;

    // Not downloaded for a model the store has never seen.
    virtual State state(const WhisperModel& model) const = 0;
    virtual void refresh() = 0;
    virtual void prepareIfNeeded() = 0;
    virtual void download(const WhisperModel& model) = 0;
    virtual void cancel(const WhisperModel& model) = 0;
    virtual void deleteModel(const WhisperModel& model) = 0;

signals:
    void stateChanged(const QString& modelId);
};

// The store behind the interface; the store outlives the result.
std::unique_ptr<SpeechModels> speechModelsOf(ModelStore& store);
