#pragma once

#include "Studio/Take.h"

#include <QPointF>
#include <QWidget>

// The trim bar of a take: a track the width of the card, the kept range in sky blue and a
// handle at the in and the out point, always left (the file's start) to right, also in a
// right-to-left interface. Dragging a handle moves its point on the bar only; the end of a
// drag reports both points once with trimChanged(), and the bar takes the stored points back
// when the take is given again.
class TrimBar final : public QWidget {
    Q_OBJECT

public:
    explicit TrimBar(const Take& take, QWidget* parent = nullptr);

    // Shows `take` and sets the points from it (also in the middle of a drag).
    void setTake(const Take& take);
    const Take& take() const { return m_take; }

    double trimIn() const { return m_trimIn; }
    double trimOut() const { return m_trimOut; }

    // The rectangles drawn, in the bar's coordinates.
    QRectF keptRect() const;
    QRectF inHandleRect() const;
    QRectF outHandleRect() const;

    QSize sizeHint() const override;

signals:
    // The end of a handle drag: the new in and out points.
    void trimChanged(double trimIn, double trimOut);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Handle { none, in, out };

    double scale() const;

    Take m_take;
    double m_trimIn = 0;
    double m_trimOut = 0;
    Handle m_handle = Handle::none;
    bool m_dragging = false;
    QPointF m_pressedAt;
};
