#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>

class LibraryCommands;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The commands a desktop expects of every program, which the Mac adds by itself: Quit (Ctrl+Q)
// at the end of the File menu, the standard editing items (Undo, Redo, Cut, Copy, Paste, Select
// All) at the top of the Edit menu, acting on the text field or editor that has the keyboard
// focus, and a Help menu with About, which shows the version and the credits.
class StandardCommands final : public QObject {
    Q_OBJECT

public:
    // Adds the items to the library's File and Edit menus and a Help menu to `bar`. `quit` ends
    // the program the way a signal from the session does (the event loop quits and every script
    // is written); by default QCoreApplication::quit().
    StandardCommands(LibraryCommands& library, QMenuBar& bar, std::function<void()> quit = {});

    QAction* quitAction() const { return m_quit; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    QAction* cutAction() const { return m_cut; }
    QAction* copyAction() const { return m_copy; }
    QAction* pasteAction() const { return m_paste; }
    QAction* selectAllAction() const { return m_selectAll; }
    QMenu* helpMenu() const { return m_help; }
    QAction* aboutAction() const { return m_about; }

    // The text field or editor the editing items act on: the focused one, else the last one
    // focused in the window that is active now; none when there is neither.
    QWidget* editingTarget() const;

    // The window with the credits (one at a time; raised when open already).
    void showAbout();

private:
    QAction* editItem(QMenu& menu, QAction* before, const char* key, const char* slot, QKeySequence::StandardKey shortcut);
    void focusChanged(QWidget* now);

    std::function<void()> m_quitProgram;
    QAction* m_quit;
    QAction* m_undo;
    QAction* m_redo;
    QAction* m_cut;
    QAction* m_copy;
    QAction* m_paste;
    QAction* m_selectAll;
    QMenu* m_help;
    QAction* m_about;
    QPointer<QWidget> m_lastEditor;
    QPointer<QWidget> m_aboutWindow;
};
