#include "TimelinePlayer.h"

#include "PlayerView.h"
#include "SheetParts.h"

#include "Studio/StudioExporter.h"
#include "Studio/StudioModel.h"

#include <QCoroTask>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Builds the film and hands it to `done` on the main thread, unless the sheet is gone by then.
QCoro::Task<> buildFilm(QPointer<QObject> owner, RecordingProject project, ProjectStore store,
                        std::function<void(std::optional<StudioExporter::PreviewItem>)> done) {
    std::optional<StudioExporter::PreviewItem> item;
    try {
        item = co_await StudioExporter::previewItem(std::move(project), std::move(store));
    } catch (...) {
        // Nothing to play (or a file that cannot be read): the picture stays black.
    }
    if (owner) done(std::move(item));
}

}  // namespace

TimelinePlayer::TimelinePlayer(StudioModel& model, QWidget* parent)
    : TimelinePlayer(model, SegmentPlayer::Services(), parent) {}

TimelinePlayer::TimelinePlayer(StudioModel& model, SegmentPlayer::Services services, QWidget* parent)
    : QDialog(parent), m_model(model), m_player(std::move(services)) {
    setFixedSize(kSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new PlayerView(m_player, this);
    layout->addWidget(m_view, 1);
    layout->addWidget(SheetParts::doneBar(this, &m_done));
}

void TimelinePlayer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    load();
}

void TimelinePlayer::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    ++m_generation;
    m_loading = false;
    m_player.pause();
}

void TimelinePlayer::load() {
    const quint64 generation = ++m_generation;
    m_loading = true;
    buildFilm(this, m_model.project(), m_model.store(), [this, generation](auto item) {
        // A film for an earlier showing, or one that comes after the sheet was hidden, is dropped.
        if (generation != m_generation) return;
        m_loading = false;
        if (item) {
            m_player.replaceCurrentItem(std::move(item));
            m_player.play();
        }
        emit loaded();
    });
}
