#pragma once

#include "CropDrag.h"

#include "Studio/Framing.h"

#include <QWidget>

class QVariantAnimation;

// Over the camera picture: everything outside the crop rectangle of the framing is dimmed and
// the rectangle is outlined; dragging anywhere moves the framing's centre. Every move of a
// drag reports the new framing at once (`framingEdited`), and the end of a drag asks for one
// commit. With a landscape framing it is invisible and lets every click through; switching
// the aspect fades it in or out with the quick curve. Always laid out left to right, so a
// right-to-left interface does not mirror the picture's coordinates.
class CropFrame final : public QWidget {
    Q_OBJECT

public:
    explicit CropFrame(QWidget* parent = nullptr);

    const Framing& framing() const { return m_framing; }
    // The framing to show; does not report it back.
    void setFraming(const Framing& framing);
    // The crop rectangle in this widget's coordinates.
    QRectF cropRect() const;
    // How visible the frame is now, 0 to 1 (it fades when the aspect turns to or from landscape).
    double visibility() const { return m_visibility; }

signals:
    void framingEdited(const Framing& framing);
    void committed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Framing m_framing;
    CropDrag m_drag;
    double m_visibility = 0;
    QVariantAnimation* m_fade;
};
