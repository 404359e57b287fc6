#include "TimelinePlayer.h"

#include "PlayerView.h"
#include "SheetParts.h"

#include "Studio/StudioModel.h"


TimelinePlayer::TimelinePlayer(StudioModel& model, QWidget* parent)
    : TimelinePlayer(model, SegmentPlayer::Services(), parent) {}

TimelinePlayer::TimelinePlayer(StudioModel& model, SegmentPlayer::Services services, QWidget* parent)
    : QDialog(parent), m_model(model), m_player(std::move(services)) {
    setFixedSize(kSize);
    m_view = SheetParts::playerLayout(this, m_player, &m_done);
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
    SheetParts::buildFilm(this, m_model.project(), m_model.store(), [this, generation](auto item) {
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
