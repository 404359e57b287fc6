#pragma once

#include <QObject>

class QVariantAnimation;
class QWidget;

// The hover highlight's fade of a control-bar button: while the pointer is over the button the
// level heads for 1, else for 0, over the quick curve (0.2 s). The button paints its highlight
// at the level.
class HoverFade final : public QObject {
    Q_OBJECT

public:
    explicit HoverFade(QWidget* widget);

    bool hovering() const { return m_hovering; }
    double level() const { return m_level; }
    void setHovering(bool hovering);

private:
    QWidget* m_widget;
    QVariantAnimation* m_animation;
    bool m_hovering = false;
    double m_level = 0;
};
