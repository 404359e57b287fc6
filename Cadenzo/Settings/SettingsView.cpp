#include "SettingsView.h"

#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kSymbolSize = 20;

QIcon tabIcon(const QString& symbol, const QColor& normal, double scale) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(SymbolImage::make(symbol, kSymbolSize, normal, scale)), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(SymbolImage::make(symbol, kSymbolSize, Tokens::sky.color(), scale)), QIcon::Normal, QIcon::On);
    return icon;
}

}  // namespace

SettingsView::SettingsView(QList<SettingsTab> tabs, QWidget* parent)
    : QWidget(parent), m_tabs(std::move(tabs)), m_group(new QButtonGroup(this)), m_layout(new QVBoxLayout(this)) {
    std::stable_sort(m_tabs.begin(), m_tabs.end(), [](const SettingsTab& a, const SettingsTab& b) { return a.tag < b.tag; });
    m_layout->setContentsMargins(0, 8, 0, 0);
    m_layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 12, 6);
    bar->setSpacing(4);
    bar->addStretch(1);
    const double scale = devicePixelRatioF();
    for (const SettingsTab& tab : m_tabs) {
        auto* button = new QToolButton(this);
        button->setText(Localization::text(tab.labelKey));
        button->setIcon(tabIcon(tab.symbol, palette().color(QPalette::WindowText), scale));
        button->setIconSize(QSize(28, 22));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumWidth(56);
        m_group->addButton(button, tab.tag);
        m_buttons.insert(tab.tag, button);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    m_layout->addLayout(bar);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    m_layout->addWidget(rule);
    connect(m_group, &QButtonGroup::idClicked, this, &SettingsView::setTab);
    // Escape and Ctrl+W close the window, as they close a dialog and a document window. A
    // control that needs either key for itself takes it first (the hotkey field waiting for keys).
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    setFixedWidth(kWidth);
    const int stored = QSettings().value(kSelectedTabKey, 0).toInt();
    if (m_buttons.contains(stored)) showTab(stored);
    else if (!m_tabs.isEmpty()) showTab(m_tabs.first().tag);
}

QList<int> SettingsView::tags() const { return m_buttons.keys(); }

QAbstractButton* SettingsView::tabButton(int tag) const { return m_buttons.value(tag); }

void SettingsView::setTab(int tag) {
    if (!m_buttons.contains(tag)) return;
    QSettings().setValue(kSelectedTabKey, tag);
    showTab(tag);
}

void SettingsView::showTab(int tag) {
    m_buttons.value(tag)->setChecked(true);
    makeTabStop(tag);
    if (tag == m_tab) return;
    if (QWidget* old = m_panes.value(m_tab)) old->hide();
    m_tab = tag;
    QWidget* pane = m_panes.value(tag);
    const auto tab = std::find_if(m_tabs.cbegin(), m_tabs.cend(), [tag](const SettingsTab& t) { return t.tag == tag; });
    if (!pane) {
        pane = tab->makePane(this);
        m_layout->addWidget(pane);
        m_panes.insert(tag, pane);
    }
    pane->show();
    setWindowTitle(Localization::text(tab->labelKey));
    fitToPane();
    emit tabChanged(tag);
}

void SettingsView::makeTabStop(int tag) {
    // The row of tabs is one stop of Tab, as a group of radio buttons is, and that stop is the
    // tab on show however it was chosen (a button of the group takes the stop only when it gets
    // the focus, which a click on a tab does not give). A keyboard left on another tab goes
    // along with the choice.
    QAbstractButton* shown = m_buttons.value(tag);
    const bool keyboardOnTabs = std::find(m_buttons.cbegin(), m_buttons.cend(), focusWidget()) != m_buttons.cend();
    for (QAbstractButton* button : std::as_const(m_buttons)) {
        const Qt::FocusPolicy policy = button->focusPolicy();
        button->setFocusPolicy(button == shown ? Qt::FocusPolicy(policy | Qt::TabFocus) : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
    if (keyboardOnTabs && focusWidget() != shown) shown->setFocus(Qt::OtherFocusReason);
}

bool SettingsView::event(QEvent* event) {
    const bool result = QWidget::event(event);
    // A pane that grows or shrinks (a row shown or hidden) takes the window with it.
    if (event->type() == QEvent::LayoutRequest) fitToPane();
    return result;
}

void SettingsView::fitToPane() {
    m_layout->activate();
    const int height = m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(kWidth) : m_layout->totalSizeHint().height();
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}
