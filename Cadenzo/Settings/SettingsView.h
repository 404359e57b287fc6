#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

// One tab of the settings window: its tag (the number "settings.selectedTab" keeps; the tags
// are fixed, so a stored choice means the same pane in every build), the key of its label, the
// name of its symbol and how its pane is made.
struct SettingsTab {
    int tag = 0;
    QString labelKey;
    QString symbol;
    std::function<QWidget*(QWidget* parent)> makePane;
};

// The content of the settings window: a row of tabs, each a symbol over its label, and below
// it the selected tab's pane. The window is 500 points wide and exactly as high as that pane;
// its title is the tab's label. Tabs are listed by tag whatever order they come in; a pane is
// made the first time its tab is selected and kept. The selected tag is kept under
// "settings.selectedTab" (0 when absent) and written at once on every switch; a stored tag
// without a tab in this build opens the first tab and is left as it is. Tab reaches the row of
// tabs at the selected tab, the arrows move along the row; Escape and Ctrl+W close the window.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 500;
    static inline const QString kSelectedTabKey = QStringLiteral("settings.selectedTab");

    explicit SettingsView(QList<SettingsTab> tabs, QWidget* parent = nullptr);

    // The tag of the tab shown.
    int tab() const { return m_tab; }
    // Shows the tab with `tag` and stores it; nothing for a tag without a tab.
    void setTab(int tag);

    QList<int> tags() const;
    QAbstractButton* tabButton(int tag) const;
    // The pane of `tag`; none before its tab was first selected.
    QWidget* pane(int tag) const { return m_panes.value(tag); }

signals:
    void tabChanged(int tag);

protected:
    bool event(QEvent* event) override;

private:
    void showTab(int tag);
    void makeTabStop(int tag);
    void fitToPane();

    QList<SettingsTab> m_tabs;
    QMap<int, QAbstractButton*> m_buttons;
    QMap<int, QPointer<QWidget>> m_panes;
    QButtonGroup* m_group;
    QVBoxLayout* m_layout;
    int m_tab = -1;
};
