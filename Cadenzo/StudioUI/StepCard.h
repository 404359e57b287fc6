#pragma once

#include "Studio/RecordingStep.h"

#include <QPointF>
#include <QWidget>

class QLabel;
class QMimeData;
class QToolButton;
class StudioModel;
class TakeThumbnail;
class TrimBar;

// One step on the timeline strip, 200 pt wide: its title and the kept length of its displayed
// take, then the take's thumbnail, its trim bar and a row with the take menu and the play, star
// and delete buttons; a step without takes says so instead. A click selects the step (only
// while the studio is idle); the card can be dragged onto another card to move the step there.
// The take controls call the studio model; playing and deleting are asked of the strip's owner.
class StepCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 200;
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 6;
    static constexpr int kRowSpacing = 4;
    static constexpr double kCornerRadius = 14;
    static constexpr double kSelectedOpacity = 0.16;
    static constexpr double kOpacity = 0.07;
    static constexpr int kButtonSide = 18;

    StepCard(StudioModel& model, const RecordingStep& step, bool selected, QWidget* parent = nullptr);

    void show(const RecordingStep& step, bool selected);

    const QUuid& stepID() const { return m_step.id; }
    bool isSelected() const { return m_selected; }
    std::optional<Take> displayedTake() const;

    QLabel* titleLabel() const { return m_title; }
    QLabel* keptLabel() const { return m_kept; }
    QLabel* noTakeLabel() const { return m_noTake; }
    TakeThumbnail* thumbnail() const { return m_thumbnail; }
    TrimBar* trimBar() const { return m_trimBar; }
    QToolButton* takeMenuButton() const { return m_takeMenu; }
    QToolButton* playButton() const { return m_play; }
    QToolButton* starButton() const { return m_star; }
    QToolButton* deleteButton() const { return m_delete; }

    // The drag item of the card.
    QMimeData* dragData() const;
    // Handles dropped text items; false (nothing changed) when the drop is refused.
    bool drop(const QMimeData& data);

signals:
    void playRequested(const Take& take);
    void deleteRequested(const QUuid& step, const QUuid& take);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuildMenu();

    StudioModel& m_model;
    RecordingStep m_step;
    bool m_selected = false;
    QLabel* m_title;
    QLabel* m_kept;
    QLabel* m_noTake;
    QWidget* m_takePart;
    TakeThumbnail* m_thumbnail;
    TrimBar* m_trimBar;
    QToolButton* m_takeMenu;
    QToolButton* m_play;
    QToolButton* m_star;
    QToolButton* m_delete;
    bool m_pressed = false;
    QPointF m_pressedAt;
};
