/*
 * Draws one caption and turns clicks and keys into signals; it does not edit the caption itself.
 * The constructor builds both faces of the row, the text lines with their action buttons and the
 * field with its Save button, and show switches between them. The owner calls show again with the
 * caption, the two flags and the draft whenever one of them changes.
 */
#include "CaptionRow.h"

#include "CaptionEditorContent.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QIcon symbolIcon(const QString& name, const QColor& color) {
    const double scale = qApp ? std::max(2.0, qApp->devicePixelRatio()) : 2.0;
    return QIcon(QPixmap::fromImage(SymbolImage::make(name, 12, color, scale)));
}

QToolButton* iconButton(const QString& symbol, const QString& key, bool tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, parent->palette().color(QPalette::ButtonText)));
    button->setAccessibleName(Localization::text(key));
    if (tooltip) button->setToolTip(Localization::text(key));
    // Without keyboard focus of its own, the button does not pull the focus out of the text field
    // when clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("symbol", symbol);
    return button;
}

QLabel* textLabel(const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    // Caption text that looks like markup is shown as typed instead of being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

void CaptionField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QLineEdit passes Return on to its parent, where the dialog would press its default
        // button. Handling it here ends it in the field; returnPressed is not emitted either.
        event->accept();
        emit submitted();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CaptionRow::CaptionRow(const Caption& caption, QWidget* parent) : QWidget(parent), m_caption(caption) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(kSpacing);
    layout->setAlignment(Qt::AlignTop);

    // The times read left to right in either interface direction.
    auto* times = new QWidget(this);
    times->setLayoutDirection(Qt::LeftToRight);
    times->setFixedWidth(kTimeWidth);
    auto* timesLayout = new QVBoxLayout(times);
    timesLayout->setContentsMargins(0, 0, 0, 0);
    timesLayout->setSpacing(4);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One point below the application font but at least 9: 13 gives 12, and a font sized in
    // pixels, which reports -1, gives 9.
    mono.setPointSizeF(std::max(9.0, QApplication::font().pointSizeF() - 1));
    // Builds one edge's line and stores its widgets through the pointers given. For the start edge
    // the buttons emit nudged(-0.1, 0.0) and nudged(0.1, 0.0), for the end edge nudged(0.0, -0.1)
    // and nudged(0.0, 0.1), so the other edge is asked to stay put.
    auto nudgeRow = [&](QToolButton** earlier, QLabel** time, QToolButton** later, bool start) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        *earlier = iconButton(QStringLiteral("minus"), QStringLiteral("studio.captions.earlier"), false, times);
        *time = textLabel(mono, times);
        *later = iconButton(QStringLiteral("plus"), QStringLiteral("studio.captions.later"), false, times);
        row->addWidget(*earlier);
        row->addWidget(*time);
        row->addWidget(*later);
        row->addStretch(1);
        timesLayout->addLayout(row);
        connect(*earlier, &QToolButton::clicked, this, [this, start] { emit nudged(start ? -0.1 : 0.0, start ? 0.0 : -0.1); });
        connect(*later, &QToolButton::clicked, this, [this, start] { emit nudged(start ? 0.1 : 0.0, start ? 0.0 : 0.1); });
    };
    nudgeRow(&m_startEarlier, &m_startTime, &m_startLater, true);
    nudgeRow(&m_endEarlier, &m_endTime, &m_endLater, false);
    layout->addWidget(times, 0, Qt::AlignTop);

    m_textColumn = new QWidget(this);
    m_textColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The labels leave mouse events unhandled, so these rise to the column and reach the filter,
    // which makes the text clickable without a label class of its own.
    m_textColumn->installEventFilter(this);
    auto* textLayout = new QVBoxLayout(m_textColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(4);
    m_linesLayout = new QVBoxLayout;
    m_linesLayout->setSpacing(4);
    textLayout->addLayout(m_linesLayout);
    m_field = new CaptionField(m_textColumn);
    m_field->setFont(FontRegistry::font(FontRegistry::Family::heebo, 14, 400));
    textLayout->addWidget(m_field);
    m_offScript = new QPushButton(m_textColumn);
    m_offScript->setFlat(true);
    m_offScript->setIcon(symbolIcon(QStringLiteral("exclamationmark.bubble"), Tokens::magenta.color()));
    m_offScript->setText(Localization::text(QStringLiteral("studio.captions.offScript")));
    m_offScript->setToolTip(Localization::text(QStringLiteral("studio.captions.markReviewed")));
    m_offScript->setFont(FontRegistry::font(FontRegistry::Family::heebo, 12, 500));
    m_offScript->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }")
                                   .arg(Tokens::magenta.color().name()));
    m_offScript->setFocusPolicy(Qt::NoFocus);
    textLayout->addWidget(m_offScript, 0, Qt::AlignLeading);
    layout->addWidget(m_textColumn, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    m_edit = iconButton(QStringLiteral("pencil"), QStringLiteral("studio.captions.edit"), true, this);
    m_split = iconButton(QStringLiteral("scissors"), QStringLiteral("studio.captions.split"), true, this);
    m_merge = iconButton(QStringLiteral("arrow.down.and.line.horizontal.and.arrow.up"), QStringLiteral("studio.captions.merge"),
                         true, this);
    m_save = new QPushButton(Localization::text(QStringLiteral("common.save")), this);
    m_save->setAutoDefault(false);
    actions->addWidget(m_edit);
    actions->addWidget(m_split);
    actions->addWidget(m_merge);
    actions->addWidget(m_save);
    layout->addLayout(actions);
    layout->setAlignment(actions, Qt::AlignTop);

    connect(m_edit, &QToolButton::clicked, this, &CaptionRow::editRequested);
    connect(m_split, &QToolButton::clicked, this, &CaptionRow::splitRequested);
    connect(m_merge, &QToolButton::clicked, this, &CaptionRow::mergeRequested);
    connect(m_save, &QPushButton::clicked, this, &CaptionRow::commitRequested);
    connect(m_field, &CaptionField::submitted, this, &CaptionRow::commitRequested);
    // textEdited fires for typing and not for setText, so the draft that show writes into the
    // field does not come back as a change.
    connect(m_field, &QLineEdit::textEdited, this, &CaptionRow::draftChanged);
    connect(m_offScript, &QPushButton::clicked, this, &CaptionRow::reviewedRequested);

    // Without this first call the row would have no times or lines, and the field and Save would
    // stand beside the other buttons.
    show(caption, false, false, QString());
}

void CaptionRow::show(const Caption& caption, bool current, bool editing, const QString& draft) {
    // The start of an edit has to be read off before m_editing is overwritten below.
    const bool startsEditing = editing && !m_editing;
    m_caption = caption;
    m_current = current;
    m_editing = editing;
    m_startTime->setText(CaptionEditorContent::timeLabel(caption.start));
    m_endTime->setText(CaptionEditorContent::timeLabel(caption.end));

    // The lines are shown as they are stored, isolates and all.
    while (m_lines.size() > caption.lines.size()) delete m_lines.takeLast();
    // Labels are reused: going from one line to three adds two, and going back deletes the last
    // two, which leave the layout by themselves.
    while (m_lines.size() < caption.lines.size()) {
        QLabel* line = textLabel(FontRegistry::font(FontRegistry::Family::heebo, 14, 400), m_textColumn);
        line->setWordWrap(true);
        m_linesLayout->addWidget(line);
        m_lines << line;
    }
    for (qsizetype i = 0; i < caption.lines.size(); ++i) {
        m_lines[i]->setText(caption.lines[i]);
        m_lines[i]->setVisible(!editing);
    }
    m_field->setVisible(editing);
    // While the user types, the draft equals the field's text; setting it again would throw the
    // cursor to the end and clear the undo history.
    if (editing && m_field->text() != draft) m_field->setText(draft);
    // Focus moves once, when the edit begins, so a later redraw does not take it from another
    // widget.
    if (startsEditing) m_field->setFocus();
    m_offScript->setVisible(caption.needsReview);
    m_edit->setVisible(!editing);
    m_split->setVisible(!editing);
    m_merge->setVisible(!editing);
    m_save->setVisible(editing);
    update();
}

void CaptionRow::paintEvent(QPaintEvent*) {
    if (!m_current) return;
    QPainter painter(this);
    painter.fillRect(rect(), Tokens::sky.color(0.15));
}

bool CaptionRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_textColumn && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A click counts when the left button is let go inside the column; dragging out before the
        // release cancels it.
        if (mouse->button() == Qt::LeftButton && m_textColumn->rect().contains(mouse->position().toPoint())) {
            emit textClicked();
            return true;
        }
    }
    // The press is taken too, so it does not travel on to the row and the widgets behind it.
    if (watched == m_textColumn && event->type() == QEvent::MouseButtonPress) return true;
    return QWidget::eventFilter(watched, event);
}
