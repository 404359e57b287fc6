#include "PressScale.h"

#include "Tokens.h"

#include <QAbstractButton>
#include <QVariantAnimation>

PressScale::PressScale(QAbstractButton* button) : QObject(button), m_button(button), m_animation(new QVariantAnimation(this)) {
    // A critically damped spring settles in about its response time; an out-expo curve over that
    // time stands in for it.
    m_animation->setDuration(int(Tokens::springFast.response * 1000));
    m_animation->setEasingCurve(QEasingCurve::OutExpo);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        m_button->update();
    });
    connect(button, &QAbstractButton::pressed, this, [this] { pressedChanged(true); });
    connect(button, &QAbstractButton::released, this, [this] { pressedChanged(false); });
}

void PressScale::pressedChanged(bool pressed) {
    m_animation->stop();
    m_animation->setStartValue(m_opacity);
    m_animation->setEndValue(targetOpacity(pressed));
    m_animation->start();
}
