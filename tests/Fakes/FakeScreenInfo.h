#pragma once

#include "Platform/ScreenInfo.h"

// Screens set by the test; the first one is the main screen unless `mainIndex` says otherwise.
class FakeScreenInfo final : public ScreenInfo {
public:
    QList<ScreenDescription> list;
    int mainIndex = 0;

    QList<ScreenDescription> screens() const override { return list; }
    std::optional<ScreenDescription> mainScreen() const override {
        if (mainIndex < 0 || mainIndex >= list.size()) return std::nullopt;
        return list[mainIndex];
    }
    double primaryHeight() const override { return list.isEmpty() ? 0 : list.first().frame.height(); }

    // A plain desktop screen of `width` × `height` at `x`, with a `menuBar` strip reserved.
    static ScreenDescription plain(int number, double x, double width, double height, double menuBar = 0) {
        ScreenDescription d;
        d.number = number;
        d.name = QStringLiteral("screen-%1").arg(number);
        d.frame = QRectF(x, 0, width, height);
        d.visibleFrame = QRectF(x, 0, width, height - menuBar);
        return d;
    }
    // A screen with a camera housing `notchWidth` wide and `notchHeight` high at its top centre.
    static ScreenDescription notched(int number, double width, double height, double notchWidth, double notchHeight) {
        ScreenDescription d = plain(number, 0, width, height, notchHeight);
        d.safeAreaTopInset = notchHeight;
        const double side = (width - notchWidth) / 2;
        d.auxiliaryTopLeftArea = QRectF(0, height - notchHeight, side, notchHeight);
        d.auxiliaryTopRightArea = QRectF(side + notchWidth, height - notchHeight, side, notchHeight);
        return d;
    }
};
