#pragma once

#include <QObject>

class AppModel;
class QAction;
class QMenu;
class QMenuBar;

// The library's menu commands: File holds New (Ctrl+N), Import (Ctrl+O) and the Export submenu
// (plain text, Markdown, Word with Ctrl+E), enabled only while a script is selected; Edit holds
// Search (Ctrl+F), which asks the library sidebar to focus its search field (the standard
// editing items come before it, StandardCommands). They act on
// the one app model whichever window is in front, and keep no state of their own.
class LibraryCommands final : public QObject {
    Q_OBJECT

public:
    // Adds the File and Edit menus to `bar`; the commands live as long as the bar.
    LibraryCommands(AppModel& app, QMenuBar& bar);

    QMenu* fileMenu() const { return m_file; }
    QMenu* editMenu() const { return m_edit; }
    QAction* newAction() const { return m_new; }
    QAction* importAction() const { return m_import; }
    QMenu* exportMenu() const { return m_export; }
    QAction* exportTextAction() const { return m_exportText; }
    QAction* exportMarkdownAction() const { return m_exportMarkdown; }
    QAction* exportWordAction() const { return m_exportWord; }
    QAction* searchAction() const { return m_search; }

    // A new empty right-to-left script, first in the list and selected.
    void newScript();

private:
    void refresh();

    AppModel& m_app;
    QMenu* m_file;
    QMenu* m_edit;
    QAction* m_new;
    QAction* m_import;
    QMenu* m_export;
    QAction* m_exportText;
    QAction* m_exportMarkdown;
    QAction* m_exportWord;
    QAction* m_search;
};
