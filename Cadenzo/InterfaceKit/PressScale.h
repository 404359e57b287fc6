#pragma once

#include <QObject>

class QAbstractButton;
class QVariantAnimation;

// Press feedback of plain buttons: the label fades to 0.7 while pressed and springs back to 1
// when released, with the fast spring; the size never changes. Attach one to a button and read
// `opacity()` when painting it.
class PressScale final : public QObject {
    Q_OBJECT

public:
    static constexpr double kPressedOpacity = 0.7;

    explicit PressScale(QAbstractButton* button);

    double opacity() const { return m_opacity; }
    // The opacity the fade heads for: 0.7 pressed, 1 otherwise.
    static double targetOpacity(bool pressed) { return pressed ? kPressedOpacity : 1.0; }

private:
    void pressedChanged(bool pressed);

    QAbstractButton* m_button;
    QVariantAnimation* m_animation;
    double m_opacity = 1.0;
};
