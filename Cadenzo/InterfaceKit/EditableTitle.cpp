/*
 * Shows a title as a label and swaps in a line edit while it is being renamed. beginEditing() and
 * endEditing() flip one editing flag, and refresh() derives the visible page, margins, colour and
 * tooltip from that flag and the stored title. While an edit runs, an event filter on the whole
 * application watches for presses outside the title; a filter on the field handles Escape and loss
 * of focus. A commit only reports the new text through the callback: the stored title changes when
 * the owner calls setStored().
 */
#include "EditableTitle.h"

#include "FontRegistry.h"
#include "Tokens.h"

#include "Platform/Localization.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>

namespace {

// Shared by the label and the field, so the text keeps its size and spacing when one replaces the
// other.
QFont titleFont() {
    QFont font = FontRegistry::font(FontRegistry::Family::heebo, 30, 300);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    return font;
}

}  // namespace

EditableTitle::EditableTitle(QString stored, QString placeholder, std::function<void(const QString&)> rename, QWidget* parent)
    : QWidget(parent), m_stored(std::move(stored)), m_placeholder(std::move(placeholder)), m_rename(std::move(rename)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::IBeamCursor);
    m_label = new QLabel(this);
    m_label->setFont(titleFont());
    // A title that contains markup is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    // Lets a press on the text reach this widget, whose mousePressEvent() starts the edit.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignoring the width hint keeps a long title from forcing the layout wider.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_field = new QLineEdit(this);
    m_field->setFont(titleFont());
    m_field->setFrame(false);
    m_field->setPlaceholderText(m_placeholder);
    m_field->setAccessibleName(m_placeholder);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(Tokens::paper.color().name()));
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { endEditing(true); });

    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color());
    m_label->setPalette(palette);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(8, 2, 32, 2);
    m_stack->addWidget(m_label);
    m_stack->addWidget(m_field);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

EditableTitle::~EditableTitle() {
    if (m_watchingClicks) qApp->removeEventFilter(this);
}

// During an edit the field's text is left alone, but the new value becomes the one that a later
// commit is compared with.
void EditableTitle::setStored(const QString& stored) {
    if (stored == m_stored) return;
    m_stored = stored;
    refresh();
}

QString EditableTitle::shownText() const { return m_stored.isEmpty() ? m_placeholder : m_stored; }

void EditableTitle::refresh() {
    const QString shown = shownText();
    m_label->setText(shown);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color(m_stored.isEmpty() ? 0.7 : 1.0));
    m_label->setPalette(palette);
    setToolTip(Localization::format(QStringLiteral("script.title.rename.help %@"), shown));
    setAccessibleName(shown);
    setAccessibleDescription(Localization::text(QStringLiteral("script.title.rename.hint")));
    // The wide right margin keeps the text clear of the hover pencil, which is not drawn during an
    // edit, so the field may use that space.
    m_stack->setContentsMargins(8, 2, m_editing ? 8 : 32, 2);
    m_stack->setCurrentWidget(m_editing ? static_cast<QWidget*>(m_field) : m_label);
    update();
}

void EditableTitle::beginEditing() {
    if (m_editing) return;
    m_field->setText(m_stored);  // the real title, never the placeholder
    m_editing = true;
    refresh();
    // Comes after refresh(): the stacked layout hides the page that is not current, and a hidden
    // field cannot take the focus yet.
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
    if (!m_watchingClicks) {
        // Needed besides the focus check, since a press on a widget that takes no focus would
        // leave the field focused and the edit open.
        qApp->installEventFilter(this);
        m_watchingClicks = true;
    }
    setHovering(m_hovering);
}

void EditableTitle::endEditing(bool commit) {
    if (!m_editing) return;
    m_editing = false;  // first, so the focus loss that follows finds nothing to end
    if (commit) {
        const QString trimmed = m_field->text().trimmed();
        // Compared in composed form, so "é" typed as one character or as "e" plus an accent counts
        // as the same title and triggers no rename. " Act 1 " is reported as "Act 1", and a title
        // cleared by the user is reported as an empty text.
        if (trimmed.normalized(QString::NormalizationForm_C) != m_stored.normalized(QString::NormalizationForm_C) && m_rename)
            m_rename(trimmed);
    }
    if (m_watchingClicks) {
        qApp->removeEventFilter(this);
        m_watchingClicks = false;
    }
    if (m_field->hasFocus()) m_field->clearFocus();
    refresh();
}

bool EditableTitle::eventFilter(QObject* watched, QEvent* event) {
    // During an edit the field's events arrive here twice, through the application filter and
    // through its own. The second FocusOut finds the edit already ended and does nothing.
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            endEditing(false);
            // Consumes the key, so that Escape does not also act on the field or a surrounding
            // dialog.
            return true;
        }
        if (event->type() == QEvent::FocusOut) endEditing(true);
        // Presses inside the field leave here and never reach the outside check below.
        return false;
    }
    // A press anywhere in the application, compared in window coordinates with this title's
    // frame in its own window; the press always goes on to its target.
    if (m_editing && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Widgets only (the window's own QWindow sees the same press); scenePosition() is the
        // press in the receiving widget's window.
        if (watched->isWidgetType() && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)) {
            const QPoint inWindow = mouse->scenePosition().toPoint();
            const QRect frame(mapTo(window(), QPoint(0, 0)), size());
            if (!frame.contains(inWindow)) endEditing(true);
        }
    }
    return false;
}

void EditableTitle::mousePressEvent(QMouseEvent* event) {
    if (!m_editing && event->button() == Qt::LeftButton) beginEditing();
    QWidget::mousePressEvent(event);
}

void EditableTitle::enterEvent(QEnterEvent*) { setHovering(true); }
void EditableTitle::leaveEvent(QEvent*) { setHovering(false); }

void EditableTitle::setHovering(bool hovering) {
    m_hovering = hovering;
    update();
}

void EditableTitle::hideEvent(QHideEvent* event) {
    // Ends the edit before the base class handles the event; without an edit in progress the call
    // does nothing.
    endEditing(true);
    QWidget::hideEvent(event);
}

void EditableTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Editing takes precedence over hovering; with neither, no background is drawn.
    const double fill = m_editing ? 0.16 : (m_hovering ? 0.10 : 0.0);
    if (fill > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, Tokens::paper.color(fill));
    }
    if (m_editing) {
        QPainterPath underline;
        // Two units high along the bottom edge and inset by 8 on both sides: 284 wide in a title
        // of 300. The maximum keeps the width from going negative below 16.
        underline.addRoundedRect(QRectF(8, height() - 2, std::max(0, width() - 16), 2), 1, 1);
        painter.fillPath(underline, Tokens::paper.color(0.85));
    } else if (m_hovering) {
        QFont pencilFont = font();
        pencilFont.setPixelSize(12);
        pencilFont.setWeight(QFont::DemiBold);
        painter.setFont(pencilFont);
        painter.setPen(Tokens::paper.color(0.8));
        // In a title 300 wide the pencil spans 278 to 292. The label's text ends at 268 because of
        // its right margin of 32, which leaves a gap of 10.
        const QRect pencil(width() - 8 - 14, 0, 14, height());
        painter.drawText(pencil, Qt::AlignCenter, QString(QChar(0x270E)));
    }
}
