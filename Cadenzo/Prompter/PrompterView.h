#pragma once

#include "Audio/LevelSource.h"
#include "Audio/VoiceEnergy.h"
#include "InterfaceKit/GradientLayer.h"
#include "InterfaceKit/LayerView.h"
#include "InterfaceKit/ShapeLayer.h"
#include "NotchContourLayer.h"
#include "NotchReveal.h"
#include "NotchShapeGeometry.h"
#include "PrompterLineLayer.h"
#include "PrompterStyle.h"
#include "Platform/Clock.h"

#include <QHash>
#include <QImage>
#include <QPainterPath>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class PrompterEngine;
class PrompterShape;

// The one view that shows the prompter, drawn as a tree of layers: the black surface (the notch
// extension or the floating card), the contour glow around it, the script lines in a clipped
// and fade-masked text area that scrolls by moving one layer, the underline under the word
// being read, the countdown digit, the play/pause and stop icons, three resize handles and the
// deck badge. Its geometry is y-up (the top of the notch shape is its largest y).
//
// The frame loop drives it through tick(now), which advances the engine and the voice glow and
// samples the open/close motion, a plan of reveal states computed ahead at 120 steps per second.
// Main thread only.
class PrompterView final : public LayerView {
    Q_OBJECT
public:
    enum class Mode { notch, floating };
    enum class Edge { left, right, bottom };

    PrompterView(PrompterEngine& engine, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    ~PrompterView() override;

    PrompterEngine& engine() const { return m_engine; }

    // --- set by the controller ---
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const PrompterStyle& style() const { return m_style; }
    void setStyle(const PrompterStyle& style);
    double visibleLines() const { return m_visibleLines; }
    void setVisibleLines(double lines);
    double topInset() const { return m_topInset; }
    void setTopInset(double inset);
    double cutoutWidth() const { return m_cutoutWidth; }
    void setCutoutWidth(double width);
    const std::optional<QString>& deckBadge() const { return m_deckBadge; }
    void setDeckBadge(const std::optional<QString>& badge);
    std::shared_ptr<LevelSource> levelSource;
    bool previewHoldsPosition = false;
    bool isHovering = false;
    bool resumeOnExit = false;
    // The system's reduce-motion preference, as the frame loop and setOpen read it.
    bool reduceMotion = false;
    // A fixed backing scale (device pixels per point) instead of the window's; the render tool
    // and the benchmark use it.
    std::optional<double> backingScaleOverride;

    std::function<void()> onStop;
    std::function<void()> onHoverBegan;
    std::function<void(double)> onTextWidthChange;
    // An edge drag: the body width, the line count, whether the drag has ended, and the edge
    // dragged (a side changes the width, the bottom the lines).
    std::function<void(double, double, bool, Edge)> onResize;
    std::function<void()> onClosed;
    // The floating panel's alpha during an open or close fade; without it the view's own window
    // is faded.
    std::function<void(double)> onWindowAlpha;

    // --- derived values ---
    double lineHeight() const;
    double innerWidth() const { return width() - 68.0; }
    std::unique_ptr<PrompterShape> shape() const;
    NotchShapeGeometry openNotchGeometry() const;
    double visibleRatio() const;
    double readingAnchor() const;
    double scale() const;

    // --- layout and the reveal state ---
    void layoutLayers();
    void applyReveal(const NotchReveal& reveal);
    void resetClosed();
    void updatePlayPauseIcon();
    static QImage symbolImage(const QString& name, double scale);

    // --- text area ---
    void reloadLines();
    void layoutLineLayers();
    void layoutScroll();
    void updateFadeMask();
    void moveUnderline(std::optional<int> line, std::optional<int> word);
    // Shows or hides the word underline at once, where it is, ending any glide.
    void setUnderlineShown(bool shown);
    void updateCountdown();
    // Cross-fades the text area from what it shows now to what it will show, over `seconds`
    // (a jump to another slide). The frames of the fade are drawn by tick().
    void crossFadeText(double seconds);
    bool isCrossFadingText() const { return m_textFadeDuration > 0; }
    const std::shared_ptr<Layer>& textFadeLayer() const { return m_textFade; }

    // --- open and close ---
    void setOpen(bool open);
    void playReveal(const std::vector<NotchReveal>& frames, std::optional<double> beginTime);
    void finishReveal(int generation, bool closedAndSettled);

    // One display frame at clock time `now` (seconds): advances the engine and the voice glow
    // by the time since the previous frame, samples the running reveal plan and the underline's
    // glide, and repaints.
    void tick(double now);
    // The reveal state on screen at `now`: the plan's frame for the elapsed time, or `reveal`.
    NotchReveal revealAt(double now) const;

    // --- state read by the frame loop, the controller and tests ---
    const NotchReveal& reveal() const { return m_reveal; }
    const std::vector<NotchReveal>& plan() const { return m_plan; }
    double planStart() const { return m_planStart; }
    int planGeneration() const { return m_planGeneration; }
    bool explicitStart() const { return m_explicitStart; }
    const std::optional<QPainterPath>& currentFill() const { return m_currentFill; }
    const VoiceEnergy& energy() const { return m_energy; }
    std::optional<int> countdownDigit() const { return m_countdownDigit; }
    double windowAlpha() const { return m_windowAlpha; }
    double lastTextWidth() const { return m_lastTextWidth; }
    std::optional<bool> showsPauseIcon() const { return m_showsPauseIcon; }

    // The layers, for the frame loop, the panels and tests.
    const std::shared_ptr<ShapeLayer>& shapeLayer() const { return m_shapeLayer; }
    const std::shared_ptr<Layer>& contentClip() const { return m_contentClip; }
    const std::shared_ptr<Layer>& contentLayer() const { return m_contentLayer; }
    const std::shared_ptr<NotchContourLayer>& contour() const { return m_contour; }
    const std::shared_ptr<Layer>& playPauseIcon() const { return m_playPauseIcon; }
    const std::shared_ptr<Layer>& stopIcon() const { return m_stopIcon; }
    const std::shared_ptr<Layer>& deckBadgeLayer() const { return m_deckBadgeLayer; }
    const std::shared_ptr<Layer>& handle(Edge edge) const { return m_handles.at(edge); }
    const std::shared_ptr<Layer>& textClip() const { return m_textClip; }
    const std::shared_ptr<GradientLayer>& fadeMask() const { return m_fadeMask; }
    const std::shared_ptr<Layer>& scrollLayer() const { return m_scrollLayer; }
    const std::vector<std::shared_ptr<PrompterLineLayer>>& lineLayers() const { return m_lineLayers; }
    const std::shared_ptr<Layer>& countdownLayer() const { return m_countdownLayer; }
    const std::shared_ptr<Layer>& wordUnderline() const { return m_wordUnderline; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();
    void layoutHandles();
    QImage deckBadgeImage(const QString& text) const;
    void applyWindowAlpha(double alpha);
    void sampleUnderline(double now);
    void setUnderline(const QRectF& frame, double opacity, double duration);

    PrompterEngine& m_engine;
    std::shared_ptr<Clock> m_clock;
    Mode m_mode = Mode::notch;
    PrompterStyle m_style;
    double m_visibleLines = 2;
    double m_topInset = 0;
    double m_cutoutWidth = 0;
    std::optional<QString> m_deckBadge;
    NotchReveal m_reveal;
    std::optional<QPainterPath> m_currentFill;
    std::optional<bool> m_showsPauseIcon;
    std::optional<int> m_countdownDigit;
    double m_lastTextWidth = 0;
    double m_lastTimestamp = 0;
    VoiceEnergy m_energy;
    std::vector<NotchReveal> m_plan;
    double m_planStart = 0;
    int m_planGeneration = 0;
    bool m_explicitStart = false;
    std::unique_ptr<Clock::Timer> m_revealCompletion;
    // The floating panel's fade.
    double m_windowAlpha = 1;
    double m_alphaFrom = 1;
    double m_alphaTo = 1;
    double m_alphaStart = 0;
    double m_alphaDuration = 0;
    // The underline's glide: from one frame and opacity to another over a duration.
    struct Glide {
        QRectF fromFrame, toFrame;
        double fromOpacity = 0, toOpacity = 0;
        double start = 0, duration = 0;
    } m_glide;
    // The cross-fade of the text area: a picture of the old text fading out above the new.
    double m_textFadeStart = 0;
    double m_textFadeDuration = 0;

    std::shared_ptr<ShapeLayer> m_shapeLayer = std::make_shared<ShapeLayer>();
    std::shared_ptr<Layer> m_contentClip = std::make_shared<Layer>();
    std::shared_ptr<Layer> m_contentLayer = std::make_shared<Layer>();
    std::shared_ptr<NotchContourLayer> m_contour = std::make_shared<NotchContourLayer>();
    std::shared_ptr<Layer> m_playPauseIcon = std::make_shared<Layer>();
    std::map<Edge, std::shared_ptr<Layer>> m_handles;
    std::shared_ptr<Layer> m_stopIcon = std::make_shared<Layer>();
    std::shared_ptr<Layer> m_deckBadgeLayer = std::make_shared<Layer>();
    std::shared_ptr<Layer> m_textClip = std::make_shared<Layer>();
    std::shared_ptr<GradientLayer> m_fadeMask = std::make_shared<GradientLayer>();
    std::shared_ptr<Layer> m_scrollLayer = std::make_shared<Layer>();
    std::vector<std::shared_ptr<PrompterLineLayer>> m_lineLayers;
    std::shared_ptr<Layer> m_countdownLayer = std::make_shared<Layer>();
    std::shared_ptr<Layer> m_wordUnderline = std::make_shared<Layer>();
    std::shared_ptr<Layer> m_textFade = std::make_shared<Layer>();
    // Symbol images by name and scale, made once.
    mutable QHash<QString, QImage> m_symbols;
};
