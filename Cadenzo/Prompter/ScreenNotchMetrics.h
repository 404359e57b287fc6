#pragma once

#include <QRectF>

#include <optional>

// What a screen tells about its top edge, in global screen coordinates with y growing upward
// (a rectangle's largest y is its top). The screen layer fills it; a screen without a camera
// housing has no top inset and no auxiliary areas.
struct ScreenTopEdge {
    QRectF frame;                               // the whole screen
    QRectF visibleFrame;                        // the screen less the menu bar (and docks)
    double safeAreaTopInset = 0;                // height of the housing's strip, 0 without one
    std::optional<QRectF> auxiliaryTopLeftArea;  // the usable strip left of the housing
    std::optional<QRectF> auxiliaryTopRightArea; // the usable strip right of the housing
};

// The camera housing and menu-bar height of a screen.
struct ScreenNotchMetrics {
    QRectF frame;                 // the screen's frame
    std::optional<QRectF> notch;  // the camera housing; none on a screen without one
    double menuBarHeight = 0;     // between the top of the screen and the top of its visible frame, ≥ 0

    friend bool operator==(const ScreenNotchMetrics&, const ScreenNotchMetrics&) = default;
};

// The metrics of `screen`. Auxiliary areas reported relative to the screen (the left area's
// minX 1 pt or more from the screen's minX) are shifted by the screen's minX.
ScreenNotchMetrics notchFrame(const ScreenTopEdge& screen);
