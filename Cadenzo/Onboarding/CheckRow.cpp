/*
 * Paints the checklist mark by cross-fading two symbol images, with the progress worked out from
 * the clock instead of stored. A change records when it began and wakes the animator, which asks
 * for frames until that progress reaches 1. An empty child widget holds the mark's place in the
 * layout, while the row itself draws the picture there.
 */
#include "CheckRow.h"

#include "FrameAnimator.h"
#include "OnboardingText.h"

#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

CheckRow::CheckRow(const QString& title, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_clock(std::move(clock)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_markArea = new QWidget(this);
    m_markArea->setFixedSize(int(kMarkSide), int(kMarkSide));
    m_markArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_markArea, 0, Qt::AlignVCenter);
    m_title = OnboardingText::label(title, 14, 500, 1.0, 0, false, this);
    layout->addWidget(m_title, 1, Qt::AlignVCenter);
    m_animator = new FrameAnimator(m_clock, *this, [this](double) { return swapProgress() < 1; });
}

double CheckRow::swapProgress() const {
    if (!m_swapBegan) return 1;
    return Motion::curveProgress(Tokens::quick, m_clock->now() - *m_swapBegan);
}

void CheckRow::setDone(bool done, bool animated) {
    // Setting the same state again leaves a running cross-fade alone.
    if (done == m_done) return;
    m_done = done;
    if (animated) {
        m_swapBegan = m_clock->now();
        m_animator->wake();
    } else {
        // Without a start time the progress reads 1, so a fade still under way ends at once.
        m_swapBegan.reset();
    }
    update();
}

void CheckRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF mark = QRectF(m_markArea->geometry());
    const double scale = devicePixelRatioF();
    const auto draw = [&](bool done, double opacity) {
        if (opacity <= 0) return;
        const QImage symbol = done ? SymbolImage::make(QStringLiteral("checkmark.circle.fill"), kMarkSide, Tokens::sky.color(), scale)
                                   : SymbolImage::make(QStringLiteral("circle"), kMarkSide, Tokens::paper.color(0.6), scale);
        painter.setOpacity(opacity);
        painter.drawImage(mark, symbol);
    };
    const double p = swapProgress();
    // m_done already holds the new state, so its opposite is the old mark. At p = 0.25 the old one
    // is drawn at 0.75 and the new at 0.25; at rest the old one has opacity 0 and is skipped.
    draw(!m_done, 1 - p);
    draw(m_done, p);
}
