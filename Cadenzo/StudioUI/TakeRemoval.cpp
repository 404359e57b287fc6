/*
 * Holds at most one removed take, and each way out of the undo period stops the timer before it
 * settles that take: commit() and the destructor delete its files, undo() hands it back to the
 * model.
 */
#include "TakeRemoval.h"

TakeRemoval::TakeRemoval(StudioModel& model, QObject* parent) : QObject(parent), m_model(model) {}

TakeRemoval::~TakeRemoval() {
    m_undoTimer.reset();
    if (m_removed) m_model.store().deleteFiles(m_removed->take, m_model.project().id);
}

void TakeRemoval::remove(const QUuid& step, const QUuid& take) {
    // Must come first: setRemoved() overwrites the held take, and its files would then stay on
    // disk.
    commit();
    setRemoved(m_model.deleteTake(take, step));
    // The timer runs even when nothing was removed; it then finds nothing to commit.
    m_undoTimer = m_model.clock().schedule(kUndoSeconds, [this] { commit(); });
}

void TakeRemoval::commit() {
    m_undoTimer.reset();
    if (m_removed) m_model.store().deleteFiles(m_removed->take, m_model.project().id);
    setRemoved(std::nullopt);
}

void TakeRemoval::undo() {
    m_undoTimer.reset();
    if (m_removed) m_model.restore(*m_removed);
    setRemoved(std::nullopt);
}

void TakeRemoval::setRemoved(std::optional<StudioModel::RemovedTake> removed) {
    if (removed == m_removed) return;
    m_removed = std::move(removed);
    emit removedChanged();
}
