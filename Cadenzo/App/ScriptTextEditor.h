#pragma once

#include "TextEditHistory.h"

#include "Scripts/TextDirection.h"

#include <QTextEdit>

#include <functional>

// The plain-text editor of a script's body. Every paragraph is laid out in its own direction,
// decided by its first strong letter (the script's direction when it has none); runs of the
// other script inside it are placed by the bidirectional algorithm within that paragraph
// direction. The stored text is never given any marks. The directions are worked out again
// after every edit. The editor keeps its own undo history of the text alone: the directions
// follow from the text, so undo and redo step through the user's edits and nothing else,
// whatever restyling or writing back happened in between.
class ScriptTextEditor final : public QTextEdit {
    Q_OBJECT

public:
    static constexpr double kFontSize = 16;
    static constexpr double kLineSpacing = 4;

    ScriptTextEditor(const QString& text, TextDirection direction, bool focusOnAppear, QWidget* parent = nullptr);

    // Called with the whole text after each change by the user.
    std::function<void(const QString&)> onTextEdited;

    // The given text from outside: replaces the content only when it differs, then restyles.
    void setText(const QString& text);
    // The script's direction: fallback of paragraphs without a strong letter and base direction.
    void setDirection(TextDirection direction);
    TextDirection direction() const { return m_direction; }

    // The direction the paragraph of `blockNumber` is laid out in.
    Qt::LayoutDirection paragraphDirection(int blockNumber) const;

    bool isUndoAvailable() const { return m_history.canUndo(); }
    bool isRedoAvailable() const { return m_history.canRedo(); }

public slots:
    // One step of the editor's own history back or forward; the text is written back as after
    // any edit. These stand in for QTextEdit's slots of the same names (the Edit menu and the
    // context menu call them by name).
    void undo();
    void redo();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applyDirections();
    void userChanged();
    void replay(const std::optional<TextEditHistory::Replacement>& replacement);

    TextDirection m_direction;
    bool m_focusOnAppear = false;
    bool m_focusDone = false;
    bool m_styling = false;
    bool m_replaying = false;
    TextEditHistory m_history;
};
