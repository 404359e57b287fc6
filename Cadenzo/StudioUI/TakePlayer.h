#pragma once

#include "Studio/SegmentPlayer.h"

#include <QDialog>
#include <QString>

class PlayerView;
class QPushButton;

// The sheet that plays one take's file from its start to its end (its trim is not applied),
// starting as soon as it is shown; hiding it in any way stops the sound and lets the film go.
// A file that cannot be read leaves the picture black.
class TakePlayer final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kSize{720, 460};

    explicit TakePlayer(const QString& url, QWidget* parent = nullptr);
    TakePlayer(const QString& url, SegmentPlayer::Services services, QWidget* parent = nullptr);

    QString url() const { return m_url; }
    SegmentPlayer& player() { return m_player; }
    PlayerView* view() const { return m_view; }
    QPushButton* doneButton() const { return m_done; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_url;
    SegmentPlayer m_player;
    PlayerView* m_view;
    QPushButton* m_done = nullptr;
};
