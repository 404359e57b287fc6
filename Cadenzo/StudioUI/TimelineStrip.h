#pragma once

#include "Studio/Take.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class StepCard;
class StudioModel;

// The studio's band of steps on a glass panel: one card per step in project order, scrolled
// sideways. It keeps no state of its own and changes the project only through the studio
// model; playing and deleting a take are asked of its owner, which plays the take in the take
// player and deletes it with an undo. Cards keep their identity (and their thumbnail and trim
// bar) across changes of the project.
class TimelineStrip final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 168;  // the height the studio gives the strip
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 8;
    static constexpr double kCornerRadius = 14;

    // `model` must outlive the strip.
    explicit TimelineStrip(StudioModel& model, QWidget* parent = nullptr);

    QList<StepCard*> cards() const { return m_cards; }
    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    void playRequested(const Take& take);
    void deleteRequested(const QUuid& step, const QUuid& take);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    StudioModel& m_model;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QHBoxLayout* m_cardsLayout;
    QList<StepCard*> m_cards;
};
