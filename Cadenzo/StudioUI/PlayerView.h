#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;
class SegmentPlayer;

// The picture of a player on black, fitted with its proportions, with the usual controls
// below it: play or pause, a position slider to scrub with, and the time. Lines given as an
// overlay are drawn over the picture, centred near its bottom, and take no clicks. Bound for
// its life to the player it was made with.
class PlayerView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kOverlayBottom = 48;
    static constexpr double kOverlaySpacing = 2;

    explicit PlayerView(SegmentPlayer& player, QWidget* parent = nullptr);

    void setOverlayLines(const QStringList& lines);
    QStringList overlayLines() const { return m_overlay; }

    QWidget* surface() const { return m_surface; }
    QToolButton* playButton() const { return m_play; }
    QSlider* slider() const { return m_slider; }
    QLabel* timeLabel() const { return m_time; }

    // "m:ss": the time label's form of `seconds`.
    static QString clockText(double seconds);

private:
    void refresh();

    SegmentPlayer& m_player;
    QWidget* m_surface;
    QToolButton* m_play;
    QSlider* m_slider;
    QLabel* m_time;
    QStringList m_overlay;
    bool m_scrubbing = false;
};
