#pragma once

#include "Studio/Framing.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <optional>

// The crop frame's drawing and its drag, as plain functions of the framing and the size of
// the picture it covers (in points, the picture filling the whole area).
namespace CropFrameGeometry {

inline constexpr double kDimOpacity = 0.55;
inline constexpr double kOutlineOpacity = 0.9;
inline constexpr double kOutlineWidth = 1.5;
inline constexpr double kOutlineRadius = 4;
// A press must move this far before it counts as a drag.
inline constexpr double kMinimumDragDistance = 10;

// A landscape framing keeps the whole picture: nothing is drawn and nothing can be dragged.
bool isActive(Framing::Aspect aspect);

// The whole area with the crop rectangle cut out (even-odd): what is dimmed.
QPainterPath dimmedArea(QSizeF size, const QRectF& crop);

// The framing a drag moved by `translation` from its start: the centre moves by the
// translation as a fraction of the whole area, each coordinate limited to 0...1; the aspect
// stays.
Framing dragged(const Framing& start, QPointF translation, QSizeF size);

}  // namespace CropFrameGeometry

// One press of the crop frame, from the button going down to it coming up. Below the minimum
// distance it is no drag at all; once it is one, every move gives the framing to show, always
// measured from the framing at the drag's start, and the release asks for one commit.
class CropDrag {
public:
    void press(QPointF at);
    // The framing to write, or none while the press has not become a drag (or there is none).
    std::optional<Framing> move(QPointF at, const Framing& current, QSizeF size);
    // True when the press had become a drag: the caller commits once.
    bool release();

    bool pressed() const { return m_pressedAt.has_value(); }
    // The framing when the drag began; none between drags.
    const std::optional<Framing>& start() const { return m_start; }

private:
    std::optional<QPointF> m_pressedAt;
    std::optional<Framing> m_start;
};
