/*
 * Builds the prompter's layer tree, lays it out from the stored settings and animates it frame by
 * frame. The mode, style and size setters each store a value and run the whole layout again when
 * it differs. Opening or closing computes a list of reveal states ahead; tick picks the state for
 * the current time, and a clock timer ends the run. A generation number ties that timer to its own
 * run. Engine position, voice level, underline and text fade are sampled in the same tick, so
 * layout and animation share their state without locks.
 */
#include "PrompterView.h"

#include "FloatingShapeGeometry.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "LineLayout.h"
#include "PrompterEngine.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// revealAt multiplies by a literal 120 and playReveal divides by it, so a change to this step must
// be made in those two places as well, or plans play at the wrong speed.
constexpr double kPlanStep = 1.0 / 120;
constexpr double kPlanDuration = 2.0;
constexpr double kUnderlineGlide = 0.16;
constexpr double kImplicitFade = 0.25;

// Expects c within 0 to 1. An input of 0.25 gives 0.0625 * 2.5 = 0.156, and the slope is zero at
// both ends.
double smoothstep(double c) { return c * c * (3 - 2 * c); }

// QTransform applies the scale to a point first and the translation after it, so rise stays in
// unscaled points.
QTransform contentTransform(double rise, double scale) { return QTransform().translate(0, rise).scale(scale, scale); }

QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
            a.height() + (b.height() - a.height()) * t};
}

}  // namespace

PrompterView::PrompterView(PrompterEngine& engine, std::shared_ptr<Clock> clock, QWidget* parent)
    : LayerView(parent), m_engine(engine), m_clock(std::move(clock)) {
    Layer& root = *rootLayer();
    m_shapeLayer->fillColor = Tokens::black.color(1);
    root.addSublayer(m_shapeLayer);
    root.addSublayer(m_contour);
    // With y pointing up, this anchor is the middle of the top edge, so the reveal's scale shrinks
    // the content towards the top and not towards its centre.
    m_contentLayer->anchorPoint = QPointF(0.5, 1.0);
    m_contentClip->addSublayer(m_contentLayer);
    root.addSublayer(m_contentClip);

    m_textClip->masksToBounds = true;
    m_textClip->mask = m_fadeMask;
    m_textClip->addSublayer(m_scrollLayer);
    m_contentLayer->addSublayer(m_textClip);

    m_wordUnderline->backgroundColor = Tokens::sky.color(1);
    m_wordUnderline->cornerRadius = 1;
    m_wordUnderline->shadowColor = Tokens::sky.color(1);
    m_wordUnderline->shadowRadius = 4;
    m_wordUnderline->shadowOpacity = 0.9;
    m_wordUnderline->opacity = 0;
    // As a child of the scroll layer the underline moves with the text, and its frame is in the
    // same coordinates as the line frames.
    m_scrollLayer->addSublayer(m_wordUnderline);

    // The fade picture is a sibling of the text clip, not a child. crossFadeText renders the clip,
    // so a picture still fading is not drawn into the next one.
    m_textFade->hidden = true;
    m_contentLayer->addSublayer(m_textFade);

    m_countdownLayer->hidden = true;
    m_contentLayer->addSublayer(m_countdownLayer);

    for (const auto& icon : {m_playPauseIcon, m_stopIcon, m_deckBadgeLayer}) {
        icon->contentsGravity = Layer::Gravity::resizeAspect;
        icon->opacity = 0;
        m_contentLayer->addSublayer(icon);
    }
    m_stopIcon->contents = symbolImage(QStringLiteral("xmark"), scale());

    for (Edge edge : {Edge::left, Edge::right, Edge::bottom}) {
        auto handle = std::make_shared<Layer>();
        handle->backgroundColor = Tokens::paper.color(1);
        handle->opacity = 0;
        m_contentLayer->addSublayer(handle);
        m_handles.emplace(edge, std::move(handle));
    }

    m_contour->updateGlow(VoiceEnergy{}, true);
}

PrompterView::~PrompterView() = default;

// --- setters ---

void PrompterView::setMode(Mode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    layoutLayers();
}

void PrompterView::setStyle(const PrompterStyle& style) {
    if (style == m_style) return;
    m_style = style;
    layoutLayers();
}

void PrompterView::setVisibleLines(double lines) {
    if (lines == m_visibleLines) return;
    m_visibleLines = lines;
    layoutLayers();
}

void PrompterView::setTopInset(double inset) {
    if (inset == m_topInset) return;
    m_topInset = inset;
    layoutLayers();
}

void PrompterView::setCutoutWidth(double width) {
    if (width == m_cutoutWidth) return;
    m_cutoutWidth = width;
    layoutLayers();
}

void PrompterView::setDeckBadge(const std::optional<QString>& badge) {
    if (badge == m_deckBadge) return;
    m_deckBadge = badge;
    // The image has to be set before layoutControls, which takes the badge's frame from the image
    // size. The opacity below uses isHovering as it is at this call.
    m_deckBadgeLayer->contents = badge ? deckBadgeImage(*badge) : QImage();
    layoutControls();
    m_deckBadgeLayer->opacity = (badge && !isHovering) ? 0.55 : 0.0;
    update();
}

// --- derived values ---

double PrompterView::lineHeight() const { return std::ceil(m_style.fontSize * m_style.lineSpacing); }

double PrompterView::scale() const { return backingScaleOverride.value_or(backingScale()); }

NotchShapeGeometry PrompterView::openNotchGeometry() const { return NotchShapeGeometry::open(QRectF(0, 0, width(), height()), m_topInset); }

std::unique_ptr<PrompterShape> PrompterView::shape() const {
    if (m_mode == Mode::notch) return std::make_unique<NotchShapeGeometry>(openNotchGeometry());
    return std::make_unique<FloatingShapeGeometry>(QRectF(0, 0, width(), height()));
}

double PrompterView::visibleRatio() const { return m_textClip->bounds().height() / lineHeight(); }

// Gives how many lines below the top of the text area the line at the engine's offset sits. With
// three lines visible it is 1, which leaves room for the line before it. With two it is 0.5 in the
// notch and 0 in the floating card. The 2.6 limit must match the one in updateFadeMask, since the
// fade is shaped around this position.
double PrompterView::readingAnchor() const {
    const double ratio = visibleRatio();
    if (ratio >= 2.6) return 1.0;  // false for a ratio that is not a number
    return m_mode == Mode::notch ? 0.5 : 0.0;
}

// --- layout ---

void PrompterView::resizeEvent(QResizeEvent* event) {
    LayerView::resizeEvent(event);
    layoutLayers();
}

void PrompterView::layoutLayers() {
    const QRectF bounds(0, 0, width(), height());
    const auto current = shape();
    m_shapeLayer->setFrame(bounds);
    m_contentClip->setFrame(bounds);
    m_contentLayer->setFrame(bounds);
    m_contour->configure(scale(), *current);
    // Uses the state for the current time, so a resize or a setting change during an opening keeps
    // the partly open shape instead of jumping to the end.
    applyReveal(revealAt(m_clock->now()));
    layoutControls();
    // The text frame comes before the mask, the countdown, the fade stops and the lines, because
    // all of them read the clip's new size.
    m_textClip->setFrame(current->textFrame(m_visibleLines * lineHeight(), 18));
    m_fadeMask->setFrame(m_textClip->bounds());
    m_countdownLayer->setFrame(m_textClip->frame());
    updateFadeMask();
    layoutLineLayers();
    update();

    const double textWidth = m_textClip->bounds().width();
    // Compares with the last reported width, so small changes add up: from 300, a width of 300.4
    // is not reported but 300.6 is. The new width is stored before the callback runs, so a layout
    // started from inside it does not report the same width again.
    if (std::abs(textWidth - m_lastTextWidth) > 0.5) {
        m_lastTextWidth = textWidth;
        if (onTextWidthChange) onTextWidthChange(textWidth);
    }
}

void PrompterView::applyReveal(const NotchReveal& reveal) {
    const auto current = shape();
    // The floating card has no shape morph. Its layers stay fully opaque and its opening and
    // closing are done through the window alpha.
    if (m_mode != Mode::notch) {
        const QPainterPath fill = current->fillPath();
        m_currentFill = fill;
        m_shapeLayer->path = fill;
        m_contentClip->maskPath = fill;
        m_shapeLayer->opacity = 1;
        m_contentLayer->opacity = 1;
        m_contour->opacity = 1;
        m_contentLayer->transform = QTransform();
        m_contour->setMorphPath(std::nullopt);
        return;
    }

    const NotchShapeGeometry open = openNotchGeometry();
    const RevealSpring& s = reveal.shape;
    const RevealSpring& c = reveal.content;
    // Needs both springs close to their targets and nearly still. A closing or closed reveal never
    // counts, because isOpen is false, so it takes the interpolated shape below.
    const bool atRest = reveal.isOpen && std::abs(s.value - s.target) < RevealSpring::kRestDistance &&
                        std::abs(s.velocity) < RevealSpring::kRestVelocity && std::abs(c.value - c.target) < RevealSpring::kRestDistance &&
                        std::abs(c.velocity) < RevealSpring::kRestVelocity;
    NotchShapeGeometry fillGeometry = open;
    if (atRest) {
        if (m_plan.empty()) m_contour->setMorphPath(std::nullopt);
    } else {
        const NotchShapeGeometry closed = NotchShapeGeometry::cutout(QRectF(0, 0, width(), height()), m_topInset, m_cutoutWidth);
        // A spring can swing below zero, and pow of a negative base with a fractional exponent is
        // not a number. Values above 1 are kept, so overshoot still shows.
        const double p = std::max(s.value, 0.0);
        const double lead = reveal.style.widthLead;
        // The two exponents let one dimension run ahead of the other. With a lead of 2 and p =
        // 0.25 the fractions are 0.5 and 0.0625, while at p = 0 and p = 1 both agree, so the end
        // shapes do not depend on the lead.
        fillGeometry = open.interpolated(closed, std::pow(p, 1 / lead), std::pow(p, lead));
        m_contour->setMorphPath(fillGeometry.contourPath());
    }
    const QPainterPath fill = fillGeometry.fillPath();
    m_currentFill = fill;
    m_shapeLayer->path = fill;
    m_contentClip->maskPath = fill;
    m_shapeLayer->opacity = reveal.surfaceOpacity();

    // Clamped because smoothstep turns back outside its range: an overshoot to 1.1 would give
    // 0.968 and make the content dip in opacity.
    const double cv = std::clamp(c.value, 0.0, 1.0);
    m_contentLayer->opacity = smoothstep(cv);
    m_contour->opacity = smoothstep(cv);
    double scaleValue = 1;
    double rise = 0;
    // With reduced motion the content fades without moving. Otherwise a content scale of 0.9 at cv
    // = 0.5 gives 0.95, with half of the rise still to go.
    if (!reveal.reduceMotion) {
        scaleValue = reveal.style.contentScale + (1 - reveal.style.contentScale) * cv;
        rise = reveal.style.contentRise * (1 - cv);
    }
    m_contentLayer->transform = contentTransform(rise, scaleValue);
}

void PrompterView::resetClosed() {
    layoutLayers();
    layoutLineLayers();
    m_plan.clear();
    // A completion already on its way carries the old number, so finishReveal ignores it. This
    // reset does not call onClosed, and it leaves the reveal's style as it was.
    ++m_planGeneration;
    m_reveal.shape = RevealSpring{0, 0, 0, 0.4, 1};
    m_reveal.content = RevealSpring{0, 0, 0, 0.4, 1};
    m_reveal.isOpen = false;
    m_reveal.reduceMotion = false;
    m_revealCompletion.reset();
    applyReveal(m_reveal);
    if (m_mode == Mode::floating) {
        // A zero duration stops tick from writing further fade values over the alpha of 0 set
        // next.
        m_alphaDuration = 0;
        applyWindowAlpha(0);
    }
    update();
}

void PrompterView::layoutControls() {
    const auto current = shape();
    const double left = current->iconLeading();
    const double right = current->iconTrailing();
    const double midY = current->iconCenterY();
    double playX = right - 15;
    double stopX = left;
    // Places each icon beside the cutout with a gap of 10, but not past the shape's own icon
    // limits. For a width of 400 and a cutout of 180, the stop icon starts at 200 - 90 - 25 = 85
    // and ends at 100, and the cutout begins at 110.
    if (m_mode == Mode::notch && m_cutoutWidth > 0) {
        const double midX = width() / 2.0;
        stopX = std::max(left, midX - m_cutoutWidth / 2 - 10 - 15);
        playX = std::min(midX + m_cutoutWidth / 2 + 10, right - 15);
    }
    m_playPauseIcon->setFrame(QRectF(playX, midY - 7.5, 15, 15));
    m_stopIcon->setFrame(QRectF(stopX, midY - 7.5, 15, 15));
    // The badge starts at the same x as the play/pause icon, so the two overlap when both are
    // visible. Its pixel size is divided by the device ratio to get points: 60 pixels at ratio 2
    // are 30 points.
    if (!m_deckBadgeLayer->contents.isNull()) {
        const QSizeF size = QSizeF(m_deckBadgeLayer->contents.size()) / m_deckBadgeLayer->contents.devicePixelRatio();
        m_deckBadgeLayer->setFrame(QRectF(playX, midY - size.height() / 2, size.width(), size.height()));
    }
    layoutHandles();
}

void PrompterView::layoutHandles() {
    const double minX = 0, maxX = width(), minY = 0, maxY = height();
    // The side handles are centred on the height above a bottom band of r, not on the full height.
    // For 400 by 200, r is min(93, 166, 22) = 22 and cy is 111. In a low view the first term takes
    // over: a height of 40 gives r = 13.
    const double r = std::min({(maxY - (minY + 14)) / 2, innerWidth() / 2, 22.0});
    const double cy = (minY + r + maxY) / 2;
    m_handles.at(Edge::left)->setFrame(QRectF(minX + 35.5, cy - 13, 3, 26));
    m_handles.at(Edge::right)->setFrame(QRectF(maxX - 38.5, cy - 13, 3, 26));
    m_handles.at(Edge::bottom)->setFrame(QRectF(width() / 2.0 - 13, minY + 18.5, 26, 3));
    for (const auto& [edge, handle] : m_handles) handle->cornerRadius = 1.5;
}

// --- icons and badge ---

QImage PrompterView::symbolImage(const QString& name, double scale) {
    return SymbolImage::make(name, 15, Tokens::paper.color(1), scale);
}

void PrompterView::updatePlayPauseIcon() {
    // Runs on each tick, so it returns unless the choice changed. The optional starts empty, which
    // makes the first call set an image. A reader paused with resumeOnExit set still shows the
    // pause symbol.
    const bool showPause = m_engine.isRunning() || resumeOnExit;
    if (m_showsPauseIcon == showPause) return;
    m_showsPauseIcon = showPause;
    const QString name = showPause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    // The scale is part of the key, so an image drawn for one screen density is not reused at
    // another. A null image is cached too and is not asked for again.
    const QString key = name + QLatin1Char('@') + QString::number(scale());
    if (!m_symbols.contains(key)) m_symbols.insert(key, symbolImage(name, scale()));
    m_playPauseIcon->contents = m_symbols.value(key);
}

QImage PrompterView::deckBadgeImage(const QString& text) const {
    const double s = scale();
    const QImage symbol = SymbolImage::make(QStringLiteral("rectangle.on.rectangle"), 11, Tokens::paper.color(1), s);
    // A missing symbol counts as zero size, though the gap of 4 before the text stays. Sizes are
    // rounded up in points and again in pixels, so the text is not cut off: 40.3 points become 41,
    // then 82 pixels at scale 2.
    const QSizeF symbolSize = symbol.isNull() ? QSizeF(0, 0) : QSizeF(symbol.size()) / s;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const double w = std::ceil(symbolSize.width() + 4 + textSize.width());
    const double h = std::ceil(std::max(symbolSize.height(), textSize.height()));
    QImage image(QSize(int(std::ceil(w * s)), int(std::ceil(h * s))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(s, s);
        if (!symbol.isNull())
            painter.drawImage(QRectF(0, (h - symbolSize.height()) / 2, symbolSize.width(), symbolSize.height()), symbol);
        painter.setFont(font);
        painter.setPen(Tokens::paper.color(1));
        painter.drawText(QPointF(symbolSize.width() + 4, (h - textSize.height()) / 2 + metrics.ascent()), text);
    }
    // Set after painting, because QPainter applies an image's device ratio itself and would double
    // the explicit scale above.
    image.setDevicePixelRatio(s);
    return image;
}

// --- text area ---

void PrompterView::reloadLines() {
    // Takes the old lines off the scroll layer one by one, since the underline lives there too and
    // must stay. The new layers go above it, and layoutLineLayers gives them frames and asks for
    // their first drawing.
    for (const auto& layer : m_lineLayers) layer->removeFromSuperlayer();
    const QFont font = FontRegistry::font(m_style.family, m_style.fontSize, m_style.weight);
    const QColor colour = Tokens::paper.color(1);
    std::vector<std::shared_ptr<PrompterLineLayer>> layers;
    layers.reserve(size_t(m_engine.lines().size()));
    for (const FormattedLine& line : m_engine.lines()) {
        const QString text = displayText(line);
        auto layer = std::make_shared<PrompterLineLayer>(attributedLine(text, line.direction, font, colour), text);
        layer->contentsScale = scale();
        if (line.kind == FormattedLine::Kind::end) layer->opacity = 0.45;
        m_scrollLayer->addSublayer(layer);
        layers.push_back(std::move(layer));
    }
    m_lineLayers = std::move(layers);
    layoutLineLayers();
    update();
}

void PrompterView::layoutLineLayers() {
    const double w = m_textClip->bounds().width();
    const double lh = lineHeight();
    for (size_t i = 0; i < m_lineLayers.size(); ++i) {
        PrompterLineLayer& layer = *m_lineLayers[i];
        const QRectF frame(0, -double(i + 1) * lh, w, lh);
        if (layer.frame() != frame) layer.setFrame(frame);
        if (layer.contents.isNull() && !frame.isEmpty()) layer.setNeedsDisplay();
    }
    layoutScroll();
}

void PrompterView::layoutScroll() {
    const QRectF box = m_textClip->bounds();
    m_scrollLayer->setFrame(QRectF(0, box.height() + lineHeight() * (m_engine.offset() - readingAnchor()), box.width(), 0));
}

void PrompterView::updateFadeMask() {
    const double ratio = visibleRatio();
    // The ratio is not a number when both heights are zero, and it then counts as one line. The
    // floor of 1 keeps the stops below in rising order between 0 and 1.
    const double v = std::max(std::isnan(ratio) ? 1.0 : ratio, 1.0);
    const bool tall = ratio >= 2.6;
    const bool notch = m_mode == Mode::notch;
    std::vector<double> alphas;
    std::vector<double> locations;
    if (tall) {
        // Stops run from the bottom at 0 to the top at 1, and each pair of lists must have equal
        // length. In a notch four lines tall they are 0, 0.1125, 0.75, 0.7875 and 1, so the line
        // above the reading line drops quickly to 0.35 and then fades out.
        alphas = {0, 1, 1, 0.35, 0};
        locations = {0, (notch ? 0.45 : 1.0) / v, 1 - 1 / v, 1 - 0.85 / v, 1};
    } else if (notch) {
        alphas = {0, 1, 1, 0.175};
        locations = {0, 0.45 / v, 1 - 0.5 / v, 1};
    } else {
        alphas = {0, 1, 1};
        locations = {0, 0.45 / v, 1};
    }
    QGradientStops stops;
    for (size_t i = 0; i < alphas.size(); ++i) stops.append({locations[i], QColor::fromRgbF(0, 0, 0, float(alphas[i]))});
    m_fadeMask->stops = stops;
    m_fadeMask->startPoint = QPointF(0.5, 0);
    m_fadeMask->endPoint = QPointF(0.5, 1);
}

void PrompterView::moveUnderline(std::optional<int> line, std::optional<int> word) {
    const QRectF current = m_wordUnderline->frame();
    // Fades out in place when the underline was shown or on its way in, and otherwise sets it to
    // hidden with no fade.
    const auto hide = [&] { setUnderline(current, 0, m_glide.toOpacity != 0 ? kImplicitFade : 0); };
    if (!line || !word || *line < 0 || *line >= int(m_lineLayers.size())) return hide();
    const PrompterLineLayer& layer = *m_lineLayers[size_t(*line)];
    const auto rect = layer.wordRect(*word);
    if (!rect || rect->width() < 4 || layer.frame().isEmpty()) return hide();
    const QRectF f = layer.frame();
    // Converts the word's rectangle from line to scroll coordinates. The bar is 2 high and starts
    // 3 below the word, leaving a gap of 1.
    const QRectF target(f.x() + rect->x(), f.y() + rect->y() - 3, rect->width(), 2);
    // From hidden, the underline appears directly at the word. It glides only when it was already
    // shown, so it does not slide in from an old place.
    setUnderline(target, 0.9, m_glide.toOpacity != 0 ? kUnderlineGlide : 0);
}

void PrompterView::setUnderlineShown(bool shown) {
    // Uses the end of the current glide, so an underline on its way to a word jumps to that word.
    setUnderline(m_glide.toFrame, shown ? 0.9 : 0.0, 0);
}

void PrompterView::setUnderline(const QRectF& frame, double opacity, double duration) {
    const double now = m_clock->now();
    // Brings the layer to its state at this moment, so the new glide starts from there and not
    // from the last tick. The second sample below makes a zero duration take effect at once.
    sampleUnderline(now);
    m_glide = Glide{m_wordUnderline->frame(), frame, m_wordUnderline->opacity, opacity, now, duration};
    sampleUnderline(now);
    update();
}

void PrompterView::sampleUnderline(double now) {
    const Glide& g = m_glide;
    double t = 1;
    if (g.duration > 0) t = std::clamp((now - g.start) / g.duration, 0.0, 1.0);
    static const QEasingCurve ease(QEasingCurve::InOutQuad);
    const double k = ease.valueForProgress(t);
    m_wordUnderline->setFrame(lerp(g.fromFrame, g.toFrame, k));
    m_wordUnderline->opacity = g.fromOpacity + (g.toOpacity - g.fromOpacity) * k;
}

void PrompterView::updateCountdown() {
    const std::optional<double> countdown = m_engine.countdown();
    if (!countdown) {
        if (!m_countdownDigit) return;
        m_countdownDigit.reset();
        m_countdownLayer->hidden = true;
        m_scrollLayer->opacity = 1;
        return;
    }
    // Rounds up, so 2.3 seconds left shows 3 and exactly 2.0 shows 2. The digit's layer is built
    // again only when this number changes, although the method runs on each tick.
    const int digit = int(std::ceil(*countdown));
    if (m_countdownDigit == digit) return;
    m_countdownDigit = digit;
    m_countdownLayer->hidden = false;
    m_scrollLayer->opacity = 0.15;
    const double size = std::min(lineHeight() * 1.8, m_textClip->bounds().height() * 0.9);
    const QFont font = FontRegistry::font(m_style.family, size, 300);
    auto layer = std::make_shared<PrompterLineLayer>(
        attributedLine(QString::number(digit), TextDirection::ltr, font, Tokens::paper.color(1)), QString());
    layer->contentsScale = scale();
    layer->setFrame(m_countdownLayer->bounds());
    layer->setNeedsDisplay();
    m_countdownLayer->removeAllSublayers();
    m_countdownLayer->addSublayer(std::move(layer));
}

void PrompterView::crossFadeText(double seconds) {
    // Call this before the text or offset changes, because it takes its picture from what the clip
    // holds now. An empty text area or a duration of zero or less starts no fade.
    const QRectF frame = m_textClip->frame();
    const double s = scale();
    QImage picture(QSize(int(std::ceil(frame.width() * s)), int(std::ceil(frame.height() * s))),
                   QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull() || seconds <= 0) return;
    picture.fill(Qt::transparent);
    {
        // Layers paint y-up; the picture is stored top row first.
        QPainter painter(&picture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(s, s);
        painter.translate(0, frame.height());
        painter.scale(1, -1);
        painter.translate(-frame.x(), -frame.y());
        m_textClip->render(painter);
    }
    picture.setDevicePixelRatio(s);
    m_textFade->contents = picture;
    m_textFade->setFrame(frame);
    m_textFade->opacity = 1;
    m_textFade->hidden = false;
    m_textFadeStart = m_clock->now();
    m_textFadeDuration = seconds;
    update();
}

// --- open and close ---

NotchReveal PrompterView::revealAt(double now) const {
    // While a plan runs, m_reveal already holds its final state, so the state on screen has to
    // come from here. Times are rounded to the nearest step: 0.1 s after the start gives frame 12,
    // and times outside the plan give its first or last frame.
    if (m_plan.empty()) return m_reveal;
    const long last = long(m_plan.size()) - 1;
    const long index = std::clamp(std::lround((now - m_planStart) * 120), 0L, last);
    return m_plan[size_t(index)];
}

void PrompterView::setOpen(bool open) {
    const double now = m_clock->now();
    const bool running = !m_plan.empty();
    // Keeps the springs' present values and velocities, so reversing halfway continues the motion
    // without a jump.
    if (running) m_reveal = revealAt(now);  // the state on screen now
    m_reveal.reduceMotion = reduceMotion;
    if (open) {
        m_reveal.isOpen = true;
        m_reveal.shape.target = 1;
        m_reveal.shape.response = m_reveal.style.openResponse;
        m_reveal.shape.damping = m_reveal.style.openDamping;
        // With reduced motion the shape is placed fully open at once.
        if (m_reveal.reduceMotion) {
            m_reveal.shape.value = 1;
            m_reveal.shape.velocity = 0;
        }
    } else {
        m_reveal.isOpen = false;
        m_reveal.content.target = 0;
        m_reveal.content.response = m_reveal.style.contentOutResponse;
        // Content leaves first. At a content value of 0.8 the shape keeps its target here; at 0.5
        // or less, or with reduced motion, it starts closing together with the content.
        if (m_reveal.shape.target != 0 && (m_reveal.content.value <= 0.5 || m_reveal.reduceMotion)) {
            m_reveal.shape.target = 0;
            m_reveal.shape.response = m_reveal.style.closeResponse;
            m_reveal.shape.damping = m_reveal.style.closeDamping;
        }
    }
    playReveal(m_reveal.frames(kPlanStep, kPlanDuration), running ? std::optional<double>(now) : std::nullopt);
}

void PrompterView::playReveal(const std::vector<NotchReveal>& frames, std::optional<double> beginTime) {
    if (frames.empty()) return;
    const double now = m_clock->now();
    m_plan = frames;
    m_planStart = beginTime.value_or(now);
    // The new number and the dropped timer both retire the previous run. The QPointer in the
    // callback covers a view destroyed before the timer fires.
    const int generation = ++m_planGeneration;
    m_reveal = frames.back();
    m_revealCompletion.reset();
    m_explicitStart = beginTime.has_value();
    const bool closedAndSettled = !frames.back().isOpen && frames.back().isSettled();
    const auto complete = [this, generation, closedAndSettled, alive = QPointer<PrompterView>(this)] {
        if (alive) finishReveal(generation, closedAndSettled);
    };

    double duration = 0;
    if (m_mode == Mode::floating) {
        // The floating fade has its own length, whatever the plan's. It starts from the current
        // alpha, so a reversed fade carries on from where it was.
        duration = frames.back().isOpen ? 0.24 : 0.16;
        m_alphaFrom = m_windowAlpha;
        m_alphaTo = frames.back().isOpen ? 1.0 : 0.0;
        m_alphaStart = m_planStart;
        m_alphaDuration = duration;
    } else {
        // The first frame is at time zero, so 241 frames last 2 seconds and a single frame takes
        // none. That first state is applied here, without waiting for a tick.
        duration = double(frames.size() - 1) / 120;
        applyReveal(revealAt(now));
    }
    m_revealCompletion = m_clock->schedule(std::max(duration, 0.0), complete);
    update();
}

void PrompterView::finishReveal(int generation, bool closedAndSettled) {
    if (generation != m_planGeneration) return;
    // Cleared before applyReveal, which drops the contour's morph path at rest only when no plan
    // is left.
    m_plan.clear();
    m_revealCompletion.reset();
    if (m_mode == Mode::floating) {
        m_alphaDuration = 0;
        // Sets the exact end value, as the last tick may have come before the fade's end.
        applyWindowAlpha(m_alphaTo);
    } else {
        applyReveal(m_reveal);
    }
    // onClosed comes last, when the plan, timer and layers are already in their final state. The
    // closed contour keeps its morph path; any other ending returns to the plain contour.
    if (closedAndSettled) {
        update();
        if (onClosed) onClosed();
        return;
    }
    m_contour->setMorphPath(std::nullopt);
    update();
}

// The value is stored first, so windowAlpha is current inside the callback. Without a callback a
// parent window is faded, but a view that is itself the window is left alone.
void PrompterView::applyWindowAlpha(double alpha) {
    m_windowAlpha = alpha;
    if (onWindowAlpha) {
        onWindowAlpha(alpha);
    } else if (QWidget* top = window(); top && top != this) {
        top->setWindowOpacity(alpha);
    }
}

// --- the frame ---

void PrompterView::tick(double now) {
    // Zero means no frame has come yet, so the first tick advances nothing. A clock that steps
    // back also gives 0, never a negative time.
    const double dt = m_lastTimestamp != 0 ? std::max(now - m_lastTimestamp, 0.0) : 0.0;
    m_lastTimestamp = now;
    const VoiceFrame frame = levelSource ? levelSource->currentFrame(now) : VoiceFrame::idle();
    // Voice activity goes in before the engine advances, so the advance can use this frame's
    // level. previewHoldsPosition stops the advance, while voice input and the glow carry on.
    m_engine.updateVoiceActivity(frame, dt);
    if (!previewHoldsPosition) m_engine.tick(dt);
    m_energy.update(frame.level, dt);

    if (!m_plan.empty() && m_mode == Mode::notch) applyReveal(revealAt(now));
    if (m_mode == Mode::floating && m_alphaDuration > 0) {
        static const QEasingCurve curve = [] {
            QEasingCurve c(QEasingCurve::BezierSpline);
            c.addCubicBezierSegment(QPointF(0.23, 1.0), QPointF(0.32, 1.0), QPointF(1, 1));
            return c;
        }();
        const double t = std::clamp((now - m_alphaStart) / m_alphaDuration, 0.0, 1.0);
        applyWindowAlpha(m_alphaFrom + (m_alphaTo - m_alphaFrom) * curve.valueForProgress(t));
    }
    sampleUnderline(now);
    if (m_textFadeDuration > 0) {
        const double t = std::clamp((now - m_textFadeStart) / m_textFadeDuration, 0.0, 1.0);
        m_textFade->opacity = 1 - t;
        if (t >= 1) {
            // The zero duration ends isCrossFadingText, and the empty image releases the picture's
            // memory.
            m_textFadeDuration = 0;
            m_textFade->hidden = true;
            m_textFade->contents = QImage();
        }
    }
    // Placed after the engine's step so that the text is drawn at the new offset. present comes
    // last, once all layers hold this frame's values.
    layoutScroll();
    m_contour->updateGlow(m_energy, reduceMotion);
    updatePlayPauseIcon();
    updateCountdown();
    present();
}
