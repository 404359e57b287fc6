/*
 * Keeps a column of row widgets in step with the model's project. Both model signals lead to
 * refresh(), which updates the rows in place while the step ids and their order are unchanged and
 * otherwise builds them anew. Clicks and menu entries call into the model and never alter the rows
 * directly, so refresh() remains the single place where m_rows changes. What a context menu offers
 * is computed when it is opened, from the project and phase at that moment.
 */
#include "StepList.h"

#include "StepListContent.h"
#include "StepRow.h"
#include "StepSelection.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Studio/StudioModel.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The label is created without a parent; the heading gets one when the layout takes it in.
QLabel* paperLabel(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color());
    label->setPalette(palette);
    return label;
}

}  // namespace

StepList::StepList(StudioModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_scroll(new QScrollArea(this)), m_content(new QWidget) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    QFont headingFont = FontRegistry::font(FontRegistry::Family::heebo, 30, 300);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    m_heading = paperLabel(Localization::text(QStringLiteral("studio.steps")), headingFont);
    layout->addWidget(m_heading);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Hiding both bars does not stop the scrolling: the wheel still moves the rows.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_content);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(kRowSpacing);
    // This stretch stays last and keeps a short list at the top; refresh() inserts the rows in
    // front of it.
    m_rowsLayout->addStretch(1);
    // Hands m_content over to the scroll area and switches its background filling on, which is why
    // the filling is turned off after this call and not before.
    m_scroll->setWidget(m_content);
    // The scroll area paints its content's background; the rows sit on the panel's glass.
    m_content->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_empty = keyCapChip(paperLabel(Localization::text(QStringLiteral("studio.steps.empty")),
                                    FontRegistry::font(FontRegistry::Family::heebo, 14, 400)),
                         this);
    layout->addWidget(m_empty, 0, Qt::AlignLeading | Qt::AlignTop);
    // Has no share while the scroll area, with factor 1, is visible. Once that is hidden, it takes
    // the free height and keeps the heading and the note at the top.
    layout->addStretch(0);

    connect(&m_model, &StudioModel::projectChanged, this, &StepList::refresh);
    connect(&m_model, &StudioModel::selectedStepIDChanged, this, &StepList::refresh);
    refresh();
}

// Safe to run repeatedly, for instance when one action changes both the project and the selection:
// a second run finds the same ids and only updates the rows.
void StepList::refresh() {
    const QList<RecordingStep>& steps = m_model.project().steps;
    const auto& selected = m_model.selectedStepID();
    // Compares ids position by position, stopping at the first difference. Going from A, B, C to
    // A, C, B keeps the size but differs at index 1, so the rows are rebuilt.
    bool sameSteps = steps.size() == m_rows.size();
    for (qsizetype i = 0; sameSteps && i < steps.size(); ++i) sameSteps = steps[i].id == m_rows[i]->stepID();

    if (sameSteps) {
        // Keeping the row objects lets each compare the old take count with the new one and
        // animate it; a newly built row has no earlier count.
        for (qsizetype i = 0; i < steps.size(); ++i)
            m_rows[i]->show(steps[i], int(i), selected == steps[i].id);
    } else {
        // Later, not now: the change may come from inside one of these rows' own signals.
        for (StepRow* row : std::as_const(m_rows)) {
            // Though deletion waits, the row leaves the layout and the screen at once. The stretch
            // is then back at index 0, and the new rows can be inserted at their step's index.
            m_rowsLayout->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        m_rows.clear();
        for (qsizetype i = 0; i < steps.size(); ++i) {
            auto* row = new StepRow(steps[i], int(i), selected == steps[i].id, m_content);
            const QUuid id = steps[i].id;
            // Holds the step's id instead of a reference into `steps`, which does not outlive this
            // call.
            connect(row, &QAbstractButton::clicked, this, [this, id] { selectStep(m_model, id); });
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, this,
                    [this, row](const QPoint& pos) { showMenu(row, row->mapToGlobal(pos)); });
            m_rowsLayout->insertWidget(int(i), row);
            m_rows << row;
        }
    }
    const bool empty = steps.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
}

// Entries that do not apply are disabled, not left out. An index outside the steps gives a menu
// with merge, split and re-split all disabled and no cuts listed.
QMenu* StepList::makeMenu(int index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const StepListContent::Menu content = StepListContent::menu(m_model.project().steps, index, m_model.phase());

    QAction* merge = menu->addAction(Localization::text(QStringLiteral("studio.step.merge")));
    merge->setEnabled(content.mergeEnabled);
    connect(merge, &QAction::triggered, this, [this, index] { m_model.mergeStep(index); });

    QMenu* split = menu->addMenu(Localization::text(QStringLiteral("studio.step.split")));
    split->setEnabled(content.splitEnabled);
    // A step of three sentences gives two items, with `sentence` 1 and 2: the first cuts before
    // the second sentence, the other before the third.
    for (const StepListContent::SplitItem& item : content.splits) {
        // Shown as written: no mnemonic from an ampersand in the sentence.
        QAction* cut = split->addAction(QString(item.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Copied because `content`, which holds the item, is gone by the time the entry is chosen.
        const int sentence = item.sentence;
        connect(cut, &QAction::triggered, this, [this, index, sentence] { m_model.splitStep(index, sentence); });
    }

    menu->addSeparator();
    QAction* resplitAction = menu->addAction(Localization::text(QStringLiteral("studio.steps.resplit")));
    resplitAction->setEnabled(content.resplitEnabled);
    connect(resplitAction, &QAction::triggered, this, &StepList::resplit);
    return menu;
}

// Asks the row for its index now, since refresh() may have renumbered it after it was built.
// popup() returns immediately, so the menu lives on the heap and deletes itself on closing.
void StepList::showMenu(StepRow* row, const QPoint& globalPos) {
    QMenu* menu = makeMenu(row->index(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Derives the cuts from the model's full script text, not from the text of the present steps.
void StepList::resplit() { m_model.resplit(StepListContent::resplitKeys(m_model.scriptText())); }

// The border is painted second so that it lies on top of the background.
void StepList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const GlassPanel glass{GlassPanel::roundedRect(QRectF(rect()), kCornerRadius), true, true};
    glass.paintBackground(painter);
    glass.paintBorder(painter);
}
