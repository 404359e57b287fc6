#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

class StudioCapture;

// The live camera picture of the studio's capture, filling the view (cut at the long sides),
// in a rectangle with 24 pt corners. Bound for its life to the capture it was made with; a
// camera change shows in it as the capture switches. Without a picture it shows nothing.
class CameraPreview final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 24;

    // `capture` must outlive the view.
    explicit CameraPreview(StudioCapture& capture, QWidget* parent = nullptr);

    // Where a picture of `image` size lands so that it covers `bounds`, centred, keeping its
    // proportions.
    static QRectF fillRect(QSizeF image, const QRectF& bounds);

    // The pictures painted so far.
    int paintedFrames() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StudioCapture& m_capture;
    int m_painted = 0;
};
