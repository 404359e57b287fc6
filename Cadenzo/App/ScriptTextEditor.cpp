#include "ScriptTextEditor.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

Qt::LayoutDirection qtDirection(TextDirection direction) {
    return direction == TextDirection::rtl ? Qt::RightToLeft : Qt::LeftToRight;
}

// The direction the text layout gives a paragraph left to itself: its first character of
// strong bidirectional class, left to right without one.
Qt::LayoutDirection automaticDirection(const QString& paragraph) {
    for (const char32_t scalar : paragraph.toUcs4()) {
        switch (QChar::direction(scalar)) {
        case QChar::DirL: return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL: return Qt::RightToLeft;
        default: break;
        }
    }
    return Qt::LeftToRight;
}

}  // namespace

ScriptTextEditor::ScriptTextEditor(const QString& text, TextDirection direction, bool focusOnAppear, QWidget* parent)
    : QTextEdit(parent), m_direction(direction), m_focusOnAppear(focusOnAppear) {
    setAcceptRichText(false);
    // The document's own history would hold the paragraph formats too; the editor keeps one
    // of the text alone.
    setUndoRedoEnabled(false);
    // A script has no use for tab characters: Tab moves on to the next control of the window.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    document()->setDefaultFont(FontRegistry::font(FontRegistry::Family::heebo, kFontSize, 400));
    setFont(FontRegistry::font(FontRegistry::Family::heebo, kFontSize, 400));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Tokens::paper.color());
    colours.setColor(QPalette::Window, Tokens::paper.color());
    colours.setColor(QPalette::Text, Tokens::navy.color());
    colours.setColor(QPalette::Highlight, Tokens::sky.color(0.3));
    colours.setColor(QPalette::HighlightedText, Tokens::navy.color());
    setPalette(colours);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
    setViewportMargins(20, 18, 20, 18);
    document()->setDocumentMargin(0);

    setPlainText(text);
    applyDirections();
    m_history.reset(document()->toRawText());
    connect(this, &QTextEdit::textChanged, this, &ScriptTextEditor::userChanged);
}

void ScriptTextEditor::setText(const QString& text) {
    if (toPlainText() != text) {
        m_styling = true;
        setPlainText(text);
        m_styling = false;
        applyDirections();
        m_history.reset(document()->toRawText());  // a replaced text starts a fresh history
        return;
    }
    applyDirections();
}

void ScriptTextEditor::setDirection(TextDirection direction) {
    if (direction == m_direction) return;
    m_direction = direction;
    applyDirections();
}

Qt::LayoutDirection ScriptTextEditor::paragraphDirection(int blockNumber) const {
    return document()->findBlockByNumber(blockNumber).textDirection();
}

void ScriptTextEditor::userChanged() {
    if (m_styling) return;
    if (!m_replaying) m_history.record(document()->toRawText());
    applyDirections();
    if (onTextEdited) onTextEdited(toPlainText());
}

void ScriptTextEditor::undo() { replay(m_history.undo()); }

void ScriptTextEditor::redo() { replay(m_history.redo()); }

void ScriptTextEditor::replay(const std::optional<TextEditHistory::Replacement>& replacement) {
    if (!replacement) return;
    // One change of the document, so the text is written back once.
    m_replaying = true;
    QTextCursor cursor(document());
    cursor.setPosition(replacement->position);
    cursor.setPosition(replacement->position + replacement->length, QTextCursor::KeepAnchor);
    cursor.insertText(replacement->text);
    m_replaying = false;
    cursor.setPosition(replacement->caret);
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool ScriptTextEditor::event(QEvent* event) {
    // Undo and redo keys are the editor's own, before any menu item bound to them.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            event->accept();
            return true;
        }
    }
    // Ctrl+Tab (with Shift: backwards) leaves the editor as Tab does; the widget would type it.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
            focusNextPrevChild(key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
            return true;
        }
    }
    return QTextEdit::event(event);
}

void ScriptTextEditor::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator)) {
        // A new paragraph wherever the caret is. The text control would spend Return on an empty
        // paragraph that carries a format (every paragraph here carries its line spacing) on
        // clearing that format instead, so a blank line could never be typed.
        QTextCursor cursor = textCursor();
        cursor.insertBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
    } else {
        const int position = textCursor().position();
        QTextEdit::keyPressEvent(event);
        // A caret moved elsewhere ends the step being typed.
        if (event->text().isEmpty() && textCursor().position() != position) m_history.close();
        return;
    }
    event->accept();
}

void ScriptTextEditor::mousePressEvent(QMouseEvent* event) {
    m_history.close();
    QTextEdit::mousePressEvent(event);
}

void ScriptTextEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    // The standard menu's Undo and Redo reach the document's history, which stays empty.
    for (QAction* action : menu->actions()) {
        const bool isUndo = action->objectName() == QLatin1String("edit-undo");
        const bool isRedo = action->objectName() == QLatin1String("edit-redo");
        if (!isUndo && !isRedo) continue;
        action->disconnect();
        action->setEnabled(isUndo ? m_history.canUndo() : m_history.canRedo());
        connect(action, &QAction::triggered, this, isUndo ? &ScriptTextEditor::undo : &ScriptTextEditor::redo);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ScriptTextEditor::applyDirections() {
    m_styling = true;
    QTextDocument* doc = document();
    // Every paragraph is left to the layout's own choice of direction, and with it the
    // alignment to its leading side, unless that choice differs from the paragraph's
    // direction (no strong letter in a right-to-left script, or a letter the two rules
    // class differently); only then does the paragraph carry its direction. Most edits
    // therefore change no format at all, and the undo history holds only the user's edits.
    // The few format changes are made in one edit, so the layout is redone once.
    if (doc->defaultTextOption().textDirection() != Qt::LayoutDirectionAuto) {
        QTextOption option = doc->defaultTextOption();
        option.setTextDirection(Qt::LayoutDirectionAuto);
        doc->setDefaultTextOption(option);
    }
    QTextCursor cursor(doc);
    bool began = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const Qt::LayoutDirection wanted = qtDirection(TextDirection::detectDirection(text, m_direction));
        const Qt::LayoutDirection format = wanted == automaticDirection(text) ? Qt::LayoutDirectionAuto : wanted;
        QTextBlockFormat current = block.blockFormat();
        if (current.layoutDirection() == format && current.lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
            current.lineHeight() == kLineSpacing)
            continue;
        if (!began) {
            cursor.beginEditBlock();
            began = true;
        }
        current.setLayoutDirection(format);
        current.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(current);
    }
    if (began) cursor.endEditBlock();
    m_styling = false;
}

void ScriptTextEditor::showEvent(QShowEvent* event) {
    QTextEdit::showEvent(event);
    if (m_focusOnAppear && !m_focusDone) {
        m_focusDone = true;
        QTimer::singleShot(0, this, [self = QPointer(this)] {
            if (self && self->window() && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
        });
    }
}
