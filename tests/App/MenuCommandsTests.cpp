/*
 * Checks the menus of the app: their order, shortcuts and titles, and what their actions do to the
 * library, the dialogs and the focused text field. The fixture puts an AppModel over an in-memory
 * store, with fakes for its services, and tests trigger actions directly and then read the model
 * or the fake dialogs. LibraryCommands has to be built before StandardCommands, which takes it as
 * an argument and adds to the same bar.
 */
#include "App/AppModel.h"
#include "App/LibraryCommands.h"
#include "App/ScriptTextEditor.h"
#include "App/SettingsWindow.h"
#include "App/StandardCommands.h"
#include "AppTestServices.h"
#include "RecordingScriptStore.h"

#include "Platform/Localization.h"
#include "TestSupport.h"
#include "VisualOrder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// A fixed wall time makes the timestamps of new scripts exact. Prepared scripts are dated one day
// earlier, so the two cannot be confused.
const QDateTime kWallStart(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

// The app model over an in-memory library with fake panels, and a menu bar for the commands.
struct MenuFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    // The same object the model receives through the services, so a test can read what the model
    // asked the dialogs for.
    std::shared_ptr<FakeDialogs> dialogs = fakes.dialogs;
    std::unique_ptr<AppModel> app;
    QMenuBar bar;

    void SetUp() override {
        // Must happen before makeModel() calls fakes.services(), or the model would be given
        // another clock.
        fakes.clock = std::make_shared<FakeClock>(1000.0, kWallStart);
        clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
    }
    void TearDown() override { clearSettings(); }

    // The scripts go into the store before the model is constructed over it. The previous model is
    // destroyed first, so a reference from an earlier call is invalid after this one.
    AppModel& makeModel(QList<Script> scripts) {
        store->stored = std::move(scripts);
        app.reset();
        app = std::make_unique<AppModel>(store, fakes.services());
        return *app;
    }

    static Script script(const QString& title, const QString& body) {
        return Script{QUuid::createUuid(), title, body, TextDirection::ltr, {}, kWallStart.addDays(-1), kWallStart.addDays(-1)};
    }
};

// An action without a shortcut gives an empty string, which the export table relies on for the
// items that have no key.
QString shortcutText(const QAction* action) { return action->shortcut().toString(QKeySequence::NativeText); }

// Every title of the bar's menus and submenus, without the combination after a tab.
QStringList titles(const QMenuBar& bar) {
    QStringList all;
    // Held in a std::function because the lambda has to call itself for submenus. The walk is
    // depth first, so a submenu's titles follow its own title.
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (const QAction* action : actions) {
            if (action->isSeparator()) continue;
            // Keeps the part before the first tab; a text without a tab is kept whole.
            all.append(action->text().section(QLatin1Char('\t'), 0, 0));
            if (action->menu()) walk(action->menu()->actions());
        }
    };
    walk(bar.actions());
    return all;
}

}  // namespace

TEST_F(MenuFixture, libraryItemsActOnTheAppModelWithTheirShortcuts) {
    AppModel& model = makeModel({script(QStringLiteral("Talk"), QStringLiteral("Hello"))});
    LibraryCommands commands(model, bar);

    EXPECT_EQ(shortcutText(commands.newAction()), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(shortcutText(commands.importAction()), QStringLiteral("Ctrl+O"));
    EXPECT_EQ(shortcutText(commands.searchAction()), QStringLiteral("Ctrl+F"));

    // Only Word has a key; each item exports in its own format.
    const struct {
        QAction* action;
        const char* shortcut;
        const char* proposed;
    } kExports[] = {
        {commands.exportTextAction(), "", "Talk.txt"},
        {commands.exportMarkdownAction(), "", "Talk.md"},
        {commands.exportWordAction(), "Ctrl+E", "Talk.docx"},
    };
    for (const auto& c : kExports) {
        EXPECT_EQ(shortcutText(c.action), QString::fromLatin1(c.shortcut)) << c.proposed;
        EXPECT_TRUE(c.action->isEnabled()) << c.proposed;
        c.action->trigger();
        // The proposed name is the title of the selected script plus the format's extension, so it
        // also shows which exporter the action reached.
        EXPECT_EQ(dialogs->proposedName, QString::fromLatin1(c.proposed));
    }

    commands.importAction()->trigger();
    EXPECT_EQ(dialogs->askedExtensions, (QStringList{"txt", "md", "markdown", "rtf", "docx", "pdf", "pptx"}));

    commands.searchAction()->trigger();
    commands.searchAction()->trigger();
    // The request is a counter and not a flag, so a second search is noticed even though the first
    // was never answered.
    EXPECT_EQ(model.searchFocusRequest(), 2);
}

TEST_F(MenuFixture, newScriptIsEmptyRightToLeftFirstAndSelected) {
    AppModel& model = makeModel({script(QStringLiteral("Talk"), QStringLiteral("Hello"))});
    LibraryCommands commands(model, bar);
    QList<QUuid> changed;
    model.library().onChange = [&](const QUuid& id) { changed.append(id); };
    store->failSave = true;  // the script stays, the failure becomes the library's error

    commands.newAction()->trigger();
    ASSERT_EQ(model.library().scripts().size(), 2);
    // A new script goes to the front of the list, ahead of the existing one.
    const Script added = model.library().scripts().first();
    EXPECT_TRUE(added.title.isEmpty());
    EXPECT_TRUE(added.body.isEmpty());
    EXPECT_EQ(added.direction, TextDirection::rtl);
    EXPECT_TRUE(added.aliases.isEmpty());
    // Exact equality holds because the fake clock has not been advanced since it was created.
    EXPECT_EQ(added.createdAt, kWallStart);
    EXPECT_EQ(added.updatedAt, kWallStart);
    EXPECT_EQ(model.library().selection(), added.id);
    EXPECT_TRUE(model.library().lastError().has_value());
    // One notification for one script, even though saving it failed.
    EXPECT_EQ(changed, QList<QUuid>{added.id});
}

TEST_F(MenuFixture, exportFollowsTheSelection) {
    AppModel& model = makeModel({});
    LibraryCommands commands(model, bar);
    const auto exportEnabled = [&] {
        // True only if the submenu's own entry and all the items in it are enabled, so a single
        // disabled item makes it false.
        bool all = commands.exportMenu()->menuAction()->isEnabled();
        for (QAction* action : commands.exportMenu()->actions()) all = all && action->isEnabled();
        return all;
    };
    EXPECT_FALSE(exportEnabled());
    commands.exportWordAction()->trigger();  // Ctrl+E with nothing selected
    // The name is still empty, so no save dialog was asked for.
    EXPECT_TRUE(dialogs->proposedName.isEmpty());

    commands.newAction()->trigger();
    EXPECT_TRUE(exportEnabled());
    // Deleting the only script leaves nothing to export.
    model.library().deleteScript(*model.library().selection());
    EXPECT_FALSE(exportEnabled());
}

TEST_F(MenuFixture, everyTitleIsTranslatedInBothLanguages) {
    // Matches a bare translation key such as general.openAtLogin: letters in two or more parts
    // joined by dots. A title that matches was shown without being translated.
    static const QRegularExpression key(QStringLiteral("^[a-zA-Z]+(\\.[a-zA-Z]+)+$"));
    for (const char* language : {"en", "he"}) {
        // Set before the commands are built, so that their titles are created in this language.
        Localization::setLanguage(QString::fromLatin1(language));
        AppModel& model = makeModel({});
        // A separate bar for each language, so that titles from the first pass are not checked
        // again in the second. It is declared before the commands that fill it and so is destroyed
        // after them.
        QMenuBar menus;
        LibraryCommands commands(model, menus);
        StandardCommands standard(commands, menus, [] {});
        for (const QString& title : titles(menus)) EXPECT_FALSE(key.match(title).hasMatch()) << language << ": " << title.toStdString();
    }
    Localization::setLanguage(QStringLiteral("en"));
}

TEST_F(MenuFixture, fileEndsWithSettingsThenQuitEditStartsWithTheEditingItemsAndHelpHoldsAbout) {
    AppModel& model = makeModel({});
    LibraryCommands library(model, bar);
    int quits = 0;
    StandardCommands commands(library, bar, [&] { ++quits; });

    // Settings… joins the File menu as the program adds it, set apart above Quit.
    SettingsWindow settings(model, nullptr, *dialogs);
    // The Quit action marks the place: Settings is inserted above it, with separators around it,
    // whatever comes earlier in the File menu.
    QAction* openSettings = settings.addMenuItem(*library.fileMenu(), commands.quitAction());
    const QList<QAction*> file = library.fileMenu()->actions();
    // Four entries are indexed from the end below, so a shorter menu has to stop the test here.
    ASSERT_GE(file.size(), 4);
    EXPECT_EQ(file.last(), commands.quitAction());
    EXPECT_TRUE(file[file.size() - 2]->isSeparator());
    EXPECT_EQ(file[file.size() - 3], openSettings);
    EXPECT_TRUE(file[file.size() - 4]->isSeparator());
    EXPECT_EQ(shortcutText(openSettings), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(shortcutText(commands.quitAction()), QStringLiteral("Ctrl+Q"));
    commands.quitAction()->trigger();
    EXPECT_EQ(quits, 1);

    const QList<QAction*> edit = library.editMenu()->actions();
    // A null pointer stands for a separator at that position.
    const QList<QAction*> expected = {commands.undoAction(), commands.redoAction(), nullptr, commands.cutAction(),
                                      commands.copyAction(), commands.pasteAction(), commands.selectAllAction(), nullptr,
                                      library.searchAction()};
    // The loop indexes both lists by the same number, so their lengths must agree first.
    ASSERT_EQ(edit.size(), expected.size());
    for (qsizetype i = 0; i < edit.size(); ++i) {
        if (expected[i]) EXPECT_EQ(edit[i], expected[i]) << i;
        else EXPECT_TRUE(edit[i]->isSeparator()) << i;
    }
    // Compared with Qt's standard keys and not with fixed text, because those bindings differ
    // between platforms.
    const struct { QAction* action; QKeySequence::StandardKey key; } kKeys[] = {
        {commands.undoAction(), QKeySequence::Undo}, {commands.redoAction(), QKeySequence::Redo},
        {commands.cutAction(), QKeySequence::Cut},   {commands.copyAction(), QKeySequence::Copy},
        {commands.pasteAction(), QKeySequence::Paste}, {commands.selectAllAction(), QKeySequence::SelectAll},
    };
    for (const auto& k : kKeys) EXPECT_EQ(k.action->shortcut(), QKeySequence(k.key)) << k.action->text().toStdString();

    EXPECT_EQ(bar.actions().last()->menu(), commands.helpMenu());
    EXPECT_EQ(commands.helpMenu()->actions(), QList<QAction*>{commands.aboutAction()});
}

TEST_F(MenuFixture, editingItemsActOnTheFocusedTextField) {
    AppModel& model = makeModel({});
    LibraryCommands library(model, bar);
    StandardCommands commands(library, bar, [] {});
    QWidget window;
    auto* field = new QLineEdit(QStringLiteral("hello world"), &window);
    auto* button = new QPushButton(QStringLiteral("OK"), &window);
    window.show();
    // Focus arrives through the event loop and only in an active window, hence the activation here
    // and the waits after each setFocus().
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 2000));

    commands.selectAllAction()->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello world"));
    commands.cutAction()->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello world"));
    commands.pasteAction()->trigger();
    // Pasting twice gives undo a distinct step to take back: it removes the second paste only, and
    // redo brings it back.
    commands.pasteAction()->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("hello worldhello world"));
    commands.undoAction()->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));
    commands.redoAction()->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("hello worldhello world"));

    // With a button focused in the same window the items still reach the field last edited.
    button->setFocus();
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }, 2000));
    commands.selectAllAction()->trigger();
    commands.copyAction()->trigger();
    // The clipboard last held the single hello world from the cut, so the doubled text proves that
    // this copy reached the field.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello worldhello world"));
    // The script editor's Undo is its own history's.
    auto* editor = new ScriptTextEditor(QStringLiteral("one"), TextDirection::ltr, false, &window);
    editor->show();
    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }, 2000));
    // Typing has to happen at the end, so that undo removes only the added word and leaves the
    // initial text.
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral(" two"));
    commands.undoAction()->trigger();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("one"));

    // Once no window of ours is active there is nothing to act on.
    window.hide();
    // The target is looked up again at this point; the field edited last must not be kept once its
    // window is hidden.
    EXPECT_EQ(commands.editingTarget(), nullptr);
}

// Brackets and the dot have no direction of their own, so in a Hebrew title an extension such as
// (.docx) could be shown with them moved to the wrong side. The check is on the visual order,
// since the stored text looks the same either way.
TEST_F(MenuFixture, fileExtensionsReadLeftToRightInTheHebrewExportMenu) {
    Localization::setLanguage(QStringLiteral("he"));
    AppModel& model = makeModel({script(QStringLiteral("Talk"), QStringLiteral("Hello"))});
    LibraryCommands commands(model, bar);
    const struct { QAction* action; const char* extension; } kItems[] = {
        {commands.exportTextAction(), "(.txt)"}, {commands.exportMarkdownAction(), "(.md)"}, {commands.exportWordAction(), "(.docx)"}};
    for (const auto& item : kItems)
        EXPECT_TRUE(VisualOrder::showsLeftToRight(item.action->text(), QString::fromLatin1(item.extension))) << item.extension;
    Localization::setLanguage(QStringLiteral("en"));
}
