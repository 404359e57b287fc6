#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

#include "EditorGlow.h"
#include "Scripts/Script.h"

class AliasPanel;
class EditableTitle;
class LibraryModel;
class QHBoxLayout;
class QVBoxLayout;
class ScriptTextEditor;

// The selected script in the library window: its title (renamed in place), the text editor
// with the alias panel beside it, and under them the place of the prompter's control bar.
// Holds no copy of the script: it looks it up in the library by id whenever it needs it and
// writes every edit through the library. The window builds a fresh one for every selection;
// its text takes the keyboard focus when it is first shown, unless `focusText` is false.
class ScriptDetailView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAliasPanelMinWidth = 240;
    static constexpr int kAliasPanelIdealWidth = 280;
    static constexpr int kAliasPanelMaxWidth = 360;

    ScriptDetailView(LibraryModel& library, QUuid scriptID, QWidget* parent = nullptr, bool focusText = true);
    ~ScriptDetailView() override;

    QUuid scriptID() const { return m_scriptID; }
    // The script as the library holds it now; none once it is gone.
    std::optional<Script> script() const;
    // The body is empty after trimming white space (also when the script is gone).
    bool isEmpty() const;

    bool showAliases() const { return m_showAliases; }
    void setShowAliases(bool show);

    // The control bar's place, under the editor: the window puts the prompter's control bar
    // here for each new detail view. Replaces any bar set before.
    void setControlBar(QWidget* bar);
    QWidget* controlBar() const { return m_controlBar; }

    EditableTitle* title() const { return m_title; }
    ScriptTextEditor* editor() const { return m_editor; }
    AliasPanel* aliasPanel() const { return m_aliases; }
    EditorGlow* glow() const { return m_glow.data(); }

signals:
    void showAliasesChanged(bool show);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void placeGlow();

    LibraryModel& m_library;
    QUuid m_scriptID;
    bool m_showAliases = false;
    EditableTitle* m_title = nullptr;
    QWidget* m_editorRow = nullptr;
    ScriptTextEditor* m_editor = nullptr;
    AliasPanel* m_aliases = nullptr;
    QVBoxLayout* m_controlBarSlot = nullptr;
    QWidget* m_controlBar = nullptr;
    // Beside this view in its parent (inside it when there is none), just under it.
    QPointer<EditorGlow> m_glow;
};
