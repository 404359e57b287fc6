#pragma once

#include "Audio/VoiceEnergy.h"
#include "InterfaceKit/Layer.h"
#include "PrompterShape.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// The luminous outline of the prompter shape: a thin bright core line along the contour and two
// blurred halos (near and far) around it, coloured by horizontal gradients that blend from calm
// to vivid with the voice's warmth and sway sideways with its energy. While the reveal moves
// the shape, the core line follows the moving outline and the halos are hidden.
//
// The expensive parts (the core line and the blurred halo masks) are made only when the shape's
// signature changes; a frame changes only opacities, the sway and the blend, and colours the
// masks itself into one image, which is drawn in one piece (and kept while nothing changes).
class NotchContourLayer final : public Layer {
public:
    // The colours of one strand gradient: A at 0 and 0.36, B at 0.5, C at 0.64 and 1.
    struct Palette {
        QColor a, b, c;
    };
    static constexpr std::array<double, 5> kStopLocations{0, 0.36, 0.5, 0.64, 1.0};
    static Palette strandPalette(bool vivid, double level);

    // One strand: the opacity of its container, the sideways shift of its gradient and the
    // opacity of the vivid gradient over the calm one.
    struct Strand {
        double opacity = 0;
        double sway = 0;
        double vividOpacity = 0;
    };

    NotchContourLayer();

    // Lays the layer out for `shape` (frame = the shape's bounds, in the parent's coordinates)
    // at `scale` device pixels per point. Nothing happens when the shape's signature is the one
    // configured last (a change of scale alone does not reconfigure).
    void configure(double scale, const PrompterShape& shape);
    // Shows `path` (the parent's coordinates) as the core line instead of the settled contour,
    // hiding the halos; none returns to the settled contour.
    void setMorphPath(const std::optional<QPainterPath>& path);
    // The glow of one display frame.
    void updateGlow(const VoiceEnergy& energy, bool reduceMotion);

    static constexpr double kLineWidth = 2.4;
    double haloScale = 1.0;

    const std::optional<QString>& configured() const { return m_configured; }
    const std::optional<QPainterPath>& settledPath() const { return m_settledPath; }
    // The path the core line strokes now (the parent's coordinates).
    QPainterPath corePath() const;
    bool morphing() const { return m_morphing; }
    const Strand& core() const { return m_core; }
    const Strand& nearStrand() const { return m_near; }
    const Strand& farStrand() const { return m_far; }
    const QImage& nearMask() const { return m_nearMask; }
    const QImage& farMask() const { return m_farMask; }

protected:
    void paintSelf(QPainter& painter) override;

private:
    QImage glowImage(const QPainterPath& path, double lineWidth, double blur, double scale) const;
    // The premultiplied colour of `strand`'s gradient at every pixel column of the glow image.
    void strandRow(const Strand& strand, const Palette& calm, const Palette& vivid, double scale,
                   std::vector<quint32>& row) const;
    // Colours the three strands of the settled outline into m_glow; false when there is none.
    bool composeGlow();

    std::optional<QString> m_configured;
    std::optional<QPainterPath> m_settledPath;
    std::optional<QPainterPath> m_morphPath;
    bool m_morphing = false;
    QImage m_nearMask;
    QImage m_farMask;
    QImage m_coreMask;
    // The strands coloured for the current frame, and what they were coloured from.
    QImage m_glow;
    std::optional<std::array<double, 7>> m_glowKey;
    // What each strand (far, near, core) covers, pixel by pixel, and its runs row by row.
    struct Coverage {
        std::vector<quint8> alpha;
        std::vector<std::vector<std::pair<int, int>>> runs;
    };
    std::array<Coverage, 3> m_coverage;
    // For each row, the runs that some strand covers.
    std::vector<std::vector<std::pair<int, int>>> m_clearRuns;
    std::array<std::vector<quint32>, 3> m_rows;  // each strand's colour by pixel column
    Strand m_core, m_near, m_far;
    Palette m_coreCalm, m_coreVivid, m_haloCalm, m_haloVivid;
};
