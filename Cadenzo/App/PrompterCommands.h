#pragma once

#include <QObject>

class AppModel;
class GlobalShortcuts;
class QAction;
class QMenu;
class QMenuBar;

// The Prompter menu: show or hide, start/stop, pause/resume, speed, line back, cue moves with a
// submenu of every cue, return from a jump, and the switch between the notch and the floating
// panel. Titles and enabled states follow the prompter, its engine and the hotkeys as they
// change; the items that have a global hotkey show its current combination (for display only:
// the hotkey itself does the work). Acts on the one app model; keeps no state of its own.
class PrompterCommands final : public QObject {
    Q_OBJECT

public:
    // Adds the menu to `bar`; the commands live as long as the bar. Without `shortcuts` the
    // hotkey items show no combination.
    PrompterCommands(AppModel& app, const GlobalShortcuts* shortcuts, QMenuBar& bar);

    QMenu* menu() const { return m_menu; }
    QAction* showHideAction() const { return m_showHide; }
    QAction* startStopAction() const { return m_startStop; }
    QAction* pauseResumeAction() const { return m_pauseResume; }
    QAction* speedUpAction() const { return m_speedUp; }
    QAction* speedDownAction() const { return m_speedDown; }
    QAction* lineBackAction() const { return m_lineBack; }
    QAction* nextCueAction() const { return m_nextCue; }
    QAction* previousCueAction() const { return m_previousCue; }
    QMenu* jumpToCueMenu() const { return m_jumpToCue; }
    QAction* returnFromJumpAction() const { return m_returnFromJump; }
    QAction* modeAction() const { return m_mode; }

    // The engine runs or counts down: pause; otherwise play. Neither opens a hidden prompter
    // nor starts a countdown.
    void pauseOrResume();

private:
    void refresh();
    void rebuildCues();
    void showCombinations();
    // `title` followed by the current combination of hotkey `name` after a tab, if it has one.
    QString withCombination(const QString& title, const QString& name) const;

    AppModel& m_app;
    const GlobalShortcuts* m_shortcuts;
    QMenu* m_menu;
    QAction* m_showHide;
    QAction* m_startStop;
    QAction* m_pauseResume;
    QAction* m_speedUp;
    QAction* m_speedDown;
    QAction* m_lineBack;
    QAction* m_nextCue;
    QAction* m_previousCue;
    QMenu* m_jumpToCue;
    QAction* m_returnFromJump;
    QAction* m_mode;
};
