#pragma once

#include "GlassPanel.h"

#include <QAbstractButton>

// The capsule-shaped glass button of the windows' main actions: heebo 14 pt semibold, one line
// that never truncates (the pill grows), 14 pt padding at the ends, at least 36 × 36 pt. The
// prominent variant is a paper pill with sky text; the plain one is glass with paper text. The
// whole pill dims to 0.75 while pressed, without animation, and to 0.4 while disabled; the whole
// capsule takes clicks.
class GlassPillButtonStyle final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double kPadding = 14;
    static constexpr double kMinimumSide = 36;
    static constexpr double kPressedOpacity = 0.75;
    static constexpr double kDisabledOpacity = 0.4;

    explicit GlassPillButtonStyle(const QString& title, bool prominent = false, QWidget* parent = nullptr);

    bool prominent() const { return m_prominent; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QPainterPath pillShape() const;

    bool m_prominent;
};
