/*
 * Paints a symbol button from its selected, hover, press and enabled states and runs a given
 * action on click. The owner supplies symbol, texts and selection through setValues(), while enter
 * and leave events keep the hover flag. Each of these requests a repaint, and paintEvent() decides
 * from the stored state.
 */
#include "IconButton.h"

#include "ControlLabel.h"
#include "ControlSymbol.h"
#include "ControlTooltip.h"
#include "InterfaceKit/PressScale.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QPainter>
#include <QPainterPath>

IconButton::IconButton(const GlobalShortcuts* shortcuts, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_shortcuts(shortcuts), m_press(new PressScale(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The connection owns the action; with an empty function a click does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void IconButton::setValues(const QString& symbol, const std::optional<QString>& hotkey, const QString& label, bool selected) {
    m_symbol = symbol;
    m_selected = selected;
    setToolTip(tooltipText(label, hotkey, std::nullopt, m_shortcuts));
    setAccessibleName(Localization::text(label));
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two factors multiply, so a disabled button stays dimmed whatever the press effect gives.
    painter.setOpacity(m_press->opacity() * (isEnabled() ? 1.0 : 0.4));
    QPainterPath highlight;
    highlight.addRoundedRect(QRectF(rect()), ControlLabel::kCornerRadius, ControlLabel::kCornerRadius);
    // Selection wins over hover, so a selected tile looks the same under the pointer.
    if (m_selected) painter.fillPath(highlight, Tokens::paper.color());
    else if (m_hovering && isEnabled()) painter.fillPath(highlight, Tokens::paper.color(0.16));
    ControlSymbol::paint(painter, m_symbol, QRectF(rect()), ControlLabel::kSymbolHeight,
                         (m_selected ? Tokens::sky : Tokens::paper).color());
}

void IconButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
