#pragma once

#include <QString>

#include <optional>
#include <vector>

// The undo history of a plain text, kept as the differences between the texts it has been
// given. Each change is one region replaced (found from the common start and end of the texts
// before and after); typing and deleting that continue where the last step ended join that
// step, as a text field's history does, while a line break always stands alone. Only text is
// kept: formats that follow from the text are never part of a step.
class TextEditHistory {
public:
    // One region of the text replaced: `removed` at `position` became `inserted`.
    struct Step {
        int position = 0;
        QString removed;
        QString inserted;
    };
    // What undo() and redo() ask the editor to do: replace `length` characters at `position`
    // with `text`, then place the caret at `caret`.
    struct Replacement {
        int position = 0;
        int length = 0;
        QString text;
        int caret = 0;
    };

    // Starts again from `text` with no history.
    void reset(const QString& text);
    // The text changed from what the history last saw to `text`; records the difference (no
    // step when nothing differs). Drops the steps that could have been redone.
    void record(const QString& text);
    // Ends the current step: the next change starts a step of its own.
    void close() { m_open = false; }

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    // The replacement that takes the text one step back (or forward); none at either end. The
    // history takes the result as its current text.
    std::optional<Replacement> undo();
    std::optional<Replacement> redo();

    const QString& text() const { return m_text; }

private:
    bool joins(const Step& last, const Step& next) const;

    QString m_text;
    std::vector<Step> m_steps;
    size_t m_done = 0;  // steps applied; the rest can be redone
    bool m_open = false;
};
