#pragma once

#include "Platform/Clock.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class LibraryListModel;
class KeyCapChip;
class LibraryModel;
class QLineEdit;
class QListView;
class QModelIndex;
class QToolButton;

// The library list beside the detail: title and new-script button, the search field, the
// scripts newest first (with a snippet while searching and the relative date), a context
// menu to duplicate or delete, and the drop of documents to import. Keeps only view state;
// every change goes through the library model.
class LibrarySidebar final : public QWidget {
    Q_OBJECT

public:
    LibrarySidebar(LibraryModel& library, Dialogs& dialogs, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);

    // How a script chosen in the list (clicked, or reached by the keyboard) is selected; the
    // library's selection unless the application sets it.
    std::function<void(const QUuid&)> selectScript;
    // How dropped files are imported; by default through the library, its failures shown in
    // one alert.
    std::function<void(const QStringList&)> importFiles;

    // The dropped URLs worth importing: local files whose extension, lower-cased, is one the
    // importer reads; in the dropped order.
    static QStringList importablePaths(const QList<QUrl>& urls);

    // A drop of files: imports the importable ones and returns true, or refuses (false) when
    // there is none.
    bool dropFiles(const QList<QUrl>& urls);

    void newScript();
    // Asks for confirmation, then deletes the script.
    void requestDelete(const QUuid& id);
    void duplicate(const QUuid& id);
    // Gives the search field the keyboard focus.
    void focusSearch();

    std::optional<QUuid> pendingDelete() const { return m_pendingDelete; }
    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    QToolButton* clearButton() const { return m_clear; }
    KeyCapChip* noResultsChip() const { return m_noResults; }
    LibraryListModel* listModel() const { return m_model; }
    // True while a script reached by moving through the list with the keyboard is being
    // selected: the keyboard stays in the list, where the next key goes on from it.
    bool keepsKeyboard() const { return m_keepingKeyboard; }

signals:
    // Return or Space (or a double click) opened the chosen script: the keyboard goes into its
    // text.
    void scriptOpened();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showContextMenu(const QPoint& position);
    void refreshSearchState();
    void choose(const QModelIndex& row);
    // Shows the library's selection as the list's chosen row; none when it is not listed.
    void showSelection();

    LibraryModel& m_library;
    Dialogs& m_dialogs;
    std::shared_ptr<Clock> m_clock;
    std::optional<QUuid> m_pendingDelete;
    LibraryListModel* m_model = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QListView* m_list = nullptr;
    KeyCapChip* m_noResults = nullptr;
    bool m_showingSelection = false;
    bool m_keepingKeyboard = false;
};
