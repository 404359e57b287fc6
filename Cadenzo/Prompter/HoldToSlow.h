#pragma once

#include <QPointF>
#include <QWidget>

class CommandRouting;

// Slows the prompter while it is held: a press sends holdSlow(true) to the command router, the
// end of the press holdSlow(false). A press ends on release or once the pointer has moved more
// than 40 pt from where it began. A press on a disabled control does nothing.
//
// A hold in force is always released when its press ends, also when the control was disabled or
// hidden during the press (a mode change, the prompter closing): otherwise the lowered speed
// would outlive the press. Since a disabled widget receives no pointer events, being disabled or
// hidden while holding ends the press.
class HoldToSlow final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMaximumDrift = 40;

    explicit HoldToSlow(CommandRouting& commands, QWidget* parent = nullptr);

    void setCaptions(bool captions);
    bool captions() const { return m_captions; }
    bool holding() const { return m_holding; }

    // The gesture's pressing callback: true when a press begins, false when it ends.
    void pressing(bool pressed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CommandRouting& m_commands;
    bool m_captions = true;
    bool m_holding = false;
    bool m_pressActive = false;  // the pointer press the gesture follows
    QPointF m_pressStart;
};
