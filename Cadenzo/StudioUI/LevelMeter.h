#pragma once

#include <QWidget>

// The microphone level as a short bar of twelve segments on a glass capsule. It shows the
// level it was last given; the camera stage hands it the capture's level on every meter tick.
// Accessibility reads it as "studio.level" with the value in whole percent.
class LevelMeter final : public QWidget {
    Q_OBJECT

public:
    explicit LevelMeter(QWidget* parent = nullptr);

    double level() const { return m_level; }
    void setLevel(double level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level = 0;
};
