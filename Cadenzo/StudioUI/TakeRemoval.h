#pragma once

#include "Studio/StudioModel.h"

#include "Platform/Clock.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

// Deleting a take with an undo: the take leaves its step at once (the model saves the project),
// but its movie files stay on disk for the undo period. Undo puts it back where it was; when the
// period ends, another take is deleted, or the studio closes, the files are deleted for good.
// The timer runs on the model's clock. Main thread only; the model must outlive it.
class TakeRemoval final : public QObject {
    Q_OBJECT

public:
    static constexpr double kUndoSeconds = 7.0;

    explicit TakeRemoval(StudioModel& model, QObject* parent = nullptr);
    // Commits a removal still in its undo period.
    ~TakeRemoval() override;

    // A deletion asked for (by the timeline): an earlier one becomes final first, then the take
    // leaves its step and its undo period begins. An unknown take or step changes nothing.
    void remove(const QUuid& step, const QUuid& take);
    // Ends the undo period now: the removed take's files are deleted.
    void commit();
    // Puts the removed take back at its place (and selection); its files were never touched.
    void undo();

    // The take deleted last, while it can still be brought back.
    const std::optional<StudioModel::RemovedTake>& removed() const { return m_removed; }

signals:
    void removedChanged();

private:
    void setRemoved(std::optional<StudioModel::RemovedTake> removed);

    StudioModel& m_model;
    std::optional<StudioModel::RemovedTake> m_removed;
    std::unique_ptr<Clock::Timer> m_undoTimer;
};
