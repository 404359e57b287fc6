#pragma once

#include <QPainterPath>

class QPainter;

// The tinted glass surface that sits behind a panel's content: a translucent paper tint (with a
// navy layer in dark appearance), a soft sky-blue glow spreading 10 pt below the shape, and a fine
// light border that fades from the top-leading corner. Painted with QPainter; the border takes no
// part in hit testing because it is only paint.
//
// The desktop offers no glass material and no blur of the windows behind, so the glass is the
// tinted translucent fill alone; `useSystemGlass` is kept for callers and chooses the same path.
struct GlassPanel {
    QPainterPath shape;
    bool useSystemGlass = true;
    bool dark = true;

    static constexpr double kGlowRadius = 28;
    static constexpr double kGlowOffsetY = 10;

    // The paper tint's opacity: 0.10 in dark appearance, 0.15 in light.
    double tintOpacity() const { return dark ? 0.10 : 0.15; }

    // Glass layer and glow, drawn before the content.
    void paintBackground(QPainter& painter) const;
    // The border, drawn after the content.
    void paintBorder(QPainter& painter) const;

    // A capsule (fully rounded rectangle) and a rounded rectangle, the shapes the windows use.
    static QPainterPath capsule(const QRectF& rect);
    static QPainterPath roundedRect(const QRectF& rect, double radius);
};
