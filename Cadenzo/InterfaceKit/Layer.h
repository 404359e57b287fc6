#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// One node of the small retained drawing model every drawn view of the application uses: a
// rectangle in its parent's coordinates with an opacity, a transform about its anchor point,
// optional clipping (its bounds, a path, or the alpha of a mask layer), a look (background
// colour, a cached image, or a function painted every frame) and children painted above it.
//
// Coordinates are not flipped: y grows upwards, so the top edge of a frame is its largest y.
// The one view that paints a tree (LayerView) flips once; images are stored the usual way
// (first row at the top) and shown upright. Main thread only.
class Layer {
public:
    enum class Gravity { resize, resizeAspect, center };

    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // --- geometry (y up, in the parent's coordinates) ---
    const QRectF& frame() const { return m_frame; }
    // Changing the size marks the layer for redrawing when needsDisplayOnBoundsChange is set.
    void setFrame(const QRectF& frame);
    QRectF bounds() const { return {0, 0, m_frame.width(), m_frame.height()}; }
    QPointF anchorPoint{0.5, 0.5};  // in units of the size; the transform acts about it
    QTransform transform;           // applied to the layer's own coordinates about the anchor

    // --- look ---
    double opacity = 1;
    bool hidden = false;
    bool masksToBounds = false;
    std::optional<QPainterPath> maskPath;  // clips the layer and its children, own coordinates
    std::shared_ptr<Layer> mask;           // its alpha clips the layer and its children
    std::optional<QColor> backgroundColor;
    double cornerRadius = 0;
    // A soft glow around the background, drawn under it.
    QColor shadowColor;
    double shadowRadius = 0;
    double shadowOpacity = 0;

    // A cached image, shown in the bounds as the gravity says.
    QImage contents;
    Gravity contentsGravity = Gravity::resize;
    double contentsScale = 1;
    // Draws the cached image (at contentsScale) when the layer needs display; y up.
    std::function<void(QPainter&, const QSizeF&)> drawContents;
    // Painted every time the layer is painted, above the cached image; y up.
    std::function<void(QPainter&, const QSizeF&)> paint;
    bool needsDisplayOnBoundsChange = false;
    void setNeedsDisplay() { m_needsDisplay = true; }
    bool needsDisplay() const { return m_needsDisplay; }

    // --- tree ---
    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();
    void removeAllSublayers();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    Layer* superlayer() const { return m_superlayer; }

    // Maps a point of this layer's coordinates into its parent's.
    QTransform toParent() const;

    // Paints the layer and its subtree; `painter` is in the parent's coordinates (y up).
    void render(QPainter& painter);

    // Where the layer and its sublayers may paint, in the parent's coordinates: within its
    // bounds when it clips to them, else what its look and its sublayers cover; none when it
    // cannot tell (a subclass or a paint function draws what it likes).
    std::optional<QRectF> reach() const;

    // Draws `image` upright into `target` (y up) of a painter in y-up coordinates.
    static void drawUpright(QPainter& painter, const QRectF& target, const QImage& image);

protected:
    // Makes `contents` from draw(); a subclass may replace it when it needs more than one pass.
    virtual void display();
    // Draws the cached image's content; y up, in points (the painter is already scaled).
    virtual void draw(QPainter& painter);
    // Paints what the layer itself shows, under its children; y up, own coordinates.
    virtual void paintSelf(QPainter& painter);

private:
    void paintContent(QPainter& painter);
    void paintShadow(QPainter& painter) const;
    // Where the image is shown (own coordinates).
    QRectF contentsTarget() const;
    // What the layer's own look and its sublayers may cover, before its own clipping (own
    // coordinates); none when it cannot tell.
    std::optional<QRectF> paintedArea() const;
    // Whether clipping to `path` would leave every pixel the layer paints as it is: all of them
    // lie wholly inside the path.
    bool insidePath(const QPainter& painter, const QPainterPath& path) const;

    QRectF m_frame;
    bool m_needsDisplay = false;
    Layer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    // Reused between frames for layers drawn through a mask.
    QImage m_scratch;
    QImage m_maskScratch;
};
