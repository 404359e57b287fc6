#pragma once

#include "InvisibilityCheck.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class IconLabel;

// The face of the screen-capture check: what the check does, the outcome of the last run, a
// button that runs it (again) and a note on what it covers. The check belongs to whoever made
// the view, so its result outlives the view. Main thread only.
class InvisibilityResultView final : public QWidget {
    Q_OBJECT

public:
    explicit InvisibilityResultView(InvisibilityCheck& check, QWidget* parent = nullptr);

    // Starts a run on the first screen (none when there is no screen); returns at once.
    void runCheck();

    InvisibilityCheck& check() const { return *m_check; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* allowButton() const { return m_allow; }
    // One of these shows at a time, by the result.
    QLabel* explanation() const { return m_explain; }
    QLabel* permissionText() const { return m_permission; }
    QProgressBar* progress() const { return m_progress; }
    IconLabel* passedLabel() const { return m_passed; }
    IconLabel* failedLabel() const { return m_failed; }
    QLabel* advice() const { return m_advice; }
    IconLabel* errorLabel() const { return m_error; }
    QLabel* scope() const { return m_scope; }

private:
    void showResult();

    QPointer<InvisibilityCheck> m_check;
    QWidget* m_result;
    QLabel* m_explain;
    QLabel* m_permission;
    QPushButton* m_allow;
    QProgressBar* m_progress;
    IconLabel* m_passed;
    IconLabel* m_failed;
    QLabel* m_advice;
    IconLabel* m_error;
    QPushButton* m_run;
    QLabel* m_scope;
};
