#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPointF>

// The design constants every window shares: nine colours, four animations, the keyboard focus
// ring and the shape of the fluted-glass backdrop. Nothing here is read from the settings or
// changes while the application runs; every constant is a compile-time value, so reading one is
// safe anywhere.
namespace Tokens {

// An sRGB colour without opacity: each component is the 8-bit value divided by 255. Users make
// a colour at the opacity they need (opaque unless they ask otherwise).
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;

    QColor color(double opacity = 1.0) const { return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity)); }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color rgb255(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0}; }

inline constexpr Color sky = rgb255(5, 147, 198);          // the accent blue
inline constexpr Color paper = rgb255(252, 255, 255);      // near-white of text, icons, borders, glass tints
inline constexpr Color magenta = rgb255(216, 57, 149);     // warm accent
inline constexpr Color peach = rgb255(244, 160, 138);      // soft warm accent
inline constexpr Color navy = rgb255(6, 40, 58);           // dark blue of dark surfaces
inline constexpr Color black = rgb255(0, 0, 0);
inline constexpr Color neonCyan = rgb255(0, 240, 255);     // neon outline of the opening window
inline constexpr Color neonViolet = rgb255(155, 92, 255);
inline constexpr Color neonPink = rgb255(255, 43, 214);

// A timing curve: a cubic Bézier from (0, 0) to (1, 1) with two control points, over a duration.
struct TimingCurve {
    QPointF control1;
    QPointF control2;
    double durationSeconds = 0;

    QEasingCurve easing() const {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(control1, control2, QPointF(1, 1));
        return curve;
    }
    int durationMs() const { return int(durationSeconds * 1000 + 0.5); }
};

// A spring animation: `response` is the period of the undamped oscillation in seconds,
// `dampingFraction` 1 is critical damping (settles without overshoot).
struct Spring {
    double response = 0;
    double dampingFraction = 1;
    double blendDuration = 0;
    friend constexpr bool operator==(const Spring&, const Spring&) = default;
};

inline constexpr TimingCurve quick{QPointF(0.23, 1.0), QPointF(0.32, 1.0), 0.2};
inline constexpr Spring springFast{0.22, 1.0, 0};
inline constexpr Spring springMedium{0.38, 1.0, 0};
inline constexpr Spring springSoft{0.4, 1.0, 0};

// The ring that shows which control holds the keyboard focus: `gap` points outside the control's
// outline, a sky line `innerWidth` wide and around it a paper line `outerWidth` wide, so that one
// of the two stands out on the blue glass, on light forms and on dark ones alike. A control
// without rounding of its own is given `cornerRadius`.
struct FocusRingStyle {
    double gap = 0;
    double innerWidth = 0;
    double outerWidth = 0;
    double cornerRadius = 0;

    // How far the ring reaches outside the outline.
    constexpr double extent() const { return gap + innerWidth + outerWidth; }
};

inline constexpr FocusRingStyle focusRing{2, 2, 1.5, 6};

// The shape of the fluted-glass backdrop; each window that shows the backdrop builds its own
// from the Low Power Mode flag (13, 0.55, 0.22, 0.16 normally; 16, 0.45, 0.18, 0.12 in Low Power
// Mode). Equal when all four fields are equal, so a flute
// holding a NaN is unequal even to itself.
struct Flute {
    double ribWidth = 0;
    double refraction = 0;
    double highlight = 0;
    double shadow = 0;
    friend constexpr bool operator==(const Flute&, const Flute&) = default;
};

}  // namespace Tokens
