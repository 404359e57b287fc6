/*
 * Compares each text it is given with the last one and keeps the difference as a step in a list.
 * m_done splits that list: steps before it are applied and can be undone, those from it on can be
 * redone. record() either extends the last step or cuts off the redoable ones and adds a new step,
 * while undo() and redo() move m_done and update m_text to match the replacement they return.
 */
#include "TextEditHistory.h"

#include <algorithm>

namespace {

constexpr size_t kMaximumSteps = 1000;

bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QChar::ParagraphSeparator) || text.contains(QChar::LineSeparator);
}

}  // namespace

void TextEditHistory::reset(const QString& text) {
    m_text = text;
    m_steps.clear();
    m_done = 0;
    m_open = false;
}

// A closed step takes nothing more, and neither does one with redoable steps after it. A
// replacement, which both removes and inserts, always stands alone.
bool TextEditHistory::joins(const Step& last, const Step& next) const {
    if (!m_open || m_done != m_steps.size() || m_done == 0) return false;
    if (hasLineBreak(last.inserted) || hasLineBreak(last.removed) || hasLineBreak(next.inserted) || hasLineBreak(next.removed))
        return false;
    // Typing on where the last typing ended.
    if (last.removed.isEmpty() && next.removed.isEmpty())
        return next.position == last.position + last.inserted.size();
    // Deleting on: backwards (the removed text ends where the last one began) or forwards.
    if (last.inserted.isEmpty() && next.inserted.isEmpty())
        return next.position + next.removed.size() == last.position || next.position == last.position;
    return false;
}

void TextEditHistory::record(const QString& text) {
    if (text == m_text) return;
    const qsizetype oldSize = m_text.size(), newSize = text.size();
    qsizetype start = 0;
    while (start < oldSize && start < newSize && m_text[start] == text[start]) ++start;
    // The common end may not reach into the common start, or repeated letters would be counted
    // twice. From "hello" to "helo", start is 3 and end is 1, so the step removes "l" at 3.
    qsizetype end = 0;
    while (end < oldSize - start && end < newSize - start && m_text[oldSize - 1 - end] == text[newSize - 1 - end]) ++end;
    Step next{int(start), m_text.mid(start, oldSize - start - end), text.mid(start, newSize - start - end)};
    m_text = text;

    if (!m_steps.empty() && joins(m_steps[m_done - 1], next)) {
        Step& last = m_steps[m_done - 1];
        if (next.removed.isEmpty()) {
            last.inserted += next.inserted;
        } else if (next.position + next.removed.size() == last.position) {
            // Backspacing "c" and then "b" from "abc" gives position 2, then 1: the removed text
            // becomes "bc" at 1.
            last.removed.prepend(next.removed);
            last.position = next.position;
        } else {
            last.removed += next.removed;
        }
        return;
    }
    m_steps.resize(m_done);
    m_steps.push_back(std::move(next));
    // The oldest step goes first, so undo then reaches back only as far as the steps that remain.
    if (m_steps.size() > kMaximumSteps) m_steps.erase(m_steps.begin());
    m_done = m_steps.size();
    m_open = true;
}

std::optional<TextEditHistory::Replacement> TextEditHistory::undo() {
    if (!canUndo()) return std::nullopt;
    const Step& step = m_steps[--m_done];
    m_open = false;
    // Since m_text already holds the result, an editor that passes the same text back to record()
    // adds no step.
    m_text.replace(step.position, step.inserted.size(), step.removed);
    return Replacement{step.position, int(step.inserted.size()), step.removed, step.position + int(step.removed.size())};
}

std::optional<TextEditHistory::Replacement> TextEditHistory::redo() {
    if (!canRedo()) return std::nullopt;
    const Step& step = m_steps[m_done++];
    m_open = false;
    m_text.replace(step.position, step.removed.size(), step.inserted);
    return Replacement{step.position, int(step.removed.size()), step.inserted, step.position + int(step.inserted.size())};
}
