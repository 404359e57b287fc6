/*
 * Keeps a scrolling row of cards in step with the model's project. A change of project, selected
 * step or phase runs refresh(), which matches cards to steps by identifier, reuses those it finds,
 * creates the missing ones and drops the rest. Play and delete requests from the cards are passed
 * on as the strip's own signals.
 */
#include "TimelineStrip.h"

#include "StepCard.h"

#include "InterfaceKit/GlassPanel.h"
#include "Studio/StudioModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

TimelineStrip::TimelineStrip(StudioModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_scroll(new QScrollArea(this)), m_content(new QWidget) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_cardsLayout = new QHBoxLayout(m_content);
    m_cardsLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_cardsLayout->setSpacing(kSpacing);
    // The stretch stays the last item and takes the spare width, so a few cards gather at the
    // start of the row.
    m_cardsLayout->addStretch(1);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll);

    connect(&m_model, &StudioModel::projectChanged, this, &TimelineStrip::refresh);
    connect(&m_model, &StudioModel::selectedStepIDChanged, this, &TimelineStrip::refresh);
    connect(&m_model, &StudioModel::phaseChanged, this, &TimelineStrip::refresh);
    refresh();
}

void TimelineStrip::refresh() {
    const QList<RecordingStep>& steps = m_model.project().steps;
    const auto& selected = m_model.selectedStepID();
    QHash<QUuid, StepCard*> existing;
    for (StepCard* card : std::as_const(m_cards)) existing.insert(card->stepID(), card);

    QList<StepCard*> cards;
    for (const RecordingStep& step : steps) {
        // take() also removes the entry, so the hash ends up with just the cards that have no
        // step. With cards A, B, C and steps A, C, D, the cards A and C are reused, D is new and B
        // is left over.
        StepCard* card = existing.take(step.id);
        if (card) {
            card->show(step, selected == step.id);
        } else {
            card = new StepCard(m_model, step, selected == step.id, m_content);
            connect(card, &StepCard::playRequested, this, &TimelineStrip::playRequested);
            connect(card, &StepCard::deleteRequested, this, &TimelineStrip::deleteRequested);
        }
        cards << card;
    }
    // Later, not now: the change may come from inside one of these cards' own events.
    for (StepCard* gone : std::as_const(existing)) {
        m_cardsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // Compares pointers in order, so a change inside the cards leaves the layout alone. Otherwise
    // the cards are taken out and put back from index 0, in front of the stretch.
    if (cards != m_cards) {
        for (StepCard* card : std::as_const(cards)) m_cardsLayout->removeWidget(card);
        for (qsizetype i = 0; i < cards.size(); ++i) m_cardsLayout->insertWidget(int(i), cards[i]);
        m_cards = cards;
    }
}

void TimelineStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const GlassPanel glass{GlassPanel::roundedRect(QRectF(rect()), kCornerRadius), true, true};
    glass.paintBackground(painter);
    glass.paintBorder(painter);
}
