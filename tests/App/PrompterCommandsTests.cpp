/*
 * Checks that the prompter's menu items and its global hotkeys steer the same app, and that item
 * titles and enabled states follow it. The table tests build a new PrompterCommands for each pass,
 * let a setup lambda bring the prompter into a known state, and then compare engine, window or
 * menu with the expected result. The commands exist before the setup runs, so menu states have to
 * be updated by later changes and can't merely be read at construction.
 */
#include "CommandsFixture.h"

#include "App/Hotkeys.h"
#include "App/PrompterCommands.h"

#include "VisualOrder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <functional>

namespace {

// The two ways into one command. A check receives the path because pause/resume on a hidden
// prompter ends differently for each; the other checks ignore it.
enum class Path { menu, hotkey };

const char* pathName(Path path) { return path == Path::menu ? "menu" : "hotkey"; }

// The bar serves tests that build their commands once. As a fixture member it outlives the
// commands a test body declares.
struct PrompterMenuFixture : CommandsFixture {
    QMenuBar bar;

    // Finds the action by the name the shortcut store uses, so one string in a case serves both
    // paths. An unlisted name gives a null pointer, so a case with a new name needs its entry
    // here.
    QAction* item(PrompterCommands& commands, const QString& name) {
        const QHash<QString, QAction*> items{
            {"startStop", commands.startStopAction()},   {"pauseResume", commands.pauseResumeAction()},
            {"speedUp", commands.speedUpAction()},       {"speedDown", commands.speedDownAction()},
            {"nextCue", commands.nextCueAction()},       {"previousCue", commands.previousCueAction()},
            {"lineBack", commands.lineBackAction()},     {"toggleMode", commands.modeAction()},
        };
        return items.value(name);
    }
};

// An item's text is its title, a tab and the key combination. For "Faster", tab, "Ctrl+Alt+=" this
// gives "Faster" and combination() gives "Ctrl+Alt+="; without a tab the whole text is the title
// and the combination is empty.
QString title(const QAction* action) { return action->text().section(QLatin1Char('\t'), 0, 0); }
QString combination(const QAction* action) { return action->text().section(QLatin1Char('\t'), 1); }
QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

}  // namespace

// What the menu item and the global hotkey of the same name do. They differ only on a hidden
// prompter: the pause/resume item never opens it, the hotkey opens and starts it.
TEST_F(PrompterMenuFixture, itemsAndHotkeysActOnThePrompter) {
    using Setup = std::function<void(PrompterMenuFixture&)>;
    using Check = std::function<void(PrompterMenuFixture&, Path)>;
    const Setup shown = [](PrompterMenuFixture& f) { f.app->showPrompter(); };
    // Showing first loads the script, so the hidden prompter still has a text and cues to act on.
    // A prompter that was never shown behaves differently, as the pause/resume cases below show.
    const Setup shownThenHidden = [](PrompterMenuFixture& f) {
        f.app->showPrompter();
        f.prompter().hide();
    };
    // Shown, reading `delta` lines after the start of cue `cue` (-1: after the first line).
    const auto at = [](int cue, double delta) {
        return [cue, delta](PrompterMenuFixture& f) {
            f.app->showPrompter();
            // Cue starts are asked for when the setup runs, after showPrompter(), since the cues
            // belong to the text it loads. With cue -1 and delta 3 the offset is 0 + 3 = 3, from
            // which lineBack is expected to reach 2.
            const double offset = (cue < 0 ? 0 : f.cueStart(cue)) + delta;
            f.engine().setOffset(offset);
            f.engine().setTarget(offset);
        };
    };
    // The speed cases pin the default index at 3 (faster gives 4, slower gives 2) and the ends of
    // the range at 0 and 8, where a further step changes nothing. The cue cases pin a tolerance of
    // half a line, the half included: 0.5 before cue 1 counts as being at it, so next is cue 2;
    // 0.5 after it still counts as its start, so previous is cue 0, while 0.6 after it goes back
    // to cue 1 itself.
    const struct Case {
        const char* what;
        const char* name;
        Setup setup;
        Check check;
    } kCases[] = {
        {"faster", "speedUp", shown, [](auto& f, Path) { EXPECT_EQ(f.engine().speedIndex(), 4); }},
        {"fastest stays", "speedUp", [](auto& f) { f.engine().setSpeedIndex(8); },
         [](auto& f, Path) { EXPECT_EQ(f.engine().speedIndex(), 8); }},
        {"slower, hidden", "speedDown", shownThenHidden, [](auto& f, Path) { EXPECT_EQ(f.engine().speedIndex(), 2); }},
        {"slowest stays", "speedDown", [](auto& f) { f.engine().setSpeedIndex(0); },
         [](auto& f, Path) { EXPECT_EQ(f.engine().speedIndex(), 0); }},
        {"line back", "lineBack", at(-1, 3), [](auto& f, Path) { EXPECT_DOUBLE_EQ(f.engine().target(), 2); }},
        {"next cue from half a line before one skips it", "nextCue",
         at(1, -0.5),
         [](auto& f, Path) { EXPECT_DOUBLE_EQ(f.engine().target(), f.cueStart(2)); }},
        {"next cue while hidden", "nextCue", shownThenHidden,
         [](auto& f, Path) { EXPECT_DOUBLE_EQ(f.engine().target(), f.cueStart(1)); }},
        {"no next cue after the last", "nextCue", at(2, 0),
         [](auto& f, Path) { EXPECT_DOUBLE_EQ(f.engine().target(), f.cueStart(2)); }},
        {"previous cue from half a line in goes back one", "previousCue",
         at(1, 0.5),
         [](auto& f, Path) { EXPECT_DOUBLE_EQ(f.engine().target(), f.cueStart(0)); }},
        {"previous cue from further in", "previousCue", at(1, 0.6),
         [](auto& f, Path) { EXPECT_DOUBLE_EQ(f.engine().target(), f.cueStart(1)); }},
        {"mode", "toggleMode", shown, [](auto& f, Path) { EXPECT_EQ(f.prompter().mode(), PrompterMode::floating); }},
        {"pause a running prompter", "pauseResume",
         [](auto& f) {
             f.app->showPrompter();
             f.engine().play();
         },
         [](auto& f, Path) {
             EXPECT_TRUE(f.prompter().isVisible());
             EXPECT_FALSE(f.engine().isRunning());
         }},
        {"pause a countdown", "pauseResume",
         [](auto& f) {
             f.app->showPrompter();
             f.engine().start(3);
         },
         [](auto& f, Path) {
             EXPECT_TRUE(f.prompter().isVisible());
             // Pausing must drop the countdown itself; if the count went on, it could run out and
             // start the text after all.
             EXPECT_FALSE(f.engine().countdown().has_value());
             EXPECT_FALSE(f.engine().isRunning());
         }},
        {"resume a paused prompter", "pauseResume", shown, [](auto& f, Path) { EXPECT_TRUE(f.engine().isRunning()); }},
        {"pause/resume on a hidden prompter", "pauseResume", shownThenHidden,
         [](auto& f, Path path) {
             EXPECT_EQ(f.prompter().isVisible(), path == Path::hotkey);
             // Holds for both paths: the menu item resumes the loaded text without opening the
             // window.
             EXPECT_TRUE(f.engine().isRunning());
         }},
        {"pause/resume before anything was shown", "pauseResume", [](auto&) {},
         [](auto& f, Path path) {
             EXPECT_EQ(f.prompter().isVisible(), path == Path::hotkey);
             // With no text loaded yet the menu item has nothing to resume, so the engine stays
             // still; the hotkey opens the prompter and runs it.
             EXPECT_EQ(f.engine().isRunning(), path == Path::hotkey);
         }},
        {"start/stop opens and starts", "startStop", [](auto&) {},
         [](auto& f, Path) {
             EXPECT_TRUE(f.prompter().isVisible());
             EXPECT_EQ(f.prompter().shownScriptID(), f.app->library().selection());
             EXPECT_TRUE(f.engine().isRunning());
         }},
        {"start/stop closes a counting-down prompter", "startStop",
         [](auto& f) {
             f.app->showPrompter();
             f.engine().start(3);
         },
         [](auto& f, Path) { EXPECT_FALSE(f.prompter().isVisible()); }},
    };
    for (const Case& c : kCases) {
        for (const Path path : {Path::menu, Path::hotkey}) {
            SCOPED_TRACE(std::string(c.what) + " by " + pathName(path));
            // A new start for each pass keeps speed, offset and visibility from leaking into the
            // next. It must come before the commands and hotkeys, which are given a reference to
            // the current app.
            start();
            QMenuBar menus;
            PrompterCommands commands(*app, &shortcuts, menus);
            Hotkeys::registerHotkeys(shortcuts, *app);
            c.setup(*this);
            const QString name = QString::fromLatin1(c.name);
            // The hotkey path looks its keys up in the store and sends their release, on which the
            // command is expected to act. The dereference needs a name with a combination, which
            // the names in the table have by default.
            if (path == Path::menu) item(commands, name)->trigger();
            else shortcuts.release(*shortcuts.combination(name));
            c.check(*this, path);
        }
    }
}

// The mode title names the mode a click leads to, not the current one: toFloating at launch,
// toNotch once floating. Jumping needs a visible prompter with cues, so hiding disables it though
// the cues remain; returning needs a jump that has not been taken back yet.
TEST_F(PrompterMenuFixture, titlesAndEnabledStatesFollowThePrompter) {
    using Setup = std::function<void(PrompterMenuFixture&)>;
    const struct Case {
        const char* what;
        Setup setup;
        const char* showHide;
        bool jumpEnabled;
        bool returnEnabled;
        const char* mode;
    } kCases[] = {
        {"hidden at launch", [](auto&) {}, "prompter.show", false, false, "prompter.mode.toFloating"},
        {"shown with cues", [](auto& f) { f.app->showPrompter(); }, "prompter.hide", true, false, "prompter.mode.toFloating"},
        {"hidden again, cues kept",
         [](auto& f) {
             f.app->showPrompter();
             f.prompter().hide();
         },
         "prompter.show", false, false, "prompter.mode.toFloating"},
        {"after a jump",
         [](auto& f) {
             f.app->showPrompter();
             f.engine().goToCue(2);
         },
         "prompter.hide", true, true, "prompter.mode.toFloating"},
        {"back from the jump",
         [](auto& f) {
             f.app->showPrompter();
             f.engine().goToCue(2);
             f.engine().returnFromJump();
         },
         "prompter.hide", true, false, "prompter.mode.toFloating"},
        {"floating", [](auto& f) { f.prompter().toggleMode(); }, "prompter.show", false, false, "prompter.mode.toNotch"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        start();
        QMenuBar menus;
        PrompterCommands commands(*app, &shortcuts, menus);
        EXPECT_EQ(commands.menu()->actions().first(), commands.showHideAction());
        c.setup(*this);
        EXPECT_EQ(commands.showHideAction()->text(), text(c.showHide));
        EXPECT_EQ(commands.jumpToCueMenu()->menuAction()->isEnabled(), c.jumpEnabled);
        EXPECT_EQ(commands.returnFromJumpAction()->isEnabled(), c.returnEnabled);
        EXPECT_EQ(title(commands.modeAction()), text(c.mode));
    }
}

TEST_F(PrompterMenuFixture, showHideItemOpensTheSelectedScriptAndClosesIt) {
    PrompterCommands commands(*app, &shortcuts, bar);
    commands.showHideAction()->trigger();
    EXPECT_TRUE(prompter().isVisible());
    EXPECT_EQ(prompter().shownScriptID(), app->library().selection());
    // Show/hide opens the text at rest, unlike start/stop, which also sets it running.
    EXPECT_FALSE(engine().isRunning());
    commands.showHideAction()->trigger();
    EXPECT_FALSE(prompter().isVisible());
}

TEST_F(PrompterMenuFixture, jumpSubmenuListsEveryCueAndJumpsToIt) {
    PrompterCommands commands(*app, &shortcuts, bar);
    app->showPrompter();
    const QList<QAction*> items = commands.jumpToCueMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Intro"));
    EXPECT_EQ(items[1]->text(), text("cue.untitled"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Q&&A")) << "an ampersand is shown, not taken as a mnemonic";

    engine().setOffset(2);
    engine().setTarget(2);
    items[2]->trigger();
    EXPECT_DOUBLE_EQ(engine().target(), cueStart(2));
    // The jump records the position it left, here 2, and the return item goes back to exactly
    // that.
    EXPECT_EQ(engine().returnOffset(), 2.0);
    commands.returnFromJumpAction()->trigger();
    EXPECT_DOUBLE_EQ(engine().target(), 2);

    // Another text brings its own cues.
    prompter().show({QStringLiteral("only one paragraph")}, {}, TextDirection::ltr);
    EXPECT_TRUE(commands.jumpToCueMenu()->actions().isEmpty());
    EXPECT_FALSE(commands.jumpToCueMenu()->menuAction()->isEnabled());
}

TEST_F(PrompterMenuFixture, hotkeyItemsShowTheCurrentCombination) {
    PrompterCommands commands(*app, &shortcuts, bar);
    const struct {
        QAction* action;
        const char* titleKey;
        const char* combination;
    } kItems[] = {
        {commands.startStopAction(), "hotkey.startStop", "Ctrl+Alt+Return"},
        {commands.pauseResumeAction(), "hotkey.pauseResume", "Ctrl+Alt+P"},
        {commands.speedUpAction(), "hotkey.speedUp", "Ctrl+Alt+="},
        {commands.speedDownAction(), "hotkey.speedDown", "Ctrl+Alt+-"},
        {commands.lineBackAction(), "hotkey.lineBack", "Ctrl+Alt+Up"},
        {commands.nextCueAction(), "hotkey.nextCue", "Ctrl+Alt+]"},
        {commands.previousCueAction(), "hotkey.previousCue", "Ctrl+Alt+["},
        {commands.modeAction(), "prompter.mode.toFloating", "Ctrl+Alt+F"},
    };
    for (const auto& item : kItems) {
        EXPECT_EQ(title(item.action), text(item.titleKey));
        EXPECT_EQ(combination(item.action), isolatedLeftToRight(QString::fromLatin1(item.combination))) << item.titleKey;
        // A shortcut set on the action as well would give the keys a second handler beside the
        // global hotkey.
        EXPECT_TRUE(item.action->shortcut().isEmpty()) << item.titleKey << ": shown only, never bound";
    }
    for (QAction* action : {commands.showHideAction(), commands.returnFromJumpAction()})
        EXPECT_FALSE(action->text().contains(QLatin1Char('\t')));

    // A recorded combination shows at once; a cleared one shows none; a reset the default.
    shortcuts.setCombination(QStringLiteral("nextCue"), KeyCombination{Qt::Key_N, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_EQ(combination(commands.nextCueAction()), isolatedLeftToRight(QStringLiteral("Ctrl+Alt+N")));
    shortcuts.setCombination(QStringLiteral("toggleMode"), std::nullopt);
    // A cleared combination must take the tab away too, so the whole text is compared; the part
    // after the tab would be empty in either case.
    EXPECT_EQ(commands.modeAction()->text(), text("prompter.mode.toFloating"));
    shortcuts.reset({QStringLiteral("nextCue"), QStringLiteral("toggleMode")});
    EXPECT_EQ(combination(commands.nextCueAction()), isolatedLeftToRight(QStringLiteral("Ctrl+Alt+]")));
    EXPECT_EQ(combination(commands.modeAction()), isolatedLeftToRight(QStringLiteral("Ctrl+Alt+F")));
}

TEST_F(PrompterMenuFixture, combinationsReadLeftToRightInTheHebrewMenuAndTakenOnesSayTheyAreUnavailable) {
    // Set before the commands are built so their texts start out in Hebrew. The language is shared
    // by the whole process, which is why the last line of the test sets it back.
    Localization::setLanguage(QStringLiteral("he"));
    PrompterCommands commands(*app, &shortcuts, bar);
    // A menu draws the combination after the tab in a column of its own, in the interface's
    // direction.
    const struct { QAction* action; const char* keys; } kItems[] = {
        {commands.nextCueAction(), "Ctrl+Alt+]"},  {commands.previousCueAction(), "Ctrl+Alt+["},
        {commands.speedUpAction(), "Ctrl+Alt+="},  {commands.speedDownAction(), "Ctrl+Alt+-"},
        {commands.lineBackAction(), "Ctrl+Alt+Up"},
    };
    for (const auto& item : kItems)
        EXPECT_TRUE(VisualOrder::showsLeftToRight(combination(item.action), QString::fromLatin1(item.keys))) << item.keys;

    // The list passed to take() is the complete set of taken names: here it marks lineBack alone,
    // and the empty list further down frees it again.
    shortcuts.take({QStringLiteral("lineBack")});
    const QString taken = combination(commands.lineBackAction());
    EXPECT_TRUE(VisualOrder::showsLeftToRight(taken, QStringLiteral("Ctrl+Alt+Up")));
    EXPECT_EQ(taken, Localization::format(QStringLiteral("hotkey.taken %@"), isolatedLeftToRight(QStringLiteral("Ctrl+Alt+Up"))));
    EXPECT_NE(taken, Localization::text(QStringLiteral("hotkey.taken %@")));
    EXPECT_EQ(combination(commands.nextCueAction()), isolatedLeftToRight(QStringLiteral("Ctrl+Alt+]")));
    shortcuts.take({});
    EXPECT_EQ(combination(commands.lineBackAction()), isolatedLeftToRight(QStringLiteral("Ctrl+Alt+Up")));
    Localization::setLanguage(QStringLiteral("en"));
}
