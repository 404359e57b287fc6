/*
 * Reads the voice input's newest frame while the widget is shown and repaints when it differs from
 * the last. showEvent polls once and schedules a timer; each firing polls and schedules the next,
 * and hideEvent drops the handle to end the chain. geometry turns decibels into positions on the
 * bar for both paintEvent and shownGeometry, so what is drawn and what is reported agree.
 */
#include "VoiceMeter.h"

#include "SettingsForm.h"

#include "Audio/VoiceInput.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDot = 10;
constexpr double kSpacing = 10;
constexpr double kBarHeight = 8;
constexpr double kTextWidth = 50;

}  // namespace

VoiceMeter::VoiceMeter(VoiceInput* voice, std::shared_ptr<Clock> clock, double margin, QWidget* parent)
    : QWidget(parent), m_voice(voice), m_clock(std::move(clock)), m_margin(margin) {
    setLayoutDirection(Qt::LeftToRight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(22);
    setAccessibleName(speakingText());
}

VoiceMeter::~VoiceMeter() = default;

// For example -80 gives 0, -60 gives 0.25, -40 gives 0.5 and +6 is held at 1.
double VoiceMeter::fraction(double dB) {
    if (std::isnan(dB)) return 0;
    return std::min(1.0, std::max(0.0, (dB + 80.0) / 80.0));
}

// The margin is added in decibels, before scaling. On a bar 200 wide, a level of -40, a floor of
// -60 and a margin of 9 give 100, 50 and 72.5, the last from -51 dB.
VoiceMeter::Geometry VoiceMeter::geometry(const VoiceFrame& frame, double margin, double width) {
    return {width * fraction(frame.db), width * fraction(frame.floorDB), width * fraction(frame.floorDB + margin)};
}

void VoiceMeter::setMargin(double margin) {
    if (margin == m_margin) return;
    m_margin = margin;
    update();
}

QString VoiceMeter::levelText() const { return QString::asprintf("%.0f dB", m_frame.db); }

QString VoiceMeter::speakingText() const {
    return Localization::text(m_frame.isSpeaking ? QStringLiteral("voice.meter.speaking") : QStringLiteral("voice.meter.quiet"));
}

// At the hinted width of 300 this leaves 220; a widget narrower than 80 gets 0 rather than a
// negative width.
double VoiceMeter::barWidth() const { return std::max(0.0, width() - kDot - kTextWidth - 2 * kSpacing); }

void VoiceMeter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Polled at once, so the meter does not show an old frame until the first timer fires.
    poll();
    schedule();
}

void VoiceMeter::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.reset();
}

void VoiceMeter::schedule() {
    // Without a clock the meter keeps the frame read when it was shown.
    if (!m_clock) return;
    m_timer = m_clock->schedule(kPollSeconds, [this] {
        // The handle of the action now running goes when the next one replaces it.
        std::unique_ptr<Clock::Timer> spent = std::move(m_timer);
        poll();
        schedule();
    });
}

// An unchanged frame costs no repaint, and the accessible name is set only when speech starts or
// stops, not on every change of level. Without a voice input the idle frame is shown.
void VoiceMeter::poll() {
    const VoiceFrame frame = m_voice ? m_voice->shared().output() : VoiceFrame::idle();
    if (frame == m_frame) return;
    const bool speakingChanged = frame.isSpeaking != m_frame.isSpeaking;
    m_frame = frame;
    if (speakingChanged) setAccessibleName(speakingText());
    update();
}

void VoiceMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(Qt::LeftToRight);
    const QColor secondary = SettingsSection::secondaryColor(*this);
    const double middle = height() / 2.0;

    QColor quiet = secondary;
    quiet.setAlphaF(0.3f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_frame.isSpeaking ? Tokens::magenta.color() : quiet);
    painter.drawEllipse(QRectF(0, middle - kDot / 2, kDot, kDot));

    const double barX = kDot + kSpacing;
    const double width = barWidth();
    const QRectF bar(barX, middle - kBarHeight / 2, width, kBarHeight);
    const double radius = kBarHeight / 2;
    QColor track = secondary;
    track.setAlphaF(0.15f);
    painter.setBrush(track);
    painter.drawRoundedRect(bar, radius, radius);
    const Geometry parts = geometry(m_frame, m_margin, width);
    // The horizontal radius is held to half the width, so a level 4 wide gets 2 instead of 4 and
    // the corners do not overlap. A zero level draws nothing.
    if (parts.level > 0) {
        painter.setBrush(Tokens::sky.color());
        painter.drawRoundedRect(QRectF(barX, bar.y(), parts.level, kBarHeight), std::min(radius, parts.level / 2), radius);
    }
    // The markers are painted after the level, which would otherwise cover them.
    painter.fillRect(QRectF(barX + parts.floor, bar.y(), 1, kBarHeight), secondary);
    painter.fillRect(QRectF(barX + parts.threshold, bar.y(), 2, kBarHeight), Tokens::magenta.color());

    // The interface font's digits are all of one width, so the number does not jitter.
    painter.setFont(SettingsSection::captionFont(*this));
    painter.setPen(secondary);
    QTextOption option(Qt::AlignRight | Qt::AlignVCenter);
    option.setTextDirection(Qt::LeftToRight);
    painter.drawText(QRectF(width + barX + kSpacing, 0, kTextWidth, height()), levelText(), option);
}
