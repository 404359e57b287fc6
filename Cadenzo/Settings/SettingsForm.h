#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// One section of a settings form: an optional header, its rows on one rounded panel with thin
// rules between them, and an optional footer in the caption font and the secondary colour.
// Rows lay out from the leading edge (the right in a Hebrew interface).
class SettingsSection final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);

    // A row with `label` at the leading edge and `control` at the trailing edge; returns the
    // row, which can be hidden as a whole. The label is the control's buddy and accessible name.
    QWidget* addRow(const QString& label, QWidget* control);
    // A row that `content` fills.
    QWidget* addRow(QWidget* content);

    QLabel* header() const { return m_header; }
    QLabel* footer() const { return m_footer; }
    // The label of the row that holds `control`; none for rows without a label.
    QLabel* labelFor(const QWidget* control) const;
    // A note under the label of the row that holds `control`, in the caption font and red, for
    // what is wrong with the row's value: hidden until the caller gives it a text and shows it.
    // None for rows without a label.
    QLabel* addNote(const QWidget* control);

    // The secondary colour of captions and notes, from `widget`'s palette.
    static QColor secondaryColor(const QWidget& widget);
    // The caption font: the widget's font two points smaller.
    static QFont captionFont(const QWidget& widget);
    // Puts `label`'s text at the interface's leading edge even when the text runs the other
    // way (an English name in a Hebrew interface), as a name in a row belongs there.
    static void alignToLeadingEdge(QLabel& label);

private:
    class Panel;

    QLabel* m_header = nullptr;
    QLabel* m_footer = nullptr;
    Panel* m_panel = nullptr;
};

// A settings pane in the grouped style: sections and other items from top to bottom, as high as
// its content and never higher.
class SettingsForm final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    SettingsSection* addSection(const QString& header = {}, const QString& footer = {});
    // Any other item, such as a button below the sections.
    void addItem(QWidget* item, Qt::Alignment alignment = {});

private:
    QVBoxLayout* m_layout;
};
