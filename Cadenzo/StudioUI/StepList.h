#pragma once

#include <QList>
#include <QWidget>

class KeyCapChip;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class StepRow;
class StudioModel;

// The studio's list of steps on a glass panel: a heading, one row per step in recording order
// and, for a project without steps, a note in a key-cap chip. A click selects the step and puts
// it on the prompter (only while idle); each row's context menu merges it with the next step,
// splits it before one of its sentences, or cuts the whole script again into steps of about
// 35 words. The model must outlive the list.
class StepList final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 12;
    static constexpr int kRowSpacing = 6;
    static constexpr double kCornerRadius = 24;

    explicit StepList(StudioModel& model, QWidget* parent = nullptr);

    // Cuts the script again into steps of about 35 words.
    void resplit();
    // The context menu of the row at `index`, owned by `parent`.
    QMenu* makeMenu(int index, QWidget* parent);

    QList<StepRow*> rows() const { return m_rows; }
    QLabel* heading() const { return m_heading; }
    KeyCapChip* emptyNote() const { return m_empty; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void showMenu(StepRow* row, const QPoint& globalPos);

    StudioModel& m_model;
    QLabel* m_heading;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_rowsLayout;
    KeyCapChip* m_empty;
    QList<StepRow*> m_rows;
};
