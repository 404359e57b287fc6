/*
 * Keeps one table of hotkey names and keys, and derives from it the settings entries, the default
 * combinations and the declarations. registerHotkeys() first declares the names, then attaches an
 * action to each. The actions run later, on key release, and reach the prompter through a pointer
 * to the app model.
 */
#include "Hotkeys.h"

#include "AppModel.h"
#include "CommandRouter.h"

#include "CadenzoKit/RemoteCommand.h"
#include "Prompter/CueNavigation.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterEngine.h"

#include <functional>

namespace Hotkeys {
namespace {

struct Definition {
    const char* name;
    Qt::Key key;
};

// Control and Alt sit where Control and Option do on a Mac keyboard.
constexpr Definition kDefinitions[] = {
    {"startStop", Qt::Key_Return},  {"pauseResume", Qt::Key_P},       {"speedUp", Qt::Key_Equal},
    {"speedDown", Qt::Key_Minus},   {"nextCue", Qt::Key_BracketRight}, {"previousCue", Qt::Key_BracketLeft},
    {"lineBack", Qt::Key_Up},       {"toggleMode", Qt::Key_F},
};

}  // namespace

// Built on the first call and kept for the rest of the program, so the reference stays valid. The
// name "startStop" yields the title key "hotkey.startStop".
const QList<Entry>& hotkeyList() {
    static const QList<Entry> list = [] {
        QList<Entry> entries;
        for (const Definition& d : kDefinitions)
            entries.append(Entry{QString::fromLatin1(d.name), QStringLiteral("hotkey.") + QString::fromLatin1(d.name)});
        return entries;
    }();
    return list;
}

// A name outside the table gets a default-constructed combination.
KeyCombination defaultCombination(const QString& name) {
    for (const Definition& d : kDefinitions)
        if (name == QLatin1String(d.name)) return KeyCombination{d.key, Qt::ControlModifier | Qt::AltModifier};
    return KeyCombination{};
}

void declareHotkeys(GlobalShortcuts& shortcuts) {
    for (const Entry& entry : hotkeyList()) shortcuts.declare(entry.name, defaultCombination(entry.name));
}

}  // namespace Hotkeys

namespace Hotkeys {

void registerHotkeys(GlobalShortcuts& shortcuts, AppModel& app) {
    declareHotkeys(shortcuts);
    AppModel* model = &app;
    // Fetches the engine each time an action runs instead of holding a reference from registration
    // time.
    const auto engine = [model]() -> PrompterEngine& { return model->prompter().engine(); };
    // These names must match kDefinitions letter for letter; the compiler does not compare the two
    // lists, so a renamed or added hotkey needs a change in both.
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"startStop", [model] { model->toggleStartStop(); }},
        {"pauseResume", [model] { model->commands().handle(RemoteCommand::TogglePlay{}); }},
        {"speedUp", [engine] { engine().faster(); }},
        {"speedDown", [engine] { engine().slower(); }},
        {"nextCue", [engine] { CueNavigation::goToNextCue(engine()); }},
        {"previousCue", [engine] { CueNavigation::goToPreviousCue(engine()); }},
        {"lineBack", [engine] { engine().step(-1); }},
        {"toggleMode", [model] { model->prompter().toggleMode(); }},
    };
    for (const auto& [name, action] : actions) shortcuts.onKeyUp(QString::fromLatin1(name), action);
}

}  // namespace Hotkeys
