/*
 * A push button that hands its values to a label face, which measures and paints them, while the
 * button itself tracks hovering, press opacity, tooltip and accessibility texts.
 */
#include "ControlButton.h"

#include "ControlTooltip.h"
#include "InterfaceKit/PressScale.h"
#include "Platform/Localization.h"

#include <QPainter>

ControlButton::ControlButton(const GlobalShortcuts* shortcuts, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_shortcuts(shortcuts), m_press(new PressScale(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void ControlButton::setValues(const Values& values) {
    // Compared before m_values is overwritten, and only for the values that feed the face's size;
    // the others need a repaint but no new layout.
    const bool resized = values.captions != m_values.captions || values.symbol != m_values.symbol ||
                         values.caption != m_values.caption || values.reserving != m_values.reserving;
    m_values = values;
    m_face.caption = values.caption;
    m_face.symbol = values.symbol;
    m_face.captions = values.captions;
    m_face.prominent = values.prominent;
    m_face.reserving = values.reserving;
    setToolTip(tooltipText(values.label, values.hotkey, values.status, m_shortcuts));
    setAccessibleName(Localization::text(values.label));
    setAccessibleDescription(values.status.value_or(QString()));
    if (resized) updateGeometry();
    update();
}

// The face's size is already rounded up to whole numbers, so toSize() cuts nothing off.
QSize ControlButton::sizeHint() const { return m_face.size().toSize(); }

void ControlButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Must precede the face's painting, which multiplies its own dimming onto this opacity.
    painter.setOpacity(m_press->opacity());
    m_face.paint(painter, QRectF(rect()), isEnabled());
}

void ControlButton::enterEvent(QEnterEvent* event) {
    // Recorded even while disabled; paint() checks both, so enabling a button under the pointer
    // shows the highlight.
    m_face.hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ControlButton::leaveEvent(QEvent* event) {
    m_face.hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
