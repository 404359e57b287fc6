/*
 * Builds the Prompter menu and keeps its titles and enabled states in step with the program. The
 * constructor makes the items, several with an empty title, connects the signals and then calls
 * showCombinations() and rebuildCues() to fill in the rest. Both end in refresh(), which sets what
 * depends on visibility, cues, mode and the return offset. Choosing an item acts on the app model,
 * the prompter or its engine, and the menu changes when their signals come back.
 */
#include "PrompterCommands.h"

#include "AppModel.h"

#include "Platform/GlobalShortcuts.h"
#include "Platform/Localization.h"
#include "Prompter/CueNavigation.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterEngine.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QString text(const QString& key) { return Localization::text(key); }

// A menu title shows a lone "&" as a mnemonic mark; a user's text keeps its ampersands.
QString verbatim(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

PrompterCommands::PrompterCommands(AppModel& app, const GlobalShortcuts* shortcuts, QMenuBar& bar)
    : QObject(&bar), m_app(app), m_shortcuts(shortcuts) {
    PrompterController& prompter = m_app.prompter();
    PrompterEngine& engine = prompter.engine();
    m_menu = bar.addMenu(text(QStringLiteral("menu.prompter")));

    m_showHide = m_menu->addAction(QString(), this, [this] {
        // refresh() picks the title with the same isVisible() test, so the item does what its
        // title says.
        if (m_app.prompter().isVisible()) m_app.prompter().hide();
        else m_app.showPrompter();
    });
    m_startStop = m_menu->addAction(QString(), this, [this] { m_app.toggleStartStop(); });
    m_pauseResume = m_menu->addAction(QString(), this, &PrompterCommands::pauseOrResume);
    m_menu->addSeparator();
    m_speedUp = m_menu->addAction(QString(), this, [this] { m_app.prompter().engine().faster(); });
    m_speedDown = m_menu->addAction(QString(), this, [this] { m_app.prompter().engine().slower(); });
    m_lineBack = m_menu->addAction(QString(), this, [this] { m_app.prompter().engine().step(-1); });
    m_menu->addSeparator();
    m_nextCue = m_menu->addAction(QString(), this, [this] { CueNavigation::goToNextCue(m_app.prompter().engine()); });
    m_previousCue = m_menu->addAction(QString(), this, [this] { CueNavigation::goToPreviousCue(m_app.prompter().engine()); });
    m_jumpToCue = m_menu->addMenu(text(QStringLiteral("prompter.jumpToCue")));
    m_returnFromJump = m_menu->addAction(text(QStringLiteral("prompter.returnFromJump")), this,
                                         [this] { m_app.prompter().engine().returnFromJump(); });
    m_menu->addSeparator();
    m_mode = m_menu->addAction(QString(), this, [this] { m_app.prompter().toggleMode(); });

    // These slots all reach refresh(), directly or at their end, so a title or enabled state that
    // depends on something else needs its own connection here.
    connect(&prompter, &PrompterController::isVisibleChanged, this, &PrompterCommands::refresh);
    connect(&prompter, &PrompterController::modeChanged, this, &PrompterCommands::refresh);
    connect(&prompter, &PrompterController::cuesChanged, this, &PrompterCommands::rebuildCues);
    connect(&engine, &PrompterEngine::returnOffsetChanged, this, &PrompterCommands::refresh);
    if (m_shortcuts) connect(m_shortcuts, &GlobalShortcuts::combinationChanged, this, &PrompterCommands::showCombinations);
    // Both calls reach refresh(), which writes to the show, cue, return and mode items, so they
    // must stay after the creation of the last item.
    showCombinations();
    rebuildCues();
}

void PrompterCommands::pauseOrResume() {
    PrompterEngine& engine = m_app.prompter().engine();
    // A countdown counts as running, so choosing the item during one pauses instead of calling
    // play().
    if (engine.isRunning() || engine.countdown()) engine.pause();
    else engine.play();
}

void PrompterCommands::refresh() {
    const PrompterController& prompter = m_app.prompter();
    m_showHide->setText(text(prompter.isVisible() ? QStringLiteral("prompter.hide") : QStringLiteral("prompter.show")));
    // Cues stay listed while the prompter is hidden, but cannot be chosen: three cues and a hidden
    // prompter give false here.
    const bool hasCues = prompter.isVisible() && !prompter.cues().isEmpty();
    m_jumpToCue->setEnabled(hasCues);
    m_jumpToCue->menuAction()->setEnabled(hasCues);
    m_returnFromJump->setEnabled(prompter.engine().returnOffset().has_value());
    // The title names the mode that a click leads to, not the current one: in the notch it offers
    // the floating panel.
    const QString modeTitle = text(prompter.mode() == PrompterMode::notch ? QStringLiteral("prompter.mode.toFloating")
                                                                          : QStringLiteral("prompter.mode.toNotch"));
    m_mode->setText(withCombination(modeTitle, QStringLiteral("toggleMode")));
}

void PrompterCommands::rebuildCues() {
    // Clearing also deletes the old cue actions, which the submenu owns, and with them the indexes
    // they captured.
    m_jumpToCue->clear();
    const QList<Cue>& cues = m_app.prompter().cues();
    for (qsizetype i = 0; i < cues.size(); ++i) {
        // A cue named "Q&A" becomes "Q&&A", which the menu draws as "Q&A"; the translated fallback
        // for an empty name is used as it is.
        const QString name = cues[i].name.isEmpty() ? text(QStringLiteral("cue.untitled")) : verbatim(cues[i].name);
        // The action keeps the cue's position, 2 for the third cue, and not the cue itself, so the
        // list must be rebuilt whenever the cues change.
        m_jumpToCue->addAction(name, this, [this, index = int(i)] { m_app.prompter().engine().goToCue(index); });
    }
    refresh();
}

QString PrompterCommands::withCombination(const QString& title, const QString& name) const {
    // The combination is shown after a tab, where a menu draws its shortcut column; it is not
    // bound to the item, so a key press never runs the action twice.
    const QString combination = m_shortcuts ? m_shortcuts->shownText(name) : QString();
    return combination.isEmpty() ? title : title + QLatin1Char('\t') + combination;
}

void PrompterCommands::showCombinations() {
    const auto titled = [this](QAction* action, const QString& name) {
        // One name serves as both translation key and hotkey name: "speedUp" gives the title
        // "hotkey.speedUp" and the combination of "speedUp". The title is built anew each time, so
        // an old combination never stays behind.
        action->setText(withCombination(text(QStringLiteral("hotkey.") + name), name));
    };
    titled(m_startStop, QStringLiteral("startStop"));
    titled(m_pauseResume, QStringLiteral("pauseResume"));
    titled(m_speedUp, QStringLiteral("speedUp"));
    titled(m_speedDown, QStringLiteral("speedDown"));
    titled(m_lineBack, QStringLiteral("lineBack"));
    titled(m_nextCue, QStringLiteral("nextCue"));
    titled(m_previousCue, QStringLiteral("previousCue"));
    // The mode item has a combination too, but its title depends on the mode, so refresh() writes
    // it.
    refresh();
}
