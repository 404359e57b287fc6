/*
 * The card builds its whole widget tree once and afterwards only refills it: show() copies the
 * step into m_step, and the button handlers, the take menu and the drag code read that copy when
 * they run. No handler edits m_step itself; changes go to the model or out as signals, and the
 * card displays them once show() is called with the new step. Mouse input runs through one pressed
 * flag, which ends either as a drag or as a selecting click. A drag carries text made from the
 * step's id, and the card that receives the drop asks the model for the move.
 */
#include "StepCard.h"

#include "StepSelection.h"
#include "TakeThumbnail.h"
#include "TimelineContent.h"
#include "TrimBar.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Studio/StudioModel.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* paperLabel(const QFont& font, double opacity, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color(opacity));
    label->setPalette(palette);
    return label;
}

// The text for `key` serves as both tooltip and accessible name, since the button shows only an
// icon. The icon is 18 - 4 = 14 wide, the size setSymbol() asks for, so a change to kButtonSide
// has to be matched there.
QToolButton* symbolButton(const QString& key, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(StepCard::kButtonSide, StepCard::kButtonSide);
    button->setIconSize(QSize(StepCard::kButtonSide - 4, StepCard::kButtonSide - 4));
    button->setToolTip(Localization::text(key));
    button->setAccessibleName(Localization::text(key));
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

// Renders at twice the logical size or more, even on a screen with ratio 1, and falls back to 2
// when there is no application object. An icon does not remember which symbol it was made from, so
// the name is also kept in the "symbol" property.
void setSymbol(QToolButton* button, const QString& name) {
    const double scale = qApp ? std::max(2.0, qApp->devicePixelRatio()) : 2.0;
    button->setIcon(QIcon(QPixmap::fromImage(SymbolImage::make(name, 14, Tokens::paper.color(), scale))));
    button->setProperty("symbol", name);
}

}  // namespace

// Creates the widgets for both states, with and without a take, and leaves the choice between them
// to show(). The thumbnail and trim bar start with placeholder values for the same reason.
StepCard::StepCard(StudioModel& model, const RecordingStep& step, bool selected, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(kSpacing);
    m_title = paperLabel(FontRegistry::font(FontRegistry::Family::heebo, 12, 500), 1.0, this);
    // With an ignored width hint a long title cannot claim more room than is left: of the 180
    // inside the padding it gets what the kept length and the gaps do not use.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_kept = paperLabel(FontRegistry::font(FontRegistry::Family::heebo, 12, 400), 0.8, this);
    header->addWidget(m_title, 1);
    header->addSpacing(4);
    header->addWidget(m_kept);
    layout->addLayout(header);

    m_noTake = paperLabel(FontRegistry::font(FontRegistry::Family::heebo, 12, 400), 0.7, this);
    m_noTake->setText(Localization::text(QStringLiteral("studio.step.noTake")));
    layout->addWidget(m_noTake);

    m_takePart = new QWidget(this);
    auto* takeLayout = new QVBoxLayout(m_takePart);
    takeLayout->setContentsMargins(0, 0, 0, 0);
    takeLayout->setSpacing(kSpacing);
    m_thumbnail = new TakeThumbnail(QString(), m_takePart);
    m_thumbnail->setToolTip(Localization::text(QStringLiteral("studio.take.play")));
    m_trimBar = new TrimBar(Take(), m_takePart);
    auto* row = new QHBoxLayout;
    row->setSpacing(kRowSpacing);
    m_takeMenu = new QToolButton(m_takePart);
    m_takeMenu->setPopupMode(QToolButton::InstantPopup);
    m_takeMenu->setAutoRaise(true);
    m_takeMenu->setFont(FontRegistry::font(FontRegistry::Family::heebo, 12, 400));
    m_takeMenu->setMenu(new QMenu(m_takeMenu));
    m_takeMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_play = symbolButton(QStringLiteral("studio.take.play"), m_takePart);
    setSymbol(m_play, QStringLiteral("play.fill"));
    m_star = symbolButton(QStringLiteral("studio.take.star"), m_takePart);
    m_delete = symbolButton(QStringLiteral("studio.take.delete"), m_takePart);
    setSymbol(m_delete, QStringLiteral("trash"));
    row->addWidget(m_takeMenu);
    row->addStretch(1);
    row->addWidget(m_play);
    row->addWidget(m_star);
    row->addWidget(m_delete);
    takeLayout->addWidget(m_thumbnail);
    takeLayout->addWidget(m_trimBar);
    takeLayout->addLayout(row);
    layout->addWidget(m_takePart);
    layout->addStretch(1);

    // The handlers look up the displayed take at the moment of the click, so these connections
    // stay right however often show() swaps the step. With no take they do nothing.
    connect(m_thumbnail, &TakeThumbnail::clicked, this, [this] {
        if (const auto take = displayedTake()) emit playRequested(*take);
    });
    connect(m_play, &QToolButton::clicked, this, [this] {
        if (const auto take = displayedTake()) emit playRequested(*take);
    });
    connect(m_star, &QToolButton::clicked, this, [this] {
        // The model call takes the take's id first and the step's second, while deleteRequested
        // has them the other way round. Both are QUuid, so the compiler would not notice a swap.
        if (const auto take = displayedTake()) m_model.toggleStar(take->id, m_step.id);
    });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (const auto take = displayedTake()) emit deleteRequested(m_step.id, take->id);
    });
    connect(m_trimBar, &TrimBar::trimChanged, this, [this](double trimIn, double trimOut) {
        // The id comes from the bar itself, so the new trim goes to the take whose handles were
        // moved.
        m_model.setTrim(m_trimBar->take().id, m_step.id, trimIn, trimOut);
    });

    // Has to come last, because show() touches nearly all the widgets created above.
    show(step, selected);
}

// Returns a copy, not a pointer into m_step, so the take passed along with a signal stays valid
// even if a slot makes the card show another step meanwhile.
std::optional<Take> StepCard::displayedTake() const {
    const Take* take = m_step.selectedTake();
    return take ? std::optional<Take>(*take) : std::nullopt;
}

// Refills the card from `step`. m_step is assigned first because displayedTake() and rebuildMenu()
// read it. This overload hides QWidget::show() for callers holding a StepCard.
void StepCard::show(const RecordingStep& step, bool selected) {
    m_step = step;
    m_selected = selected;
    m_title->setText(step.title);
    const std::optional<Take> take = displayedTake();
    m_kept->setVisible(take.has_value());
    m_noTake->setVisible(!take);
    m_takePart->setVisible(take.has_value());
    // Without a take the controls keep their former contents; they are hidden, and the next step
    // with a take overwrites them.
    if (take) {
        m_kept->setText(TimelineContent::keptLengthText(*take));
        m_thumbnail->setUrl(m_model.url(*take).value_or(QString()));
        // A take equal to the one in the bar is not set again, so a mere change of selection
        // leaves the bar alone.
        if (!(m_trimBar->take() == *take)) m_trimBar->setTake(*take);
        setSymbol(m_star, take->isStarred ? QStringLiteral("star.fill") : QStringLiteral("star"));
        m_takeMenu->setText(
            Localization::format(QStringLiteral("studio.take.number %lld"), qlonglong(TimelineContent::takeNumber(step, take->id))));
        rebuildMenu();
    }
    update();
}

// Clearing the menu deletes the actions it owns and their connections with them, so repeated calls
// do not pile up handlers.
void StepCard::rebuildMenu() {
    QMenu* menu = m_takeMenu->menu();
    menu->clear();
    const QStringList titles = TimelineContent::takeMenuTitles(m_step);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Qt reads a single ampersand in a menu text as a mnemonic; doubled, "A & B" appears as
        // written.
        QAction* action = menu->addAction(QString(titles[i]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Titles and takes are paired by position, so takeMenuTitles() must keep the order of
        // m_step.takes. The handler holds the id and not the position, which could mean another
        // take later.
        const QUuid take = m_step.takes[i].id;
        connect(action, &QAction::triggered, this, [this, take] { m_model.selectTake(take, m_step.id); });
    }
}

// The caller owns the result; in a drag, QDrag takes it over.
QMimeData* StepCard::dragData() const {
    auto* data = new QMimeData;
    data->setText(TimelineContent::dragText(m_step.id));
    return data;
}

// Reads one item per line of the text and lets dropMove() decide, against the model's current
// steps, whether they describe a move onto this card. The model is touched only after that
// succeeded.
bool StepCard::drop(const QMimeData& data) {
    if (!data.hasText()) return false;
    const QStringList items = data.text().split(QLatin1Char('\n'));
    const auto move = TimelineContent::dropMove(m_model.project().steps, items, m_step.id);
    if (!move) return false;
    m_model.moveSteps({move->from}, move->toOffset);
    return true;
}

void StepCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassPanel::roundedRect(QRectF(rect()), kCornerRadius),
                     Tokens::paper.color(m_selected ? kSelectedOpacity : kOpacity));
}

// Other buttons go to the base class, which ignores them so that a parent can react. Accepting the
// left press brings the following move and release events here.
void StepCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_pressedAt = event->position();
    event->accept();
}

void StepCard::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) return;
    // The distance is the sum of both axes: with a threshold of 10, a move by 6 and 3 is still
    // part of a click, while 6 and 4 starts a drag.
    if ((event->position() - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before exec(), which blocks until the drag ends, so that a later release is not
    // taken for a click.
    m_pressed = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    // The resulting action is not needed here, as the receiving card's drop() has already done the
    // reordering.
    drag->exec(Qt::MoveAction);
}

void StepCard::mouseReleaseEvent(QMouseEvent* event) {
    // Evaluated before the flag is reset. A release outside the card cancels the click, and so
    // does a press that became a drag.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) selectStep(m_model, m_step.id);
}

// Checks just for the presence of text; whether it names a possible move is settled in drop().
// Unless the enter event is accepted, Qt delivers no drop to the card.
void StepCard::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void StepCard::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

// Accepts after a real move only, so the drag's source is told when nothing happened.
void StepCard::dropEvent(QDropEvent* event) {
    if (drop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}
