#pragma once

#include "Layer.h"

#include <QWidget>

#include <memory>

class FramePresenter;

// The one widget that shows a layer tree: the root layer fills the widget, and the tree is
// painted with a single QPainter flipped once, so the layers keep y-up coordinates.
class LayerView : public QWidget {
    Q_OBJECT
public:
    explicit LayerView(QWidget* parent = nullptr);

    const std::shared_ptr<Layer>& rootLayer() const { return m_root; }

    // Paints the tree into a new transparent image of the widget's size at `scale` device pixels
    // per point; what the widget would show, without a screen.
    QImage renderImage(double scale = 1) const;
    // Paints the tree into `painter`, whose coordinates are the widget's (y down, points).
    void renderTo(QPainter& painter) const;

    // Device pixels per point of the window, or 2 when the view has no window.
    double backingScale() const;

    // Shows the view's frames through `presenter` (none: by repainting) while the view fills a
    // window of its own alone.
    void setFramePresenter(std::shared_ptr<FramePresenter> presenter);
    // Shows the tree as it is now: drawn at once and handed to the frame presenter when it can
    // show it, else repainted at the toolkit's next paint (update()).
    void present();

signals:
    // A frame went to the window through the frame presenter, not through a paint event.
    void presented();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether the view covers its window and nothing else in the window shows.
    bool fillsWindowAlone() const;

    std::shared_ptr<Layer> m_root = std::make_shared<Layer>();
    std::shared_ptr<FramePresenter> m_presenter;
};
