/*
 * Runs the opening on one-shot timers and values computed from the clock. Starting schedules the
 * title pieces and the playback; the last frame, a time limit or a click then leads to the
 * hand-over, which records the fades and schedules the final callback. No current opacity or scale
 * is stored: the accessors derive them from start times, and the animator asks for frames while
 * something moves. A child widget paints the icon and title from those accessors, while the whole
 * view fades through a graphics effect.
 */
#include "MacOpeningView.h"

#include "FrameAnimator.h"
#include "WindowContour.h"

#include "InterfaceKit/FlutedBackdrop.h"
#include "InterfaceKit/ImageBlur.h"
#include "Platform/Localization.h"

#include <QAccessibleWidget>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

QFont titleFont() {
    QFont font;  // the desktop's own face
    font.setPixelSize(int(MacOpeningView::kTitleSize));
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, MacOpeningView::kTitleTracking);
    return font;
}

// One accessible element: a button named after the application, no children, pressing skips.
class OpeningAccessible final : public QAccessibleWidget {
public:
    explicit OpeningAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::Button) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return Localization::text(QStringLiteral("app.displayName"));
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<MacOpeningView*>(widget())->skip();
    }
};

// Qt offers the factory a class name from the object's meta-object, so this string must stay equal
// to the class's name. Returning null leaves other objects to other factories.
QAccessibleInterface* openingAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("MacOpeningView") && object && object->isWidgetType())
        return new OpeningAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

// The icon over the two title pieces, centred, scaled about its centre and faded as one.
class MacOpeningView::Stack final : public QWidget {
public:
    explicit Stack(MacOpeningView& view) : QWidget(&view), m_view(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The icon's fade applies to the title as well, since both are painted with this opacity.
        const double opacity = m_view.iconOpacity();
        if (opacity <= 0) return;
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.setOpacity(opacity);
        const QFont font = titleFont();
        const QFontMetricsF metrics(font);
        const std::array<QString, 2> pieces = titlePieces();
        const double titleHeight = metrics.height();
        const double height = kIconSide + kSpacing + titleHeight;
        const QPointF centre(width() / 2.0, this->height() / 2.0);
        const double scale = m_view.iconScale();
        // Moving the centre to the origin, scaling and moving back keeps the centre fixed: at 0.94
        // a point 100 away from it lands 94 away.
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);

        const double top = centre.y() - height / 2;
        const QRectF icon(centre.x() - kIconSide / 2, top, kIconSide, kIconSide);
        if (!m_view.frame().isNull()) painter.drawImage(icon, m_view.frame());

        // The title is always set left to right, whatever the interface language.
        const double first = metrics.horizontalAdvance(pieces[0]);
        const double second = metrics.horizontalAdvance(pieces[1]);
        double x = centre.x() - (first + second) / 2;
        const double y = top + kIconSide + kSpacing;
        const double pixelRatio = devicePixelRatioF();
        for (int i = 0; i < 2; ++i) {
            const PieceLook look = m_view.pieceLook(i);
            const double advance = i == 0 ? first : second;
            if (look.opacity > 0) {
                // Room for the blur to spread past the glyphs: 3 * 4 = 12 points on each side. The
                // same margin is subtracted when the piece is drawn, so the text keeps its place.
                const double margin = 3 * kPieceBlur;
                const QSizeF area(advance + 2 * margin, titleHeight + 2 * margin);
                // Sized in device pixels to stay sharp; the text painter is scaled to match, and
                // the image is later drawn back into an area given in points.
                QImage piece((area * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
                piece.fill(Qt::transparent);
                {
                    QPainter text(&piece);
                    text.setRenderHint(QPainter::TextAntialiasing);
                    text.scale(pixelRatio, pixelRatio);
                    text.setLayoutDirection(Qt::LeftToRight);
                    text.setFont(font);
                    text.setPen(Tokens::paper.color());
                    text.drawText(QPointF(margin, margin + metrics.ascent()), pieces[size_t(i)]);
                }
                if (look.blur > 0.05) ImageBlur::gaussian(piece, look.blur * pixelRatio / 2);
                painter.save();
                // setOpacity replaces the value set before, so the fade of the whole stack has to
                // be multiplied in again here.
                painter.setOpacity(opacity * look.opacity);
                painter.drawImage(QRectF(x - margin, y - margin + look.offset, area.width(), area.height()), piece);
                painter.restore();
            }
            // Advanced for a hidden piece too, so the second piece has its final place from the
            // start.
            x += advance;
        }
    }

private:
    MacOpeningView& m_view;
};

MacOpeningView::MacOpeningView(std::function<void()> onFinished, OpeningServices services, QWidget* parent)
    : QWidget(parent), m_onFinished(std::move(onFinished)), m_services(std::move(services)) {
    // The factory serves the whole process, so it is installed with the first view only.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(openingAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // Read once, because start, skip and handOver all branch on it and must agree: the player's
    // callback is set only when motion is allowed. Without a preferences object motion counts as
    // allowed.
    m_reduceMotion = m_services.motion && m_services.motion->reduceMotion();
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // Later children lie above earlier ones, so this order puts the contour over the backdrop and
    // the icon and title on top.
    m_backdrop = new FlutedBackdrop(flute(m_services.lowPowerMode), this);
    m_contour = new WindowContour(m_services.clock, m_services.motion, this);
    m_stack = new Stack(*this);
    m_animator = new FrameAnimator(m_services.clock, *this, [this](double now) { return isMoving(now); });
    // The overlay's opacity lives in an effect and must be pushed on each frame; the stack reads
    // its values while painting and needs only a repaint.
    m_animator->onFrame = [this](double) {
        applyOverlayOpacity();
        m_stack->update();
    };
}

MacOpeningView::~MacOpeningView() = default;

Tokens::Flute MacOpeningView::flute(bool lowPowerMode) {
    return lowPowerMode ? Tokens::Flute{16, 0.45, 0.18, 0.12} : Tokens::Flute{13, 0.55, 0.22, 0.16};
}

// The capitals are CADENZO, so the pieces are "CADEN" and "-ZO".
std::array<QString, 2> MacOpeningView::titlePieces() {
    const QString name = QStringLiteral("Cadenzo").toUpper();
    return {name.left(5), QStringLiteral("-") + name.mid(5)};
}

void MacOpeningView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_started) start();
}

void MacOpeningView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* layer : {static_cast<QWidget*>(m_backdrop), static_cast<QWidget*>(m_contour), static_cast<QWidget*>(m_stack)})
        layer->setGeometry(rect());
}

void MacOpeningView::mouseReleaseEvent(QMouseEvent* event) {
    // As with a button, letting go outside the view does not skip. The event is accepted either
    // way, so it does not pass on to the parent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) skip();
    event->accept();
}

void MacOpeningView::start() {
    if (m_started) return;
    m_started = true;
    Clock& clock = *m_services.clock;
    // The title timers always run, whatever happens to the playback.
    m_firstPiece = clock.schedule(kFirstPieceSeconds, [this] {
        // Empties the member but keeps the timer alive while its callback runs; the next timer to
        // fire replaces it in m_spent. The other timer callbacks do the same.
        m_spent = std::move(m_firstPiece);
        setWordsShown(1);
    });
    m_secondPiece = clock.schedule(kSecondPieceSeconds, [this] {
        m_spent = std::move(m_secondPiece);
        setWordsShown(2);
    });
    // The hand-over finishes 0.43 s later, so the first piece, due at 0.25 s, still appears during
    // the fade, but the second, due at 0.65 s, comes after the final callback.
    if (m_services.resource.isEmpty() || !QFile::exists(m_services.resource) || !m_services.images) {
        handOver();
        return;
    }
    if (!m_reduceMotion) {
        m_player->done = [this] { handOver(); };
        // The handler must not own the player. Once the view is gone the weak pointer no longer
        // locks, and the handler stops before it touches the view.
        const std::weak_ptr<OpeningPlayer> weak = m_player;
        m_playback = m_services.images->play(m_services.resource, kFirstFrame,
                                             [this, weak](int index, const QImage& image, bool& stop) {
                                                 const std::shared_ptr<OpeningPlayer> player = weak.lock();
                                                 if (!player || player->stopped) {
                                                     stop = true;
                                                     return;
                                                 }
                                                 showFrame(image);
                                                 // Greater-or-equal still ends the playback if the
                                                 // index steps past 83.
                                                 if (index >= kLastFrame) {
                                                     stop = true;
                                                     player->stopped = true;
                                                     // The callback is taken out before it is called, so
                                                     // whichever of the last frame, the time limit and a
                                                     // click comes first hands over, and the others find
                                                     // it empty.
                                                     if (auto done = std::exchange(player->done, nullptr)) done();
                                                 }
                                             });
        // Bounds the wait when frames come slowly or not at all: at 2.2 s the hand-over begins
        // whatever frame is showing.
        m_latest = clock.schedule(kLatestHandOverSeconds, [this] {
            m_spent = std::move(m_latest);
            m_player->stopped = true;
            if (auto done = std::exchange(m_player->done, nullptr)) done();
        });
    } else {
        m_frame = m_services.images->firstFrame(m_services.resource);
        m_stack->update();
        m_reduced = clock.schedule(kReducedHandOverSeconds, [this] {
            m_spent = std::move(m_reduced);
            handOver();
        });
    }
}

void MacOpeningView::skip() {
    // Under reduce motion nothing sets the player's callback, so the hand-over is called directly.
    // The 0.8 s timer may still fire later, and handOver ignores that second call.
    if (m_reduceMotion) {
        handOver();
        return;
    }
    m_player->stopped = true;
    if (auto done = std::exchange(m_player->done, nullptr)) done();
}

void MacOpeningView::handOver() {
    // A second call would restart the fades and replace the finish timer, putting off the final
    // callback.
    if (m_handingOver) return;
    m_handingOver = true;
    const double now = m_services.clock->now();
    m_handOverTime = now;
    // All tweens start from the same time. Under reduce motion the scale tween stays unset, and
    // iconScale then returns 1.
    if (!m_reduceMotion) m_scaleTween = Motion::Tween{1.0, kHandOverScale, now, 0, kHandOverSpring};
    m_iconFade = Motion::Tween{1.0, 0.0, now, 0, Motion::designCurve(kIconFadeSeconds)};
    m_overlayFade = Motion::Tween{1.0, 0.0, now, kOverlayFadeDelay, Motion::designCurve(kOverlayFadeSeconds)};
    m_animator->wake();
    // The overlay's fade ends at 0.06 + 0.35 = 0.41 s, so the callback at 0.43 s comes just after
    // it.
    m_finish = m_services.clock->schedule(kFinishSeconds, [this] {
        m_spent = std::move(m_finish);
        // The owner may remove the view from here on.
        if (m_onFinished) m_onFinished();
    });
}

void MacOpeningView::showFrame(const QImage& frame) {
    m_frame = frame;
    m_stack->update();
}

void MacOpeningView::setWordsShown(int count) {
    if (count == m_wordsShown) return;
    const double now = m_services.clock->now();
    // Only newly shown pieces get a time: going from 1 to 2 leaves the first piece's fade alone,
    // while going from 0 to 2 starts both together.
    for (int i = m_wordsShown; i < count && i < 2; ++i) m_pieceShownAt[size_t(i)] = now;
    m_wordsShown = count;
    m_animator->wake();
    m_stack->update();
}

double MacOpeningView::iconScale() const { return m_scaleTween ? m_scaleTween->valueAt(m_services.clock->now()) : 1.0; }

double MacOpeningView::iconOpacity() const { return m_iconFade ? m_iconFade->valueAt(m_services.clock->now()) : 1.0; }

double MacOpeningView::overlayOpacity() const {
    return m_overlayFade ? m_overlayFade->valueAt(m_services.clock->now()) : 1.0;
}

MacOpeningView::PieceLook MacOpeningView::pieceLook(int piece) const {
    const std::optional<double>& shownAt = m_pieceShownAt[size_t(piece)];
    if (!shownAt) return {0, m_reduceMotion ? 0 : kPieceOffset, m_reduceMotion ? 0 : kPieceBlur};
    // With p = 0.25 the piece has opacity 0.25, sits 4.5 points below its place and has a blur of
    // 3. Under reduce motion only the opacity changes.
    const double p = Motion::curveProgress(Motion::designCurve(kPieceSeconds), m_services.clock->now() - *shownAt);
    const double hidden = 1 - p;
    return {p, m_reduceMotion ? 0 : kPieceOffset * hidden, m_reduceMotion ? 0 : kPieceBlur * hidden};
}

// Has to cover each timed value the view shows, since frames stop once this is false and a value
// left out could freeze halfway.
bool MacOpeningView::isMoving(double now) const {
    for (const std::optional<double>& shownAt : m_pieceShownAt)
        if (shownAt && now - *shownAt < kPieceSeconds) return true;
    for (const auto* tween : {&m_scaleTween, &m_iconFade, &m_overlayFade})
        if (*tween && !(*tween)->isFinishedAt(now)) return true;
    return false;
}

void MacOpeningView::applyOverlayOpacity() {
    const double opacity = overlayOpacity();
    if (opacity >= 1) {
        if (m_fade) m_fade->setEnabled(false);
        return;
    }
    // The effect is created when the first fade needs it. setGraphicsEffect hands it to the
    // widget, which deletes it.
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_fade);
    }
    m_fade->setEnabled(true);
    m_fade->setOpacity(std::max(opacity, 0.0));
}
