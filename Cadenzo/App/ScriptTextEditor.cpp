#include "ScriptTextEditor.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"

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
    setUndoRedoEnabled(true);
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
    document()->clearUndoRedoStacks();
    applyDirections();
    document()->clearUndoRedoStacks();
    connect(this, &QTextEdit::textChanged, this, &ScriptTextEditor::userChanged);
}

void ScriptTextEditor::setText(const QString& text) {
    if (toPlainText() != text) {
        m_styling = true;
        setPlainText(text);
        m_styling = false;
        applyDirections();
        document()->clearUndoRedoStacks();  // a replaced text starts a fresh history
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
    // A change that leaves steps to redo came from undo or redo, which bring back the
    // formats of their own history; restyling then would cut off the redo steps.
    if (document()->availableRedoSteps() == 0) applyDirections();
    if (onTextEdited) onTextEdited(toPlainText());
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
