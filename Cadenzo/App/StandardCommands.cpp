/*
 * Adds Quit, the editing commands and a Help menu with the About window to the menu bar, using the
 * File and Edit menus that LibraryCommands already holds. An editing item keeps only the name of a
 * slot and looks up its target when triggered: the focused text field, or else the one focused
 * last. For that, focusChanged() follows the application's focus from construction on, and
 * editingTarget() decides whether the remembered field still counts.
 */
#include "StandardCommands.h"

#include "CreditsList.h"
#include "LibraryCommands.h"

#include "Platform/Localization.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// False for null, so callers can pass the focus widget unchecked. Subclasses such as
// ScriptTextEditor count too.
bool isTextInput(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

}  // namespace

StandardCommands::StandardCommands(LibraryCommands& library, QMenuBar& bar, std::function<void()> quit)
    : QObject(&bar), m_quitProgram(quit ? std::move(quit) : std::function<void()>([] { QCoreApplication::quit(); })) {
    QMenu& file = *library.fileMenu();
    file.addSeparator();
    m_quit = file.addAction(text("menu.quit"), this, [this] { m_quitProgram(); });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    m_quit->setMenuRole(QAction::QuitRole);

    // The editing group comes first in the Edit menu, before the library's own search.
    QMenu& edit = *library.editMenu();
    // Null in an empty menu, where inserting before null appends. The items all go in directly
    // above this same action, so they end up in the order written here.
    QAction* first = edit.actions().value(0);
    m_undo = editItem(edit, first, "edit.undo", "undo", QKeySequence::Undo);
    m_redo = editItem(edit, first, "edit.redo", "redo", QKeySequence::Redo);
    edit.insertSeparator(first);
    m_cut = editItem(edit, first, "edit.cut", "cut", QKeySequence::Cut);
    m_copy = editItem(edit, first, "edit.copy", "copy", QKeySequence::Copy);
    m_paste = editItem(edit, first, "edit.paste", "paste", QKeySequence::Paste);
    m_selectAll = editItem(edit, first, "edit.selectAll", "selectAll", QKeySequence::SelectAll);
    if (first) edit.insertSeparator(first);

    m_help = bar.addMenu(text("menu.help"));
    m_about = m_help->addAction(text("menu.about"), this, &StandardCommands::showAbout);
    m_about->setMenuRole(QAction::AboutRole);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    // The signal tells only of later changes, so a field that already has the focus is noted here.
    focusChanged(QApplication::focusWidget());
}

QAction* StandardCommands::editItem(QMenu& menu, QAction* before, const char* key, const char* slot,
                                    QKeySequence::StandardKey shortcut) {
    auto* action = new QAction(text(key), &menu);
    action->setShortcuts(shortcut);
    // A focused text field takes these keys itself; the items serve the menu and any other
    // focus, where there is nothing to edit.
    const QByteArray name(slot);
    connect(action, &QAction::triggered, this, [this, name] {
        // Called by name, since the three text classes share no base that declares these slots.
        // The lookup starts at the most derived class, so ScriptTextEditor's own undo and redo run
        // instead of QTextEdit's, which are not virtual.
        if (QWidget* target = editingTarget()) QMetaObject::invokeMethod(target, name.constData());
    });
    menu.insertAction(before, action);
    return action;
}

void StandardCommands::focusChanged(QWidget* now) {
    if (isTextInput(now)) m_lastEditor = now;
}

QWidget* StandardCommands::editingTarget() const {
    QWidget* focus = QApplication::focusWidget();
    if (isTextInput(focus)) return focus;
    // With the focus on a button, the field used last still gets the command, but only while it is
    // visible and in the active window; otherwise Paste could change text in a window the user has
    // left.
    if (m_lastEditor && m_lastEditor->isVisible() && m_lastEditor->window() == QApplication::activeWindow())
        return m_lastEditor;
    return nullptr;
}

void StandardCommands::showAbout() {
    if (m_aboutWindow) {
        m_aboutWindow->show();
        m_aboutWindow->raise();
        m_aboutWindow->activateWindow();
        return;
    }
    // No parent owns the dialog; closing it is what frees it.
    auto* window = new QDialog;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(text("menu.about"));
    auto* layout = new QVBoxLayout(window);
    auto* title = new QLabel(QStringLiteral("Cadenzo"), window);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(window);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new CreditsList(scroll));
    layout->addWidget(scroll, 1);
    window->resize(520, 560);
    m_aboutWindow = window;
    window->show();
}
