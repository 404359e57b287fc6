/*
 * Turns a screen's reported top edge into its menu-bar height and, when an inset and both side
 * areas exist, the housing rectangle between those areas.
 */
#include "ScreenNotchMetrics.h"

#include <algorithm>
#include <cmath>

ScreenNotchMetrics notchFrame(const ScreenTopEdge& screen) {
    const QRectF& f = screen.frame;
    const double top = f.y() + f.height();
    ScreenNotchMetrics metrics;
    metrics.frame = f;
    metrics.menuBarHeight = std::max(top - (screen.visibleFrame.y() + screen.visibleFrame.height()), 0.0);

    if (screen.safeAreaTopInset > 0 && screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
        const QRectF& left = *screen.auxiliaryTopLeftArea;
        const QRectF& right = *screen.auxiliaryTopRightArea;
        // With a screen at x 1500 and a left area reported at 0 to 660, the offset is 1500 and the
        // notch starts at 2160.
        const double offset = std::abs(left.x() - f.x()) < 1 ? 0 : f.x();
        const double inset = screen.safeAreaTopInset;
        const double leftEnd = left.x() + left.width();
        metrics.notch = QRectF(offset + leftEnd, top - inset, right.x() - leftEnd, inset);
    }
    return metrics;
}
