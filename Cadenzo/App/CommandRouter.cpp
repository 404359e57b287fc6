/*
 * Turns commands from a remote into calls on the prompter, its scroll engine, the slide deck, the
 * studio and the library, and builds the snapshot a remote shows. Commands enter through handle(),
 * which checks the numbers it must narrow and ends by calling reportState(); engine and prompter
 * signals lead to the same call, so both routes announce a change once. Positions in the
 * snapshot's cue and step lists are what goToCue and studioSelectStep accept back. Editing has an
 * order: scriptPayload() must first hand out the selected script, otherwise editScript() changes
 * nothing.
 */
#include "CommandRouter.h"

#include "AppModel.h"

#include "Audio/VoiceSettings.h"
#include "Platform/Localization.h"
#include "Prompter/CueNavigation.h"
#include "Prompter/LineLayout.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterEngine.h"
#include "Prompter/PrompterPlacement.h"
#include "Studio/StudioModel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// What a hold or a step count can do to the speed index: one step at a time, within the steps.
constexpr int kSlowestStep = 0;
// Both ends are valid indices into speedSteps, so loops over the steps include kFastestStep.
constexpr int kFastestStep = int(PrompterEngine::speedSteps.size()) - 1;
// The upcoming text covers this many lines after the current one.
constexpr int kUpcomingLines = 8;

} // namespace

// The baseline is taken after the connections, so the first stateChanged marks a real difference
// from the state at construction and not from the member defaults.
CommandRouter::CommandRouter(AppModel& app, QObject* parent) : CommandRouting(parent), m_app(app) {
    PrompterController& prompter = m_app.prompter();
    PrompterEngine& engine = prompter.engine();
    connect(&prompter, &PrompterController::isVisibleChanged, this, &CommandRouter::reportState);
    connect(&engine, &PrompterEngine::isRunningChanged, this, &CommandRouter::reportState);
    connect(&engine, &PrompterEngine::countdownChanged, this, &CommandRouter::reportState);
    connect(&engine, &PrompterEngine::followsVoiceChanged, this, &CommandRouter::reportState);
    connect(&engine, &PrompterEngine::tracksWordsChanged, this, &CommandRouter::reportState);
    connect(&engine, &PrompterEngine::isHearingSpeechChanged, this, &CommandRouter::reportState);
    m_reportedFollowsVoice = followsVoice();
    m_reportedMotion = motion();
}

// --- state ---

bool CommandRouter::followsVoice() const {
    // Voice following and word tracking are separate engine modes; a remote sees them as one
    // switch, so either one counts.
    const PrompterController& prompter = m_app.prompter();
    if (!prompter.isVisible()) return VoiceSettings::load().followVoice;
    return prompter.engine().followsVoice() || prompter.engine().tracksWords();
}

// The order of the tests decides the answer: a hidden prompter is closed whatever its engine does,
// and a countdown is looked for before isRunning() so that it is not reported as paused. Hearing
// speech only matters once the engine runs and follows the voice or tracks words.
RemoteState::Motion CommandRouter::motion() const {
    using Motion = RemoteState::Motion;
    const PrompterController& prompter = m_app.prompter();
    const PrompterEngine& engine = prompter.engine();
    if (!prompter.isVisible()) return Motion::closed;
    if (engine.countdown()) return Motion::countdown;
    if (!engine.isRunning()) return Motion::paused;
    if (!engine.followsVoice() && !engine.tracksWords()) return Motion::steady;
    if (engine.isHearingSpeech()) return Motion::following;
    return Motion::listening;
}

// Several signals can arrive for one change, and some change neither value; comparing with the
// last report drops the extras. The new values are stored before the signal goes out, so a
// receiver that leads back here finds nothing left to report.
void CommandRouter::reportState() {
    const bool follows = followsVoice();
    const RemoteState::Motion now = motion();
    if (follows == m_reportedFollowsVoice && now == m_reportedMotion) return;
    m_reportedFollowsVoice = follows;
    m_reportedMotion = now;
    emit stateChanged();
}

// Converts to lines per second, then searches for the closest step: a relative speed of 2 becomes
// a target of 0.66. NaN is caught first because every comparison with it is false.
int CommandRouter::speedStepFor(double relativeSpeed) {
    const double target = relativeSpeed * kRelativeSpeedUnit;
    if (std::isnan(target)) return kSlowestStep;
    // Beyond the ends, decided before any distance is taken: seen from a huge or infinite
    // speed every step is equally far away, and the search would settle on the slowest.
    if (target >= PrompterEngine::speedSteps[kFastestStep]) return kFastestStep;
    if (target <= PrompterEngine::speedSteps[kSlowestStep]) return kSlowestStep;
    int best = kSlowestStep;
    for (int i = kSlowestStep + 1; i <= kFastestStep; ++i) {
        // Strictly less keeps the earlier index on a tie, which is the slower step.
        if (std::abs(PrompterEngine::speedSteps[i] - target) < std::abs(PrompterEngine::speedSteps[best] - target))
            best = i;
    }
    return best;
}

// The inverse of speedStepFor() for a step's exact speed. An index outside the table is clamped,
// so -1 reads as the slowest step.
double CommandRouter::relativeSpeed(int speedIndex) {
    return PrompterEngine::speedSteps[std::clamp(speedIndex, kSlowestStep, kFastestStep)] / kRelativeSpeedUnit;
}

RemoteState CommandRouter::remoteState() const {
    const PrompterController& prompter = m_app.prompter();
    const PrompterEngine& engine = prompter.engine();
    const QList<FormattedLine>& lines = engine.lines();

    RemoteState state;
    state.motion = motion();
    state.followsVoice = followsVoice();
    const DeckSync::Status& deck = m_app.deck().status();
    const bool following = deck.kind == DeckSync::Status::Kind::following;
    // The deck names the snapshot only while its notes are on the prompter. A followed deck whose
    // notes are not shown leaves the script's title in place, yet its app, slide and count are
    // still filled in below.
    if (following && prompter.showsDeckNotes()) {
        state.scriptTitle = deck.slide ? Localization::format(QStringLiteral("remote.deckTitle %@ %lld %lld"), deck.deck,
                                                              *deck.slide, deck.count)
                                       : deck.deck;
    } else if (const std::optional<Script> script = m_app.library().selectedScript()) {
        state.scriptTitle = script->displayTitle();
    }
    if (following) {
        state.deckApp = deck.app;
        if (deck.slide) state.slide = *deck.slide;
        state.slideCount = deck.count;
    }
    state.isVisible = prompter.isVisible();
    // A countdown counts as playing, which matches togglePlay(): the next press pauses it.
    state.isPlaying = engine.isRunning() || engine.countdown().has_value();
    state.speed = relativeSpeed(engine.speedIndex());
    for (int i = kSlowestStep; i <= kFastestStep; ++i) state.speedSteps.append(relativeSpeed(i));

    // The current line moves on a little before the offset reaches the next whole number: 4.6
    // gives 4, while 4.75 gives 5.
    const auto current = qsizetype(std::floor(engine.offset() + 0.3));
    // Near the end of the text, or with no lines at all, the fields for lines that do not exist
    // keep their defaults.
    const auto holds = [&lines](qsizetype index) { return index >= 0 && index < lines.size(); };
    if (holds(current)) state.currentLine = displayText(lines[current]);
    if (holds(current + 1)) state.nextLine = displayText(lines[current + 1]);
    QStringList upcoming;
    for (qsizetype i = current + 1; i <= current + kUpcomingLines; ++i) {
        if (holds(i) && lines[i].kind == FormattedLine::Kind::text) upcoming.append(displayText(lines[i]));
    }
    if (!upcoming.isEmpty()) state.upcoming = upcoming.join(QLatin1Char(' '));

    const QList<Cue>& cues = prompter.cues();
    for (qsizetype i = 0; i < cues.size(); ++i) state.cues.append(RemoteState::Cue{i, cues[i].name});
    const QList<int>& starts = engine.cueStarts();
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (starts[i] <= current) state.currentCue = i;
    }
    fillStudioState(state);
    return state;
}

StudioModel* CommandRouter::studio() const { return m_studio.data(); }

void CommandRouter::setStudio(StudioModel* studio) { m_studio = studio; }

void CommandRouter::fillStudioState(RemoteState& state) const {
    using Phase = StudioModel::Phase::Kind;
    using StudioPhase = RemoteState::StudioPhase;
    if (!m_studio) return;  // closed, no steps, no current step
    switch (m_studio->phase().kind) {
    case Phase::idle:
        state.studio = StudioPhase::idle;
        break;
    case Phase::guiding:
        state.studio = StudioPhase::guiding;
        break;
    case Phase::countdown:
        state.studio = StudioPhase::countdown;
        break;
    case Phase::recording:
        state.studio = StudioPhase::recording;
        break;
    case Phase::saving:
        state.studio = StudioPhase::saving;
        break;
    }
    const QList<RecordingStep>& steps = m_studio->project().steps;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // One starred take is enough to mark the step; a step without takes is unstarred.
        const bool starred = std::any_of(steps[i].takes.begin(), steps[i].takes.end(), [](const Take& t) { return t.isStarred; });
        state.steps.append(RemoteState::Step{i, steps[i].title, steps[i].takes.size(), starred});
    }
    if (const std::optional<int> index = m_studio->selectedStepIndex()) state.currentStep = *index;
}

// Works only while the studio is idle, so a remote cannot change the step during guiding, a
// countdown, a recording or saving. The position is turned into the step's id, which is what the
// studio selects by.
void CommandRouter::selectStudioStep(std::int64_t position) {
    // Checked before narrowing, so a huge position cannot wrap onto a real step.
    if (!m_studio || m_studio->phase().kind != StudioModel::Phase::Kind::idle) return;
    const QList<RecordingStep>& steps = m_studio->project().steps;
    if (position < 0 || position >= steps.size()) return;
    m_studio->setSelectedStepID(steps[qsizetype(position)].id);
    m_studio->showOnPrompter();
}

std::optional<std::pair<QString, QString>> CommandRouter::scriptPayload() {
    // Cleared before the checks, so a request that yields no script also ends the permission to
    // edit the one handed out earlier.
    m_handedOutScript.reset();
    if (m_app.prompter().showsDeckNotes()) return std::nullopt;
    const std::optional<Script> script = m_app.library().selectedScript();
    if (!script) return std::nullopt;
    m_handedOutScript = script->id;
    // The stored title goes out, not the display title of the snapshot, because editScript()
    // writes what comes back into the library.
    return std::pair{script->title, script->body};
}

// --- commands ---

void CommandRouter::handle(const RemoteCommand& command) {
    using Kind = RemoteCommand::Kind;
    PrompterController& prompter = m_app.prompter();
    PrompterEngine& engine = prompter.engine();

    switch (command.kind()) {
    case Kind::togglePlay:
        togglePlay();
        break;
    case Kind::play:
        if (!engine.isRunning()) engine.play();
        break;
    case Kind::pause:
        // A countdown can be paused too, before any scrolling has begun.
        if (engine.isRunning() || engine.countdown()) engine.pause();
        break;
    case Kind::faster:
        engine.faster();
        break;
    case Kind::slower:
        engine.slower();
        break;
    case Kind::setSpeed:
        setSpeed(command.as<RemoteCommand::SetSpeed>()->speed);
        break;
    case Kind::backOneLine:
        engine.step(-1);
        break;
    case Kind::nextCue:
        CueNavigation::goToNextCue(engine);
        break;
    case Kind::previousCue:
        CueNavigation::goToPreviousCue(engine);
        break;
    case Kind::goToCue: {
        // Checked before narrowing, so a huge index cannot wrap onto a real cue.
        const std::int64_t cue = command.as<RemoteCommand::GoToCue>()->cue;
        if (cue >= 0 && cue < engine.cueStarts().size()) engine.goToCue(int(cue));
        break;
    }
    case Kind::scroll: {
        const double lines = command.as<RemoteCommand::Scroll>()->lines;
        if (!std::isnan(lines)) engine.nudge(lines);
        break;
    }
    case Kind::holdSlow:
        holdSlow(command.as<RemoteCommand::HoldSlow>()->on);
        break;
    case Kind::showPrompter:
        // A visible prompter is left alone, since showing it again would repeat the opening steps,
        // such as remembering the script and starting slide following.
        if (!prompter.isVisible()) m_app.showPrompter();
        break;
    case Kind::hidePrompter:
        prompter.hide();
        break;
    case Kind::setFollowsVoice:
        prompter.setFollowsVoice(command.as<RemoteCommand::SetFollowsVoice>()->on);
        break;
    case Kind::nextSlide:
        m_app.deck().step(true);
        break;
    case Kind::previousSlide:
        m_app.deck().step(false);
        break;
    case Kind::studioRecord:
        if (m_studio) m_studio->record();
        break;
    case Kind::studioStop:
        if (m_studio) m_studio->stop();
        break;
    case Kind::studioSelectStep:
        selectStudioStep(command.as<RemoteCommand::StudioSelectStep>()->step);
        break;
    case Kind::requestScript:
        // The remote server answers it with scriptPayload().
        break;
    case Kind::editScript: {
        const auto* edit = command.as<RemoteCommand::EditScript>();
        editScript(edit->title, edit->body);
        break;
    }
    }
    // A hidden prompter's voice preference changes without any signal.
    reportState();
}

void CommandRouter::togglePlay() {
    PrompterController& prompter = m_app.prompter();
    PrompterEngine& engine = prompter.engine();
    if (prompter.isVisible()) {
        if (engine.isRunning() || engine.countdown()) engine.pause();
        else engine.play();
        return;
    }
    m_app.showPrompter();
    // Showing may leave the prompter hidden or the engine already running; a second start is
    // wanted in neither case. Otherwise a voice-following engine starts with no countdown, and any
    // other uses the saved one.
    if (!prompter.isVisible() || engine.isRunning()) return;
    // Showing already starts an engine that follows the voice; this catches one that did not.
    engine.start(engine.followsVoice() ? 0 : prompterSettings().countdown);
    prompter.startSilenceWatch();
}

void CommandRouter::setSpeed(double relativeSpeed) {
    PrompterEngine& engine = m_app.prompter().engine();
    const int best = speedStepFor(relativeSpeed);
    // One step at a time: every step on the way is its own change.
    while (engine.speedIndex() < best) engine.setSpeedIndex(engine.speedIndex() + 1);
    while (engine.speedIndex() > best) engine.setSpeedIndex(engine.speedIndex() - 1);
}

// Pressing counts the steps really taken and releasing gives back that many: from step 5 it drops
// to 2 and returns to 5, from step 2 it drops to 0 and returns to 2.
void CommandRouter::holdSlow(bool on) {
    PrompterEngine& engine = m_app.prompter().engine();
    if (on) {
        // A repeated press is ignored, as it would lower the speed again and overwrite the count
        // the release needs.
        if (m_slowHeld != 0) return;
        int taken = 0;
        for (int pass = 0; pass < kSlowHoldSteps; ++pass) {
            if (engine.speedIndex() < kSlowestStep + 1) continue;
            engine.setSpeedIndex(engine.speedIndex() - 1);
            ++taken;
        }
        // At the slowest step nothing is taken, and -1 still marks the hold as active. The release
        // loop then runs zero times and only the mark is cleared.
        m_slowHeld = taken > 0 ? taken : -1;
        return;
    }
    if (m_slowHeld == 0) return;
    // A speed change made during the hold is not undone: the release raises from where it is.
    for (int i = 0; i < m_slowHeld; ++i) engine.setSpeedIndex(std::min(engine.speedIndex() + 1, kFastestStep));
    // Raising stops at the fastest step: a hold from 8 to 5, changed to 7 meanwhile, ends at 8 and
    // not 10.
    m_slowHeld = 0;
}

void CommandRouter::editScript(const QString& title, const QString& body) {
    LibraryModel& library = m_app.library();
    const std::optional<Script> selected = library.selectedScript();
    // Only the script the phone was given may change: after the selection moved on, an edit
    // made on the old text would overwrite another script.
    if (!selected || selected->id != m_handedOutScript) return;
    // The library is updated whether or not the prompter is visible; what follows only refreshes a
    // prompter that shows this very script.
    library.update(selected->id, title, body);

    PrompterController& prompter = m_app.prompter();
    if (!prompter.isVisible() || prompter.shownScriptID() != selected->id) return;
    PrompterEngine& engine = prompter.engine();
    const long line = std::lround(engine.offset());
    m_app.showPrompter();
    const qsizetype lastTextLine = std::max<qsizetype>(engine.lines().size() - 2, 0);
    engine.moveTo(int(std::min<qsizetype>(line, lastTextLine)));
}
