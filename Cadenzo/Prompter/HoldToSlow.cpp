/*
 * Turns a left-button press into a pair of hold commands, one at its start and one at its end, and
 * paints the symbol, caption and held highlight. The event handlers follow the pointer in
 * m_pressActive and go through pressing(), which keeps m_holding and talks to the command router.
 * Each way of ending a press clears m_pressActive first, so a release that arrives later is
 * ignored.
 */
#include "HoldToSlow.h"

#include "CommandRouting.h"
#include "ControlLabel.h"
#include "ControlSymbol.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
const QString kSymbol = QStringLiteral("tortoise.fill");
const QString kCaption = QStringLiteral("remote.slow.hold");
}  // namespace

HoldToSlow::HoldToSlow(CommandRouting& commands, QWidget* parent) : QWidget(parent), m_commands(commands) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(Localization::text(kCaption));
    setAccessibleName(Localization::text(kCaption));
}

void HoldToSlow::setCaptions(bool captions) {
    if (captions == m_captions) return;
    m_captions = captions;
    updateGeometry();
    update();
}

void HoldToSlow::pressing(bool pressed) {
    // A disabled control starts nothing; but the end of a hold in force always releases it.
    if (!isEnabled() && !(m_holding && !pressed)) return;
    // Repeats stop here, so the router gets true and false strictly in turn, starting with true.
    if (pressed == m_holding) return;
    // Set before the router is called, so that code reading holding() during the command sees the
    // new state.
    m_holding = pressed;
    update();
    m_commands.handle(RemoteCommand::HoldSlow{pressed});
}

QSize HoldToSlow::sizeHint() const {
    double width = ControlSymbol::width(kSymbol, ControlLabel::kSymbolHeight);
    double height = ControlLabel::kSymbolHeight;
    if (m_captions) {
        const QFontMetricsF metrics(ControlLabel::captionFont());
        width = std::max(width, metrics.horizontalAdvance(Localization::text(kCaption)));
        height += 1 + metrics.height();
    }
    // The width has 6 to spare on each side and a floor of 34: content 20 wide gives 32, raised to
    // 34.
    return QSize(int(std::ceil(std::max(width + 12, 34.0))), int(std::ceil(height + 8)));
}

void HoldToSlow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    QPainterPath highlight;
    highlight.addRoundedRect(QRectF(rect()), ControlLabel::kCornerRadius, ControlLabel::kCornerRadius);
    if (m_holding) painter.fillPath(highlight, Tokens::paper.color(0.22));
    const QColor content = palette().color(QPalette::WindowText);
    // Centres the content when the widget is taller than its hint: with 10 to spare, top is 5 plus
    // the margin of 4.
    const double top = height() / 2.0 - sizeHint().height() / 2.0 + 4;
    ControlSymbol::paint(painter, kSymbol, QRectF(0, top, width(), ControlLabel::kSymbolHeight), ControlLabel::kSymbolHeight, content);
    if (m_captions) {
        painter.setFont(ControlLabel::captionFont());
        painter.setPen(content);
        painter.drawText(QRectF(0, top + ControlLabel::kSymbolHeight + 1, width(), QFontMetricsF(ControlLabel::captionFont()).height()),
                         Qt::AlignCenter | Qt::TextSingleLine, Localization::text(kCaption));
    }
}

void HoldToSlow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_pressActive) return;
    m_pressActive = true;
    m_pressStart = event->position();
    pressing(true);
}

void HoldToSlow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressActive) return;
    const QPointF drift = event->position() - m_pressStart;
    // A drift of (24, 32) is exactly 40 and still holds. Once past it the press is over, and
    // moving back does not resume it.
    if (std::hypot(drift.x(), drift.y()) > kMaximumDrift) {
        m_pressActive = false;
        pressing(false);
    }
}

void HoldToSlow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressActive) return;
    m_pressActive = false;
    pressing(false);
}

void HoldToSlow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The widget already counts as disabled here; pressing() lets the release through only because
    // m_holding is still true.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_pressActive) {
        m_pressActive = false;
        pressing(false);
    }
}

void HoldToSlow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_pressActive) {
        m_pressActive = false;
        pressing(false);
    }
}
