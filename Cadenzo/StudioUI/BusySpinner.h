#pragma once

#include <QWidget>

class QVariantAnimation;

// A small indeterminate progress indicator: an arc that turns once a second while shown.
class BusySpinner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 16;

    explicit BusySpinner(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_turn;
    double m_angle = 0;
};
