#pragma once

#include "SegmentEditorPresenter.h"

#include "Platform/Dialogs.h"
#include "Platform/PowerState.h"

#include <QDialog>
#include <QHash>
#include <QList>

#include <functional>

class FlutedBackdrop;
class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The sheet in which the user decides where the steps of a recording project begin: the
// script in sentences grouped into segments (one per future step) with their titles, lengths
// and recorded marks; a cut control between two sentences, a join control between two
// segments, and three presets. Nothing in the project changes while it is open: Save hands the
// keys to `onSave` (after asking, through `dialogs`, when takes would be lost) and closes the
// sheet; Cancel closes it and drops them.
class SegmentEditorView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 520;
    static constexpr int kMinimumHeight = 560;
    static constexpr int kRowSpacing = 14;
    static constexpr int kInset = 20;
    static constexpr int kParagraphSpace = 6;

    using SaveAction = std::function<void(const QStringList& splitBefore)>;

    SegmentEditorView(RecordingProject project, QString script, SaveAction onSave, Dialogs& dialogs,
                      const PowerState* power = nullptr, QWidget* parent = nullptr);

    const SegmentEditorPresenter& presenter() const { return m_presenter; }

    // The save control: at once when no take is lost, else after the loss confirmation.
    void save();

    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* introLabel() const { return m_intro; }
    QLabel* summaryLabel() const { return m_summary; }
    // In preset order; the active one is checked, its text the title, its description the detail.
    QList<QAbstractButton*> presetButtons() const { return m_presetButtons; }
    // The cards, one per segment, in order.
    QList<QWidget*> segmentCards() const { return m_cards; }
    // The join control above segment k (k from 1), and the cut control above unit i.
    QAbstractButton* joinButton(qsizetype segment) const { return m_joins.value(segment); }
    QAbstractButton* cutButton(qsizetype unit) const { return m_cuts.value(unit); }
    // The text label of unit i and the recorded mark of segment k (null when not marked).
    QLabel* unitLabel(qsizetype unit) const { return m_unitLabels.value(unit); }
    QWidget* recordedMark(qsizetype segment) const { return m_recordedMarks.value(segment); }
    QLabel* lengthLabel(qsizetype segment) const { return m_lengthLabels.value(segment); }
    // The space under unit i in its card (0 or 6 pt).
    int spaceAfterUnit(qsizetype unit) const { return m_spaces.value(unit, 0); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void changeSplits(const std::function<void()>& change);

    SegmentEditorPresenter m_presenter;
    SaveAction m_onSave;
    Dialogs& m_dialogs;
    bool m_saved = false;

    FlutedBackdrop* m_backdrop;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QScrollArea* m_scroll;
    QLabel* m_intro;
    QLabel* m_summary;
    QWidget* m_segmentsBox;
    QVBoxLayout* m_segmentsLayout;
    QList<QAbstractButton*> m_presetButtons;
    QList<QWidget*> m_cards;
    QHash<qsizetype, QAbstractButton*> m_joins;
    QHash<qsizetype, QAbstractButton*> m_cuts;
    QHash<qsizetype, QLabel*> m_unitLabels;
    QHash<qsizetype, QWidget*> m_recordedMarks;
    QHash<qsizetype, QLabel*> m_lengthLabels;
    QHash<qsizetype, int> m_spaces;
};
