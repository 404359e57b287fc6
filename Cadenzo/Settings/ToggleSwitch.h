#pragma once

#include <QAbstractButton>

// The on/off switch of a settings row: a capsule track, the accent colour when on, with a round
// knob at the trailing end when on and the leading end when off (mirrored in a right-to-left
// interface). Toggled by a click or the space bar.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {40, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
