/*
 * Ties a dialog's visibility to its player: showing it loads the whole file and plays, hiding it
 * pauses and clears the item.
 */
#include "TakePlayer.h"

#include "PlayerView.h"
#include "SheetParts.h"


TakePlayer::TakePlayer(const QString& url, QWidget* parent) : TakePlayer(url, SegmentPlayer::Services(), parent) {}

TakePlayer::TakePlayer(const QString& url, SegmentPlayer::Services services, QWidget* parent)
    : QDialog(parent), m_url(url), m_player(std::move(services)) {
    setFixedSize(kSize);
    m_view = SheetParts::playerLayout(this, m_player, &m_done);
}

void TakePlayer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // An item still held means no hide came since it was loaded, and playback is then left
    // undisturbed.
    if (m_player.hasItem()) return;
    m_player.replaceCurrentItem(SegmentPlayer::wholeFile(m_url));
    m_player.play();
}

void TakePlayer::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    m_player.pause();
    m_player.replaceCurrentItem(std::nullopt);
}
