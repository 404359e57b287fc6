#include "CommandsFixture.h"
#include "FakeDialogs.h"
#include "FakePowerState.h"

#include "App/AliasPanel.h"
#include "App/LibraryCommands.h"
#include "App/LibrarySidebar.h"
#include "App/MainView.h"
#include "App/ScriptDetailView.h"
#include "Prompter/ControlButton.h"
#include "Prompter/IconButton.h"
#include "Prompter/PrompterControlBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// The library window joined to the app model, as the program builds it.
struct WindowFixture : CommandsFixture {
    FakeDialogs dialogs;
    FakePowerState power;
    std::unique_ptr<MainView> view;

    void SetUp() override {
        CommandsFixture::SetUp();
        view = showLibraryWindow(dialogs, power);
    }
    void TearDown() override {
        view.reset();
        CommandsFixture::TearDown();
    }

    PrompterControlBar* bar() const {
        return view->detailView() ? qobject_cast<PrompterControlBar*>(view->detailView()->controlBar()) : nullptr;
    }
    QUuid addScript(const QString& body) {
        Script script = talk();
        script.id = QUuid::createUuid();
        script.body = body;
        app->library().add(script);
        return script.id;
    }
};

}  // namespace

TEST_F(WindowFixture, barOpensThePrompterOnTheSelectedScriptAndPlayStartsIt) {
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->openCloseButton()->isEnabled());
    bar()->openCloseButton()->click();
    ASSERT_TRUE(prompter().isVisible());
    EXPECT_EQ(prompter().shownScriptID(), app->library().selection());
    ASSERT_NE(fakes.stage, nullptr);
    EXPECT_FALSE(fakes.stage->presents.isEmpty());
    EXPECT_FALSE(engine().isRunning());

    bar()->playButton()->click();
    EXPECT_TRUE(engine().isRunning());
    EXPECT_EQ(bar()->playButton()->values().symbol, QStringLiteral("pause.fill"));
    bar()->playButton()->click();
    EXPECT_FALSE(engine().isRunning());

    bar()->openCloseButton()->click();
    EXPECT_FALSE(prompter().isVisible());
}

TEST_F(WindowFixture, playOnAHiddenPrompterOpensAndStartsIt) {
    bar()->playButton()->click();
    EXPECT_TRUE(prompter().isVisible());
    EXPECT_TRUE(engine().isRunning());
}

TEST_F(WindowFixture, barFollowsItsScriptAndTheAliasPanel) {
    // A new empty script gets a fresh detail view and bar, which cannot open the prompter.
    const QUuid empty = addScript(QStringLiteral("  \n "));
    ASSERT_EQ(view->detailView()->scriptID(), empty);
    ASSERT_NE(bar(), nullptr);
    EXPECT_FALSE(bar()->openCloseButton()->isEnabled());
    EXPECT_FALSE(bar()->playButton()->isEnabled());
    app->library().updateBody(empty, QStringLiteral("Now there is text"));
    EXPECT_TRUE(bar()->openCloseButton()->isEnabled());

    // The aliases button and the detail view share one flag.
    bar()->aliasesButton()->click();
    EXPECT_TRUE(view->detailView()->showAliases());
    EXPECT_TRUE(view->detailView()->aliasPanel()->isVisible());
    view->detailView()->setShowAliases(false);
    EXPECT_FALSE(bar()->aliasesButton()->selected());

    // The studio and the segment editor are offered; no phone connected, so no phone indicator.
    EXPECT_NE(bar()->studioButton(), nullptr);
    EXPECT_TRUE(bar()->segmentsButton()->isVisible());
    EXPECT_FALSE(bar()->phoneIndicator()->isVisible());
}

TEST_F(WindowFixture, windowActsThroughTheAppModel) {
    QStringList menus;
    for (QAction* action : view->menuBar()->actions()) menus.append(action->text());
    EXPECT_EQ(menus, (QStringList{text("menu.file"), text("menu.edit"), text("menu.prompter"), text("menu.help")}));

    // A row click while the prompter shows another script moves the prompter to it.
    const QUuid first = *app->library().selection();
    const QUuid second = addScript(QStringLiteral("Second script"));
    app->selectScript(first);
    app->showPrompter();
    view->sidebar()->selectScript(second);
    EXPECT_EQ(app->library().selection(), second);
    EXPECT_EQ(prompter().shownScriptID(), second);

    // The search command puts the keyboard focus into the sidebar's search field.
    QApplication::setActiveWindow(view.get());
    view->libraryCommands()->searchAction()->trigger();
    EXPECT_TRUE(view->sidebar()->searchField()->hasFocus());
}
