#pragma once

#include "Studio/Caption.h"

#include <QLineEdit>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The field in which a caption's text is edited: Return commits the edit (and does not close
// the sheet).
class CaptionField final : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// One caption of the caption editor's list: the nudges of its start and end with their times
// (always left to right), its lines or the field that edits them, its off-script badge, and its
// edit, split and merge buttons (only Save while it is being edited). The row of the current
// caption is tinted. A click on the text moves the film to the caption.
class CaptionRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 12;
    static constexpr int kTimeWidth = 150;

    CaptionRow(const Caption& caption, QWidget* parent = nullptr);

    // Shows `caption`; `editing` with the draft when its text is being edited.
    void show(const Caption& caption, bool current, bool editing, const QString& draft);

    const Caption& caption() const { return m_caption; }
    bool isCurrent() const { return m_current; }
    bool isEditing() const { return m_editing; }

    QToolButton* startEarlier() const { return m_startEarlier; }
    QToolButton* startLater() const { return m_startLater; }
    QToolButton* endEarlier() const { return m_endEarlier; }
    QToolButton* endLater() const { return m_endLater; }
    QLabel* startLabel() const { return m_startTime; }
    QLabel* endLabel() const { return m_endTime; }
    QWidget* textColumn() const { return m_textColumn; }
    QList<QLabel*> lineLabels() const { return m_lines; }
    CaptionField* field() const { return m_field; }
    QPushButton* offScriptBadge() const { return m_offScript; }
    QToolButton* editButton() const { return m_edit; }
    QToolButton* splitButton() const { return m_split; }
    QToolButton* mergeButton() const { return m_merge; }
    QPushButton* saveButton() const { return m_save; }

signals:
    void nudged(double startChange, double endChange);
    void textClicked();
    void editRequested();
    void draftChanged(const QString& text);
    void commitRequested();
    void splitRequested();
    void mergeRequested();
    void reviewedRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Caption m_caption;
    bool m_current = false;
    bool m_editing = false;
    QToolButton* m_startEarlier;
    QToolButton* m_startLater;
    QToolButton* m_endEarlier;
    QToolButton* m_endLater;
    QLabel* m_startTime;
    QLabel* m_endTime;
    QWidget* m_textColumn;
    QVBoxLayout* m_linesLayout;
    QList<QLabel*> m_lines;
    CaptionField* m_field;
    QPushButton* m_offScript;
    QToolButton* m_edit;
    QToolButton* m_split;
    QToolButton* m_merge;
    QPushButton* m_save;
};
