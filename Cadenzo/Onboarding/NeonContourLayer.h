#pragma once

#include "Motion.h"

#include "InterfaceKit/Layer.h"
#include "Platform/Clock.h"
#include "Platform/MotionPreferences.h"

#include <QGradientStops>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// A glowing neon outline along a rounded rectangle just inside the layer's bounds: three stacked
// strands (a wide soft glow, a narrower glow and a thin bright core), each a conic gradient of
// cyan, violet and pink seen through a stroked, blurred outline mask. When the layer first gets
// a width, a soft-edged wipe uncovers it from left to right while it fades in; afterwards the
// colours circle round the outline without end and the two outer strands breathe. Under
// reduce motion only a short fade-in runs.
//
// The strand masks are made when the size changes; a frame only turns the gradients and sets
// opacities (present()). Main thread only.
class NeonContourLayer final : public Layer {
public:
    struct StrandStyle {
        double lineWidth;      // stroke width of the mask, points
        double shadowRadius;   // the mask's halo, as a shadow radius in points
        double opacity;        // the container's opacity
        double paperShare;     // how much paper is mixed into the strand's colours
        bool breathes;
    };
    // Outer glow, middle glow, core.
    static constexpr std::array<StrandStyle, 3> kStrandStyles{{
        {10, 22, 0.9, 0, true},
        {5, 8, 1.0, 0, true},
        {2.5, 1.5, 1.0, 0.45, false},
    }};

    static constexpr double kFadeSeconds = 0.8;
    static constexpr double kReducedFadeSeconds = 0.3;
    static constexpr double kSweepSeconds = 1.1;
    static constexpr double kTurnSeconds = 2.0;
    static constexpr double kBreatheSeconds = 1.2;
    static constexpr double kBreatheLow = 0.65;  // of the container's opacity
    // Wider blurs of the masks are worked out at a lower resolution.
    static constexpr double kMaxBlurPixels = 3;

    // A running animation of one value of the tree, by the key it was added under.
    enum class Target { contour, reveal, gradient, container };
    struct Animation {
        Target target;
        int strand = -1;  // for gradients and containers
        QString key;
        double from = 0;
        double to = 0;
        double beginTime = 0;
        Tokens::TimingCurve timing;  // its duration is the animation's
        bool repeats = false;        // without end
        bool autoreverses = false;

        // The value at clock time `now`; none once a non-repeating animation is over (the
        // layer then shows its model value).
        std::optional<double> valueAt(double now) const;
    };

    // A piece of a strand's mask: only the bands along the edges can hold colour, so only they
    // are kept, each as its own alpha image.
    struct MaskTile {
        QRect pixels;  // where it lies in the strand's mask (first row at the top)
        QImage alpha;
    };
    struct Strand {
        StrandStyle style;
        QGradientStops stops;  // cyan, violet, pink, violet, cyan, evenly spaced, mixed with paper
        // The stroked outline and its halo, made per size; the two soft glows at one pixel per
        // point at most (they look the same scaled up), the core at the layer's scale.
        double maskScale = 1;
        QSize maskPixels;
        std::vector<MaskTile> tiles;
    };

    NeonContourLayer(std::shared_ptr<Clock> clock, std::shared_ptr<const MotionPreferences> motion);

    // Set by the owner before the first layout.
    double inset = 3;
    double outlineRadius = 62;

    // Lays the strands out for the frame's size; nothing happens when the size is the one laid
    // out last. The first layout with a width above 0 starts the animations.
    void layoutSublayers();

    // The rounded rectangle of the outline: begins at the middle of the minimum-y edge and runs
    // round the corners (max x, min y), (max x, max y), (min x, max y), (min x, min y); the
    // radius is clamped to half the smaller side, so a narrow rectangle gives a capsule.
    static QPainterPath outlinePath(const QRectF& rect, double radius);
    // The colour of a gradient stop with `paperShare` of paper mixed in, opaque.
    static QColor mixedWithPaper(const Tokens::Color& stop, double paperShare);

    bool started() const { return m_started; }
    const QSizeF& laidOutSize() const { return m_laidOutSize; }
    int layouts() const { return m_layouts; }
    const QPainterPath& path() const { return m_path; }
    const std::array<Strand, 3>& strands() const { return m_strands; }
    const std::vector<Animation>& animations() const { return m_animations; }
    const Animation* animation(Target target, const QString& key, int strand = -1) const;

    // Whether anything moves at `now`.
    bool isAnimating(double now) const;
    // Shows the animations' values at `now` (the layer's opacity, the wipe, the turn and the
    // breathing); the model values once they are over.
    void present(double now);
    // What present() showed last.
    double revealPosition() const { return m_revealX; }
    double turn() const { return m_turn; }
    double containerOpacity(int strand) const { return m_containerOpacity[size_t(strand)]; }

protected:
    void paintSelf(QPainter& painter) override;

private:
    void start();
    void paintTile(QPainter& painter, const Strand& strand, const MaskTile& tile, double opacity);

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<const MotionPreferences> m_motion;
    std::array<Strand, 3> m_strands;
    bool m_started = false;
    QSizeF m_laidOutSize{0, 0};
    int m_layouts = 0;
    QPainterPath m_path;
    std::vector<Animation> m_animations;
    // Presentation.
    double m_revealX = 0;
    double m_turn = 0;
    std::array<double, 3> m_containerOpacity{};
    QImage m_scratch;
};
