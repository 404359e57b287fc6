#include "App/AppModel.h"
#include "App/LibraryCommands.h"
#include "AppTestServices.h"
#include "RecordingScriptStore.h"

#include "Platform/Localization.h"
#include "TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

const QDateTime kWallStart(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

// The app model over an in-memory library with fake panels, and a menu bar for the commands.
struct MenuFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    std::shared_ptr<FakeDialogs> dialogs = fakes.dialogs;
    std::unique_ptr<AppModel> app;
    QMenuBar bar;

    void SetUp() override {
        fakes.clock = std::make_shared<FakeClock>(1000.0, kWallStart);
        clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
    }
    void TearDown() override { clearSettings(); }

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

QString shortcutText(const QAction* action) { return action->shortcut().toString(QKeySequence::NativeText); }

// Every title of the bar's menus and submenus, without the combination after a tab.
QStringList titles(const QMenuBar& bar) {
    QStringList all;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (const QAction* action : actions) {
            if (action->isSeparator()) continue;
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
        EXPECT_EQ(dialogs->proposedName, QString::fromLatin1(c.proposed));
    }

    commands.importAction()->trigger();
    EXPECT_EQ(dialogs->askedExtensions, (QStringList{"txt", "md", "markdown", "rtf", "docx", "pdf", "pptx"}));

    commands.searchAction()->trigger();
    commands.searchAction()->trigger();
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
    const Script added = model.library().scripts().first();
    EXPECT_TRUE(added.title.isEmpty());
    EXPECT_TRUE(added.body.isEmpty());
    EXPECT_EQ(added.direction, TextDirection::rtl);
    EXPECT_TRUE(added.aliases.isEmpty());
    EXPECT_EQ(added.createdAt, kWallStart);
    EXPECT_EQ(added.updatedAt, kWallStart);
    EXPECT_EQ(model.library().selection(), added.id);
    EXPECT_TRUE(model.library().lastError().has_value());
    EXPECT_EQ(changed, QList<QUuid>{added.id});
}

TEST_F(MenuFixture, exportFollowsTheSelection) {
    AppModel& model = makeModel({});
    LibraryCommands commands(model, bar);
    const auto exportEnabled = [&] {
        bool all = commands.exportMenu()->menuAction()->isEnabled();
        for (QAction* action : commands.exportMenu()->actions()) all = all && action->isEnabled();
        return all;
    };
    EXPECT_FALSE(exportEnabled());
    commands.exportWordAction()->trigger();  // Ctrl+E with nothing selected
    EXPECT_TRUE(dialogs->proposedName.isEmpty());

    commands.newAction()->trigger();
    EXPECT_TRUE(exportEnabled());
    // Deleting the only script leaves nothing to export.
    model.library().deleteScript(*model.library().selection());
    EXPECT_FALSE(exportEnabled());
}

TEST_F(MenuFixture, everyTitleIsTranslatedInBothLanguages) {
    static const QRegularExpression key(QStringLiteral("^[a-zA-Z]+(\\.[a-zA-Z]+)+$"));
    for (const char* language : {"en", "he"}) {
        Localization::setLanguage(QString::fromLatin1(language));
        AppModel& model = makeModel({});
        QMenuBar menus;
        LibraryCommands commands(model, menus);
        for (const QString& title : titles(menus)) EXPECT_FALSE(key.match(title).hasMatch()) << language << ": " << title.toStdString();
    }
    Localization::setLanguage(QStringLiteral("en"));
}
