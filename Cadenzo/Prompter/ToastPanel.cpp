/*
 * Shows a short message in a frameless capsule window, fading it in, holding it and fading it out
 * on timers from an injected clock. show() sizes the view to the message, places the window below
 * the given rectangle, starts the fade-in and schedules the fade-out. Both fades run through
 * startFade() and fadeStep(), which share the current alpha, so a new fade continues from whatever
 * opacity the last one reached. The window is hidden when a fade-out completes or at once by
 * hide().
 */
#include "ToastPanel.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/ScreenInfo.h"
#include "PrompterWindowFlags.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

// The capsule: the message in Heebo 13 pt weight 500, paper on opaque black, a faint paper rim,
// 16 pt sides, 9 pt top and bottom, and a transparent 4 pt margin all round. The text never
// wraps; only line breaks in the message make more lines.
class ToastView final : public QWidget {
public:
    static constexpr double kMargin = 4;
    static constexpr double kSide = 16;
    static constexpr double kTopBottom = 9;

    explicit ToastView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

    void setMessage(const QString& message) {
        m_message = message;
        update();
    }
    const QString& message() const { return m_message; }

    // Adds the side padding and margin twice and rounds up so the text is never cut: text of 100.2
    // × 17 gives 100.2 + 40 = 140.2, so 141 wide, and 17 + 26 = 43 high. Flags of 0 leave out
    // single-line mode, so line breaks in the message add height.
    QSize fittingSize() const {
        const QFontMetricsF metrics(toastFont());
        const QSizeF text = metrics.size(0, m_message);
        return QSize(int(std::ceil(text.width() + 2 * (kSide + kMargin))),
                     int(std::ceil(text.height() + 2 * (kTopBottom + kMargin))));
    }

    QFont toastFont() const { return FontRegistry::font(FontRegistry::Family::heebo, 13, 500); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
        const double radius = capsule.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Tokens::black.color());
        painter.drawRoundedRect(capsule, radius, radius);
        QPen rim(Tokens::paper.color(0.18), 1);
        painter.setPen(rim);
        painter.setBrush(Qt::NoBrush);
        // The 1 pt pen is centred on its path, so moving the path in by half a point keeps the
        // whole rim inside the black capsule.
        const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        painter.setPen(Tokens::paper.color());
        painter.setFont(toastFont());
        QTextOption option(Qt::AlignCenter);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(capsule, m_message, option);
    }

private:
    QString m_message;
};

namespace {
// The interval only sets how smooth a fade looks, about 12 steps for the 0.2 s fade-in; its length
// comes from the clock in fadeStep().
constexpr double kFadeStepSeconds = 1.0 / 60;
}

// The panel has no parent and is owned by the unique_ptr, while the view is the panel's child and
// is deleted with it. `screens` is kept by reference and must outlive the toast.
ToastPanel::ToastPanel(std::shared_ptr<Clock> clock, const ScreenInfo& screens)
    : m_clock(std::move(clock)), m_screens(screens), m_panel(std::make_unique<QWidget>()) {
    m_panel->setWindowFlags(PrompterWindowFlags::toast());
    PrompterWindowFlags::prepare(*m_panel);
    m_view = new ToastView(m_panel.get());
}

ToastPanel::~ToastPanel() = default;

void ToastPanel::show(const QString& message, const QRectF& rect, double duration) {
    ++m_generation;
    m_view->setMessage(message);
    const QSize size = m_view->fittingSize();
    m_view->setGeometry(0, 0, size.width(), size.height());
    // In y-up coordinates rect.y() is the lower edge, so the height and the gap are subtracted: an
    // edge at 500 with a height of 43 puts the frame at 451, its top at 494, 6 below the edge.
    const QRectF frame(rect.center().x() - 0.5 * size.width(), rect.y() - size.height() - kGapPt, size.width(),
                       size.height());
    m_panel->setGeometry(windowGeometry(frame, m_screens.primaryHeight()));
    // Alpha goes to 0 before the window is shown, so it does not flash at the opacity left by the
    // previous toast, and the fade-in starts from 0.
    setAlpha(0);
    m_panel->show();
    PrompterWindowFlags::keepAboveOnAllWorkspaces(*m_panel);
    startFade(Fade::in);

    // The hold time counts from show(), so it includes the fade-in: 2 s leaves about 1.8 s at full
    // opacity. The captured generation makes a callback that belongs to an earlier toast do
    // nothing.
    const int generation = m_generation;
    m_hideTask = m_clock->schedule(duration, [this, generation] {
        if (generation == m_generation) startFade(Fade::out);
    });
}

void ToastPanel::hide() {
    m_hideTask.reset();
    m_fadeTimer.reset();
    m_fade = Fade::none;
    m_panel->hide();
}

bool ToastPanel::isShown() const { return m_panel->isVisible(); }

QString ToastPanel::message() const { return m_view->message(); }

QRectF ToastPanel::frame() const { return yUpFrame(m_panel->geometry(), m_screens.primaryHeight()); }

void ToastPanel::startFade(Fade fade) {
    m_fade = fade;
    m_fadeStart = m_clock->now();
    m_fadeFrom = m_alpha;
    m_fadeTimer = m_clock->schedule(kFadeStepSeconds, [this] { fadeStep(); });
}

// Derives alpha from elapsed time, not from the number of ticks, so late ticks do not stretch the
// fade. Fading out from 1.0, 0.07 s of 0.35 s is a progress of 0.2 and gives an alpha of 0.8. The
// clamp makes the last step land exactly on the target.
void ToastPanel::fadeStep() {
    const double duration = m_fade == Fade::in ? kFadeInSeconds : kFadeOutSeconds;
    const double progress = std::clamp((m_clock->now() - m_fadeStart) / duration, 0.0, 1.0);
    const double target = m_fade == Fade::in ? 1.0 : 0.0;
    setAlpha(m_fadeFrom + (target - m_fadeFrom) * progress);
    if (progress < 1) {
        m_fadeTimer = m_clock->schedule(kFadeStepSeconds, [this] { fadeStep(); });
        return;
    }
    const Fade finished = m_fade;
    m_fade = Fade::none;
    m_fadeTimer.reset();
    if (finished == Fade::out) m_panel->hide();
}

void ToastPanel::setAlpha(double alpha) {
    m_alpha = alpha;
    m_panel->setWindowOpacity(alpha);
}
