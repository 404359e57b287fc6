/*
 * Paints the dimmed crop overlay and turns left-button drags into framing changes. Mouse positions
 * go through the drag state, and a framing that comes back is stored, repainted and emitted, with
 * one commit at the release. A framing set by the owner is stored and repainted without being
 * emitted. The fade drives a visibility value that scales the painting.
 */
#include "CropFrame.h"

#include "InterfaceKit/Tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

using namespace CropFrameGeometry;

CropFrame::CropFrame(QWidget* parent) : QWidget(parent), m_fade(new QVariantAnimation(this)) {
    setLayoutDirection(Qt::LeftToRight);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents, !isActive(m_framing.aspect));
    m_visibility = isActive(m_framing.aspect) ? 1 : 0;
    m_fade->setDuration(Tokens::quick.durationMs());
    m_fade->setEasingCurve(Tokens::quick.easing());
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_visibility = value.toDouble();
        update();
    });
}

void CropFrame::setFraming(const Framing& framing) {
    if (framing == m_framing) return;
    const bool wasActive = isActive(m_framing.aspect);
    m_framing = framing;
    const bool active = isActive(m_framing.aspect);
    if (active != wasActive) {
        setAttribute(Qt::WA_TransparentForMouseEvents, !active);
        // A press still held when the framing turns landscape is dropped here, so later moves give
        // no framing and the release emits no commit.
        if (!active && m_drag.pressed()) m_drag.release();
        m_fade->stop();
        // Starts from the visibility reached so far, so a fade reversed at 0.4 runs on from 0.4
        // instead of jumping to an end.
        m_fade->setStartValue(m_visibility);
        m_fade->setEndValue(active ? 1.0 : 0.0);
        m_fade->start();
    }
    update();
}

QRectF CropFrame::cropRect() const { return m_framing.cropRect(QSizeF(size())); }

void CropFrame::paintEvent(QPaintEvent*) {
    if (m_visibility <= 0 || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_visibility);
    const QRectF crop = cropRect();
    painter.fillPath(dimmedArea(QSizeF(size()), crop), Tokens::black.color(kDimOpacity));

    QPen outline(Tokens::paper.color(kOutlineOpacity), kOutlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(crop, kOutlineRadius, kOutlineRadius);
}

void CropFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isActive(m_framing.aspect)) {
        event->ignore();
        return;
    }
    m_drag.press(event->position());
    event->accept();
}

void CropFrame::mouseMoveEvent(QMouseEvent* event) {
    // The framing passed here is only recorded when the drag begins, so overwriting it below does
    // not add the translation twice.
    if (const auto moved = m_drag.move(event->position(), m_framing, QSizeF(size()))) {
        // With the centre held at a limit, further moves give an equal framing and are not
        // reported.
        if (*moved != m_framing) {
            m_framing = *moved;
            update();
            emit framingEdited(m_framing);
        }
    }
}

void CropFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (m_drag.release()) emit committed();
}
