/*
 * Shows a player's picture with lines of text over it, above a bar that controls the player.
 * Commands go out through the button and the slider, which call play, pause and seek. State comes
 * back through the player's three signals, all leading to refresh, which reads everything anew
 * instead of tracking changes. The slider counts in milliseconds, the player in seconds.
 */
#include "PlayerView.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Studio/SegmentPlayer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Where a picture of `image` size lands inside `bounds`, whole and centred.
QRectF fitRect(QSizeF image, const QRectF& bounds) {
    // An empty size has no proportions to keep. Otherwise a 1920 × 1080 picture in 960 × 960
    // bounds at the origin becomes 960 × 540, starting at y = 210.
    if (image.isEmpty() || bounds.isEmpty()) return QRectF();
    const QSizeF size = image.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// Keeps references to the view's player and overlay list, not copies, so a repaint picks up their
// current contents; whoever changes them has to call update().
class VideoSurface final : public QWidget {
public:
    VideoSurface(SegmentPlayer& player, const QStringList& overlay, QWidget* parent)
        : QWidget(parent), m_player(player), m_overlay(overlay) {
        // Promises Qt that every pixel is painted, so no background is erased first. The black
        // fill over the whole widget in paintEvent keeps that promise.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), Tokens::black.color());
        const QImage& picture = m_player.picture();
        if (!picture.isNull()) painter.drawImage(fitRect(QSizeF(picture.size()), QRectF(rect())), picture);
        if (m_overlay.isEmpty()) return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont font = FontRegistry::font(FontRegistry::Family::heebo, 20, 500);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const double lineHeight = metrics.height();
        // The block is placed by its lower edge. For two lines of 30 in a height of 400, y starts
        // at 400 - 48 - 62 = 290; the second line starts at 322 and ends at 352, 48 above the
        // bottom.
        double y = height() - PlayerView::kOverlayBottom -
                   (lineHeight * m_overlay.size() + PlayerView::kOverlaySpacing * (m_overlay.size() - 1));
        for (const QString& line : m_overlay) {
            const QRectF box(0, y, width(), lineHeight);
            // A soft shadow: the line a point lower in translucent black, spread a little.
            painter.setPen(Tokens::black.color(0.8 / 3));
            // Each of the four copies has a third of the 0.8 opacity, so the shadow is darkest
            // where they overlap and thins out at the edges.
            for (const QPointF spread : {QPointF(-1, 1), QPointF(1, 1), QPointF(0, 2), QPointF(0, 1)})
                painter.drawText(box.translated(spread), Qt::AlignHCenter | Qt::AlignVCenter, line);
            painter.setPen(Tokens::paper.color());
            painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, line);
            y += lineHeight + PlayerView::kOverlaySpacing;
        }
    }

private:
    SegmentPlayer& m_player;
    const QStringList& m_overlay;
};

QIcon symbolIcon(const QString& name) {
    // Rendered at two pixels per point or more, also when there is no application object to ask.
    const double scale = qApp ? std::max(2.0, qApp->devicePixelRatio()) : 2.0;
    return QIcon(QPixmap::fromImage(SymbolImage::make(name, 14, Tokens::paper.color(), scale)));
}

}  // namespace

PlayerView::PlayerView(SegmentPlayer& player, QWidget* parent) : QWidget(parent), m_player(player) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_surface = new VideoSurface(player, m_overlay, this);
    layout->addWidget(m_surface, 1);

    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, Tokens::black.color());
    palette.setColor(QPalette::WindowText, Tokens::paper.color());
    bar->setPalette(palette);
    auto* controls = new QHBoxLayout(bar);
    controls->setContentsMargins(8, 4, 8, 4);
    controls->setSpacing(8);
    m_play = new QToolButton(bar);
    m_play->setAutoRaise(true);
    // A click on the controls leaves the keyboard focus where it was.
    m_play->setFocusPolicy(Qt::NoFocus);
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_time = new QLabel(bar);
    m_time->setFont(FontRegistry::font(FontRegistry::Family::heebo, 12, 400));
    controls->addWidget(m_play);
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_time);
    layout->addWidget(bar);
    // Playback runs left to right whatever the interface's direction.
    bar->setLayoutDirection(Qt::LeftToRight);

    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_player.isPlaying()) m_player.pause();
        else m_player.play();
    });
    // While the handle is held, refresh leaves the slider alone; otherwise each new picture would
    // pull the handle back to the playing position.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_scrubbing = true; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_scrubbing = false; });
    // Dragging the handle, clicking the track and the keys all move the film.
    connect(m_slider, &QAbstractSlider::actionTriggered, this,
            [this](int) { m_player.seek(m_slider->sliderPosition() / 1000.0); });
    connect(&m_player, &SegmentPlayer::pictureChanged, this, &PlayerView::refresh);
    connect(&m_player, &SegmentPlayer::playingChanged, this, &PlayerView::refresh);
    connect(&m_player, &SegmentPlayer::itemChanged, this, &PlayerView::refresh);
    // The signals only tell of later changes, so the present state is read once here.
    refresh();
}

void PlayerView::setOverlayLines(const QStringList& lines) {
    if (lines == m_overlay) return;
    m_overlay = lines;
    m_surface->update();
}

QString PlayerView::clockText(double seconds) {
    // Non-finite times count as 0 and negative ones are raised to 0. The fraction is dropped, so
    // 75.9 gives 1:15; minutes are not split into hours, so 3600 gives 60:00.
    const auto whole = std::max<long long>(0, std::llround(std::floor(std::isfinite(seconds) ? seconds : 0.0)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void PlayerView::refresh() {
    const bool playing = m_player.isPlaying();
    m_play->setIcon(symbolIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    m_play->setEnabled(m_player.hasItem());
    m_slider->setEnabled(m_player.hasItem());
    const double time = m_player.currentTime();
    const double duration = m_player.duration();
    if (!m_scrubbing) {
        // These changes come from the player, not the user, so the slider's signals stay silent.
        const QSignalBlocker blocker(m_slider);
        // The range goes first: setValue clamps to it, and a longer item's time would be cut at
        // the old maximum. 12.345 s becomes 12345, which the seek divides by 1000 again.
        m_slider->setRange(0, int(std::lround(duration * 1000)));
        m_slider->setValue(int(std::lround(time * 1000)));
    }
    // Outside the scrubbing test, so the time keeps following the player while the handle is
    // dragged.
    m_time->setText(clockText(time) + QStringLiteral(" / ") + clockText(duration));
    m_surface->update();
}
