/*
 * Animates a highlight level between 0 and 1 and repaints the widget at each step; the widget is
 * also the QObject parent, so it destroys the fade.
 */
#include "HoverFade.h"

#include "InterfaceKit/Tokens.h"

#include <QVariantAnimation>
#include <QWidget>

HoverFade::HoverFade(QWidget* widget) : QObject(widget), m_widget(widget), m_animation(new QVariantAnimation(this)) {
    m_animation->setDuration(Tokens::quick.durationMs());
    m_animation->setEasingCurve(Tokens::quick.easing());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_level = value.toDouble();
        m_widget->update();
    });
}

void HoverFade::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    m_animation->stop();
    // Starting at the current level avoids a jump when the pointer turns back mid-fade.
    m_animation->setStartValue(m_level);
    m_animation->setEndValue(hovering ? 1.0 : 0.0);
    m_animation->start();
}
