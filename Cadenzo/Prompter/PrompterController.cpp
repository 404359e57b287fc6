/*
 * Runs a prompter session: it turns a script or slide notes into wrapped lines and cue starts,
 * loads them into the engine, opens the stage and then starts the microphone and word tracker.
 * Stage, tracker, engine and voice input report back through callbacks set in the constructor, and
 * the handlers pass positions between them. Line breaks are first estimated and then corrected
 * once the real text width is known, so rewrap must move the reading position, cue starts, word
 * places and tracker together. Work that runs later checks m_alive, and often m_isVisible, before
 * it touches the session.
 */
#include "PrompterController.h"

#include "LineLayout.h"

#include "Audio/VoiceSettings.h"
#include "Platform/Localization.h"
#include "Scripts/ScriptMarkup.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// The name under which this controller holds the microphone. Starting, releasing and the ownership
// test in microphoneStatusChanged must use the same one.
const QString kOwner = QStringLiteral("prompter");
const QString kModeKey = QStringLiteral("prompter.mode");

// A number as the rectangle text of the log shows it: "12.0", "12.5".
QString logNumber(double value) {
    // Whole numbers below 1e15 keep one decimal, so 12 becomes "12.0". Others use Qt's default of
    // six significant digits: 1234.567 becomes "1234.57".
    if (value == std::floor(value) && std::abs(value) < 1e15) return QString::number(value, 'f', 1);
    return QString::number(value);
}

QString rectText(const QRectF& rect) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(logNumber(rect.x()), logNumber(rect.y()), logNumber(rect.width()), logNumber(rect.height()));
}

// The start countdown setting in whole seconds: 3 when absent, 0…10.
int countdownSeconds() {
    const QVariant value = QSettings().value(QStringLiteral("prompter.countdown"));
    // Fractions are cut off, so 4.9 gives 4. The clamp then turns 25 into 10 and -2 into 0.
    const int seconds = value.isValid() ? int(value.toDouble()) : 3;
    return std::clamp(seconds, 0, 10);
}

// Runs of white space count as one break, and a blank text gives an empty list.
QStringList words(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

}  // namespace

// An absent or unknown value means notch mode.
PrompterController::Mode PrompterController::storedMode() {
    return QSettings().value(kModeKey).toString() == QLatin1String("floating") ? Mode::floating : Mode::notch;
}

// Stage, tracker and engine are members, so their callbacks may hold a plain `this`. The voice
// input is only referenced, so its callback goes through a QPointer and the destructor clears it.
PrompterController::PrompterController(VoiceInput& voice, std::unique_ptr<PrompterStage> stage,
                                       std::unique_ptr<PrompterTracker> tracker, std::shared_ptr<Clock> clock,
                                       QObject* parent)
    : QObject(parent), m_voice(voice), m_stage(std::move(stage)), m_tracker(std::move(tracker)),
      m_clock(std::move(clock)), m_mode(storedMode()) {
    m_stage->attach(m_engine);
    QPointer<PrompterController> self(this);
    m_voice.setOnDeviceFallback([self](const QString& previous, const QString& next) {
        if (self) self->showToast(Localization::format(QStringLiteral("voice.toast.deviceGone %@ %@"), previous, next));
    });
    connect(&m_voice, &VoiceInput::statusChanged, this, &PrompterController::microphoneStatusChanged);
    m_stage->onStop = [this] { hide(); };
    m_stage->onHoverBegan = [this] { hoverBegan(); };
    m_stage->onClosed = [this] {
        // The stage may report the end of closing after the prompter was shown again; the panels
        // must then stay.
        if (!m_isVisible) m_stage->orderOutPanels();
    };
    m_engine.onShownWord = [this](int word) { shownWord(word); };
    m_tracker->onWord = [this](int word) { handleTrackedWord(word); };
    m_tracker->onWordsHeard = [this] { m_engine.wordsHeardAt = m_engine.clock; };
    m_tracker->onLostChanged = [this](bool lost) { m_engine.setTrackingLost(lost); };
    m_engine.onCueChange = [this](std::optional<int> cue) { cueChanged(cue); };
    m_tracker->onStatusChanged = [this](PrompterTracker::Status status) { trackerStatusChanged(status); };
    m_engine.onManualMove = [this](int line) { manualMove(line); };
    m_stage->onTextWidthChange = [this](double) { scheduleRewrap(); };
}

PrompterController::~PrompterController() {
    // First of all: a listen start resumed while the members go must find the controller gone.
    m_alive.reset();
    m_voice.setOnDeviceFallback({});
    cancelSilenceWatch();
}

// --- observable setters ---

void PrompterController::setVisible(bool visible) {
    // This setter and those below store the value before they signal, so a listener reads the new
    // state, and an equal value gives no signal.
    if (m_isVisible == visible) return;
    m_isVisible = visible;
    emit isVisibleChanged(visible);
}

void PrompterController::setMode(Mode mode) {
    if (m_mode == mode) return;
    m_mode = mode;
    emit modeChanged();
}

void PrompterController::setCues(const QList<Cue>& cues) {
    if (m_cues == cues) return;
    m_cues = cues;
    emit cuesChanged();
}

void PrompterController::setMaxChars(int maxChars) {
    if (m_maxChars == maxChars) return;
    m_maxChars = maxChars;
    emit maxCharsChanged(maxChars);
}

void PrompterController::setShowsDeckNotes(bool shows) {
    if (m_showsDeckNotes == shows) return;
    m_showsDeckNotes = shows;
    emit showsDeckNotesChanged(shows);
}

void PrompterController::setShownScriptID(const std::optional<QUuid>& id) {
    if (m_shownScriptID == id) return;
    m_shownScriptID = id;
    emit shownScriptIDChanged();
}

// --- showing ---

void PrompterController::show(const Script& script) {
    // Cleared before the text loads, so that cue changes raised during loading are not passed on
    // as slide changes.
    setShowsDeckNotes(false);
    setShownScriptID(script.id);
    const auto parsed = ScriptMarkup::parse(script.body);
    // Set before the text is shown, because showing schedules listen, which hands m_aliases to the
    // tracker.
    m_aliases = script.allAliases();
    show(parsed.paragraphs, parsed.cues, script.direction);
    updateDeckBadge();
}

// Makes one cue per slide and one paragraph per non-blank line. Notes "A\nB", "" and "C" give
// paragraphs A, B, C and cues starting at paragraphs 0, 2 and 2: a slide without notes shares its
// start with the next one. Ids count from 0, slide numbers from 1.
void PrompterController::showDeckNotes(const QString& /*deck*/, const QStringList& notes) {
    // Notes come from other programs and are shown as they were written: a line that looks like
    // a cue heading, a slide marker or an alias stays text.
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    QStringList paragraphs;
    QList<Cue> cues;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        Cue cue;
        cue.id = i;
        cue.name = Cue::slideName(i + 1);
        cue.slide = i + 1;
        cue.firstParagraph = paragraphs.size();
        cues.append(cue);
        for (const QString& line : notes[i].split(lineBreaks)) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty()) paragraphs.append(trimmed);
        }
    }
    const TextDirection direction = TextDirection::detectDirection(notes.join(QLatin1Char(' ')), TextDirection::rtl);
    // Aliases of a script shown earlier must not reach the tracker along with these notes.
    m_aliases.clear();
    show(paragraphs, cues, direction);
    setShowsDeckNotes(true);
    setShownScriptID(std::nullopt);
    // Comes last because the badge needs the deck flag as well as the loaded cue starts.
    updateDeckBadge();
}

// Order matters here: the style is applied before the line length is estimated, the text is loaded
// before the stage opens, and the voice settings come last because they decide whether the text
// starts by itself.
void PrompterController::show(const QStringList& paragraphs, const QList<Cue>& cues, TextDirection direction) {
    m_stage->applyStyleSettings();
    m_paragraphs = paragraphs;

    QList<Cue> shown = cues;
    // A text without cues gets one per paragraph, named after its first five words. Six or more
    // words add an ellipsis; exactly five do not. A single paragraph gets none.
    if (cues.isEmpty() && paragraphs.size() >= 2) {
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            const QStringList all = words(paragraphs[i]);
            Cue cue;
            cue.id = i;
            cue.name = all.mid(0, 5).join(QLatin1Char(' '));
            if (all.size() >= 6) cue.name += QStringLiteral("…");
            cue.firstParagraph = i;
            shown.append(cue);
        }
    }
    setCues(shown);
    m_cueParagraphs.clear();
    for (const Cue& cue : m_cues) m_cueParagraphs.append(int(cue.firstParagraph));
    m_trackedCueParagraphs.clear();
    // Taken from the `cues` argument, not from `shown`: cues made up above serve navigation, and
    // the tracker is not told of them.
    for (const Cue& cue : cues) m_trackedCueParagraphs.append(int(cue.firstParagraph));
    m_direction = direction;

    // An estimate must do until the stage is presented; rewrapIfNeeded then replaces it with the
    // measured count.
    setMaxChars(m_stage->estimatedCharactersPerLine(m_mode));
    const auto [lines, cueStarts] = buildLines();
    m_engine.load(lines, cueStarts);
    m_engine.setWordPlaces(wordPlaces(lines));
    m_stage->setUnderlineVisible(false);
    m_stage->reloadLines();
    present();
    rewrapIfNeeded();
    applyVoiceSettings();
    // In voice mode the engine starts at once and waits for speech. At a fixed speed it stays
    // still until a play command.
    if (m_engine.followsVoice() && !m_engine.isRunning()) {
        m_engine.play();
        startSilenceWatch();
    }
}

std::pair<QList<FormattedLine>, QList<int>> PrompterController::buildLines() {
    QList<FormattedLine> lines = layoutLines(m_paragraphs, m_maxChars, m_direction);
    const auto startsOf = [&lines](const QList<int>& paragraphs) {
        QList<int> starts;
        for (int paragraph : paragraphs) {
            const auto found = std::find_if(lines.begin(), lines.end(),
                                            [paragraph](const FormattedLine& line) { return line.paragraph >= paragraph; });
            if (found != lines.end()) starts.append(int(found - lines.begin()));
        }
        return starts;
    };
    // Computed before the end line is added. That line's paragraph number is one past the last, so
    // a cue behind the final paragraph, such as a last slide without notes, would otherwise start
    // on it. Such a cue gets no start, and the list can be shorter than m_cues.
    const QList<int> cueStarts = startsOf(m_cueParagraphs);
    m_trackedCueStarts = startsOf(m_trackedCueParagraphs);
    if (!lines.isEmpty()) {
        FormattedLine end;
        end.id = int(lines.size());
        end.paragraph = int(m_paragraphs.size());
        end.direction = m_direction;
        end.units = {TextUnit(QString(), Localization::text(QStringLiteral("prompter.end")), QString(), false)};
        end.firstUnit = 0;
        end.kind = FormattedLine::Kind::end;
        lines.append(end);
    }
    return {lines, cueStarts};
}

QList<double> PrompterController::wordPlaces(const QList<FormattedLine>& lines) {
    QList<double> places;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (lines[index].kind != FormattedLine::Kind::text) continue;
        const QStringList pieces = lines[index].plainText().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto n = pieces.size();
        for (qsizetype k = 0; k < n; ++k) places.append(double(index) + double(k) / double(n));
    }
    return places;
}

// Also serves to move an open prompter into another mode; setVisible then finds no change and
// sends no signal.
void PrompterController::present() {
    const PrompterStage::Placement placement = m_stage->present(m_mode);
    setVisible(true);
    TrackingLog::write(QStringLiteral("prompter: open %1 on %2 at %3, on screen %4")
                           .arg(m_mode == Mode::floating ? QStringLiteral("floating") : QStringLiteral("notch"),
                                placement.screenName.isEmpty() ? QStringLiteral("no screen") : placement.screenName,
                                rectText(placement.frame),
                                placement.onScreen ? QStringLiteral("true") : QStringLiteral("false")));
    m_stage->setOpen(true);
}

void PrompterController::hide() {
    m_engine.pause();
    // Asks for the old visibility, so it must come before setVisible(false). An open stage closes
    // first and its panels leave through onClosed; a closed one drops them at once.
    if (m_isVisible) m_stage->setOpen(false);
    else m_stage->orderOutPanels();
    m_stage->hideToast();
    cancelSilenceWatch();
    // Comes before the microphone is released, so that microphoneStatusChanged ignores status
    // changes the release brings about.
    setVisible(false);
    m_tracker->stop();
    releaseMicrophone();
    m_stage->setLevelSource(nullptr);
    m_stage->wakeDisplayLink();
    m_stage->setUnderlineVisible(false);
}

void PrompterController::releaseMicrophone() {
    // The three flags describe one use of the microphone and must not carry over into the next.
    // The capture engine is stopped only if removeOwner returns true.
    m_microphoneHeard = m_microphoneLost = m_microphoneRefused = false;
    if (m_voice.removeOwner(kOwner)) m_voice.stopEngine();
}

void PrompterController::toggleMode() {
    setMode(m_mode == Mode::notch ? Mode::floating : Mode::notch);
    // This is where the mode is saved. enterStudioMode changes it without saving, so that
    // restoreSavedMode can go back to the user's choice.
    QSettings().setValue(kModeKey, m_mode == Mode::floating ? QStringLiteral("floating") : QStringLiteral("notch"));
    if (m_isVisible) present();
}

void PrompterController::enterStudioMode() {
    // A prompter that is already floating keeps its place; the move to the top applies just when
    // leaving the notch.
    if (m_mode != Mode::notch) return;
    setMode(Mode::floating);
    if (m_isVisible) present();
    m_stage->placeFloatingAtTop();
}

void PrompterController::restoreSavedMode() {
    const Mode saved = storedMode();
    if (saved == m_mode) return;
    setMode(saved);
    if (m_isVisible) present();
}

void PrompterController::applyStyle() {
    // Nothing to do while hidden, since the next show applies the style settings itself.
    if (!m_isVisible) return;
    m_stage->applyStyleSettings();
    setMaxChars(m_stage->estimatedCharactersPerLine(m_mode));
    // Wraps again even if the estimated count is the same as before; rewrapIfNeeded then corrects
    // the count against the width measured after presenting.
    rewrap();
    present();
    rewrapIfNeeded();
}

void PrompterController::showToast(const QString& message) {
    if (m_isVisible) m_stage->showToast(message, m_mode, kToastSeconds);
}

void PrompterController::hoverBegan() {
    // Leaves before the stored flag is touched, so hovering in floating mode does not use up the
    // tip, which is shown once and remembered across launches.
    if (m_mode != Mode::notch) return;
    QSettings settings;
    if (settings.value(QStringLiteral("tip.resize.shown"), false).toBool()) return;
    settings.setValue(QStringLiteral("tip.resize.shown"), true);
    showToast(Localization::text(QStringLiteral("tip.resize")));
}

// --- wrapping ---

void PrompterController::rewrapIfNeeded() {
    const double width = m_stage->textWidth();
    // A width of 0 or less means there is no text area to measure yet, so the estimated breaks
    // stay.
    if (width <= 0 || m_paragraphs.isEmpty()) return;
    const int chars = m_stage->charactersPerLine(width);
    if (chars == m_maxChars) return;
    TrackingLog::write(QStringLiteral("wrap: estimated %1 chars, the text area takes %2").arg(m_maxChars).arg(chars));
    // buildLines reads m_maxChars, so the new count must be in place before rewrap.
    setMaxChars(chars);
    rewrap();
}

// Waits until the width settles: a further change replaces the waiting timer and starts the delay
// again, so the text is not wrapped at every step of a resize.
void PrompterController::scheduleRewrap() {
    m_pendingRewrap.reset();
    if (m_paragraphs.isEmpty()) return;
    const std::weak_ptr<bool> alive = m_alive;
    m_pendingRewrap = m_clock->schedule(kRewrapDelay, [this, alive] {
        if (alive.expired()) return;
        // The spent handle is dropped later: destroying a timer inside its own action is not safe.
        m_rewrapDone = true;
        rewrapIfNeeded();
    });
    m_rewrapDone = false;
}

void PrompterController::rewrap() {
    int keep = 0;
    QList<FormattedLine> lines;
    QList<int> cueStarts;
    if (m_engine.lines().isEmpty()) {
        std::tie(lines, cueStarts) = buildLines();
    } else {
        const int last = int(m_engine.lines().size()) - 1;
        const int at = std::clamp(int(m_engine.offset()), 0, last);
        const FormattedLine old = m_engine.lines()[at];
        std::tie(lines, cueStarts) = buildLines();
        keep = old.kind == FormattedLine::Kind::end ? int(lines.size()) - 1
                                                     : lineIndex(lines, old.paragraph, old.firstUnit);
    }
    m_engine.reload(lines, cueStarts, keep);
    m_engine.setWordPlaces(wordPlaces(lines));
    m_engine.snapToConfirmedWord();
    m_stage->reloadLines();
    // The tracker needs the new lines before the shown word is set again below, because shownWord
    // asks it for the underline's position.
    m_tracker->updateScript(lines, m_trackedCueStarts);
    if (m_engine.shownWord >= 0) m_engine.setShownWord(m_engine.shownWord, true);
}

// --- cues and slides ---

void PrompterController::updateDeckBadge() {
    if (!m_showsDeckNotes) {
        m_stage->setDeckBadge(std::nullopt);
        return;
    }
    const QList<int>& starts = m_engine.cueStarts();
    qint64 slide = 1;
    // Searches backwards for the last cue at or above the reading position, with half a line of
    // tolerance. With starts 0, 4 and 9, an offset of 3.6 reaches 4.1 and counts as the second
    // cue; 3.4 still counts as the first. Where cues share a start, the later one wins.
    for (qsizetype i = starts.size() - 1; i >= 0; --i) {
        if (starts[i] <= m_engine.offset() + 0.5) {
            if (i < m_cues.size() && m_cues[i].slide) slide = *m_cues[i].slide;
            break;
        }
    }
    // The cue count serves as the number of slides because showDeckNotes makes one cue per slide.
    m_stage->setDeckBadge(QStringLiteral("%1/%2").arg(slide).arg(m_cues.size()));
}

void PrompterController::cueChanged(std::optional<int> cue) {
    updateDeckBadge();
    if (!m_showsDeckNotes || !m_isVisible || !cue || *cue < 0 || *cue >= m_cues.size()) return;
    if (std::abs(m_engine.target() - m_engine.offset()) > 0.0005) {
        // Gliding through several cues: only the cue at the destination counts.
        const QList<int>& starts = m_engine.cueStarts();
        std::optional<int> destination;
        for (qsizetype i = starts.size() - 1; i >= 0; --i) {
            if (starts[i] <= m_engine.target() + 0.5) {
                destination = int(i);
                break;
            }
        }
        if (destination != cue) return;
    }
    if (const auto slide = m_cues[*cue].slide; slide && onTextReachedSlide) onTextReachedSlide(*slide);
}

// Returns false when the prompter is hidden, no cue belongs to the slide, or its cue has no start
// line; the text then stays where it is.
bool PrompterController::jumpToSlide(qint64 slide) {
    if (!m_isVisible) return false;
    const auto found = std::find_if(m_cues.begin(), m_cues.end(), [slide](const Cue& cue) { return cue.slide == slide; });
    if (found == m_cues.end()) return false;
    const auto index = found - m_cues.begin();
    if (index >= m_engine.cueStarts().size()) return false;
    m_stage->fadeTextForSlide();
    m_engine.moveTo(m_engine.cueStarts()[index]);
    return true;
}

// --- voice ---

void PrompterController::applyVoiceSettings() {
    const VoiceSettings settings = VoiceSettings::load();
    m_engine.setFollowsVoice(settings.followVoice);
    m_engine.setAdaptiveSpeed(settings.adaptiveSpeed);
    // Word tracking needs both settings. It begins as lost and remains so until the tracker
    // reports otherwise through onLostChanged.
    m_engine.setTracksWords(settings.followVoice && settings.trackWords);
    m_engine.setTrackingLost(m_engine.tracksWords());
    // Runs at a fixed speed too, since the stage takes its level display from the microphone.
    startListening(settings.trackingEngine);
}

void PrompterController::startListening(std::optional<TrackingEngineChoice> preferred) {
    double wait = kListenDelay;
    // Holds the microphone back until the opening animation is over: a reveal of 0.6 s gives 0.65
    // s, or kListenDelay if that is longer.
    if (const auto reveal = m_stage->revealDuration()) wait = std::max(*reveal + 0.05, kListenDelay);
    const std::weak_ptr<bool> alive = m_alive;
    std::unique_ptr<Clock::Timer> next = m_clock->schedule(wait, [this, alive, preferred] {
        if (!alive.expired() && m_isVisible) listen(preferred);
    });
    // This can run inside the old timer's own action, when listen leads to a status change that
    // applies the voice settings again. The old handle is therefore set aside instead of being
    // destroyed there.
    m_spentListenDelay = std::move(m_listenDelay);
    m_listenDelay = std::move(next);
}

// `preferred` is taken by value because the coroutine goes on after its caller has returned. After
// each co_await the controller may be gone, so `alive` is tested before a member is touched.
QCoro::Task<> PrompterController::listen(std::optional<TrackingEngineChoice> preferred) {
    // Not a QPointer: that still holds while the members go, and the tracker ends a pending start
    // when it is destroyed; the destructor drops m_alive first.
    const std::weak_ptr<bool> alive = m_alive;
    co_await m_voice.start(kOwner);
    if (alive.expired()) co_return;
    switch (m_voice.status().kind) {
    case VoiceInput::Status::Kind::listening:
        // The prompter may have been hidden while the microphone was starting; the stage must not
        // get a level source then.
        if (!m_isVisible) co_return;
        // Tells a capture that worked and then broke off, which is reported as lost, from one that
        // did not start.
        m_microphoneHeard = true;
        m_stage->setLevelSource(&m_voice);
        m_stage->wakeDisplayLink();
        if (m_engine.tracksWords()) {
            m_trackingAnnounced = false;
            co_await m_tracker->start(m_engine.lines(), m_aliases, m_trackedCueStarts, preferred);
            if (alive.expired()) co_return;
            // A tracker that did not start costs the word tracking alone; following the voice
            // stays on.
            if (!m_tracker->isRunning()) {
                m_engine.setTracksWords(false);
                showToast(Localization::text(QStringLiteral("tracking.toast.unavailable")));
            }
        }
        break;
    case VoiceInput::Status::Kind::denied:
        microphoneUnavailable(Localization::text(QStringLiteral("voice.toast.denied")));
        break;
    case VoiceInput::Status::Kind::failed:
        // A capture that could not start is no more use than a denied one when the voice
        // steers the text: the presenter is told why instead of facing a prompter that looks
        // as if it listened. At a fixed speed only the glow is missing, and nothing is said.
        if (m_engine.followsVoice() || m_engine.tracksWords()) {
            m_microphoneRefused = true;
            microphoneUnavailable(Localization::format(QStringLiteral("voice.toast.failed %@"), m_voice.status().message));
        }
        break;
    case VoiceInput::Status::Kind::off:
        break;
    }
}

void PrompterController::microphoneUnavailable(const QString& message) {
    // Without the microphone nothing can steer the text: it stops and waits for a play command
    // instead of scrolling on by itself, and every reader of the engine sees the same mode.
    m_engine.setFollowsVoice(false);
    m_engine.setTracksWords(false);
    m_engine.setTrackingLost(false);
    m_engine.pause();
    cancelSilenceWatch();
    showToast(message);
}

void PrompterController::microphoneStatusChanged() {
    // The voice input can have other owners, so status changes count here only while this
    // controller holds it and the prompter is open.
    if (!m_isVisible || !m_voice.owners().contains(kOwner)) return;
    const VoiceInput::Status& status = m_voice.status();
    if (status.kind == VoiceInput::Status::Kind::failed && m_microphoneHeard && !m_microphoneLost &&
        (m_engine.followsVoice() || m_engine.tracksWords())) {
        // The text waits for the voice as it did; the glow has gone quiet with the capture.
        m_microphoneLost = true;
        showToast(Localization::format(QStringLiteral("voice.toast.lost %@"), status.message));
        return;
    }
    // Goes on only when the microphone is back after a loss or a refused start; an ordinary start
    // needs no message.
    if (status.kind != VoiceInput::Status::Kind::listening || !(m_microphoneLost || m_microphoneRefused)) return;
    const auto& device = m_voice.activeDevice();
    showToast(Localization::format(QStringLiteral("voice.toast.back %@"),
                                   device ? device->name : Localization::text(QStringLiteral("voice.device.unknown"))));
    m_microphoneLost = false;
    // After a loss the engine kept its voice mode, so the message is enough. After a refusal
    // microphoneUnavailable had switched that mode off and paused the text, and both must be
    // restored.
    if (!std::exchange(m_microphoneRefused, false)) return;
    // The voice was turned off when the microphone could not start: it steers the text again.
    applyVoiceSettings();
    if (m_engine.followsVoice() && !m_engine.isRunning()) {
        m_engine.play();
        startSilenceWatch();
    }
}

void PrompterController::setFollowsVoice(bool on) {
    // Saved even while hidden, so the next opening uses it, and before applyVoiceSettings below,
    // which loads the settings again.
    QSettings().setValue(QStringLiteral("voice.scrollMode"), on);
    if (!m_isVisible || on == m_engine.followsVoice()) return;
    // Changing mode restarts the voice side from the beginning: text, tracker and microphone stop
    // before the settings are applied. After a change to fixed speed the text stays paused.
    m_engine.pause();
    m_tracker->stop();
    releaseMicrophone();
    applyVoiceSettings();
    if (m_engine.followsVoice() && !m_engine.isRunning()) {
        m_engine.play();
        startSilenceWatch();
    }
}

void PrompterController::handleTrackedWord(int word) {
    m_engine.wordHeard(word);
    if (onTrackedWord) onTrackedWord(word);
}

// Picks the delay the predictor reckons with: 1.0 without an engine or for a name containing
// "whisper" in upper or lower case, or "ivrit" in exactly this spelling, and 0.3 for the rest.
double PrompterController::latencyFor(const std::optional<QString>& engineName) {
    if (!engineName) return 1.0;
    if (engineName->contains(QLatin1String("whisper"), Qt::CaseInsensitive)) return 1.0;
    if (engineName->contains(QLatin1String("ivrit"), Qt::CaseSensitive)) return 1.0;
    return 0.3;
}

void PrompterController::trackerStatusChanged(PrompterTracker::Status status) {
    const std::optional<QString> name = m_tracker->engineName();
    m_engine.predictor.latency = latencyFor(name);
    switch (status) {
    case PrompterTracker::Status::loading:
        showToast(Localization::text(QStringLiteral("tracking.toast.loading")));
        break;
    case PrompterTracker::Status::searching:
        // The tracker can return to searching during a session. listen clears the flag before it
        // starts the tracker, so readiness is announced once per start.
        if (m_trackingAnnounced) break;
        m_trackingAnnounced = true;
        showToast(Localization::format(QStringLiteral("tracking.toast.ready %@"),
                                       name ? m_tracker->engineDisplayName(*name) : QString()));
        break;
    default:
        break;
    }
}

void PrompterController::manualMove(int line) {
    const QList<double>& places = m_engine.wordPlaces();
    int word = 0;
    int seekLine = line;
    const auto found = std::find_if(places.begin(), places.end(), [line](double place) { return int(place) >= line; });
    if (found != places.end()) {
        word = int(found - places.begin());
    } else if (!places.isEmpty()) {
        // Past the last word (the end line): stay on the last word rather than the first.
        word = int(places.size()) - 1;
        seekLine = int(places.last());
    }
    m_tracker->seek(seekLine);
    m_engine.reanchor(word);
    m_stage->setUnderlineVisible(false);
}

void PrompterController::shownWord(int word) {
    // When the tracker has no position for the word, the underline stays where it is.
    if (const auto position = m_tracker->wordPosition(word)) m_stage->moveUnderline(position->first, position->second);
}

// Cancels the timer and marks the watch as well: the poll holds its own reference to the watch,
// and the mark stops it even if it still runs.
void PrompterController::cancelSilenceWatch() {
    if (m_silenceWatch) m_silenceWatch->cancelled = true;
    if (m_silencePoll) m_silencePoll->cancel();
}

// Call it after the engine has been told to play: pollSilence ends the watch at once if the engine
// is not running, and the countdown is looked up here.
void PrompterController::startSilenceWatch() {
    cancelSilenceWatch();
    const int seconds = VoiceSettings::load().silenceHintSeconds;
    // A setting below 1 turns the hint off, and at a fixed speed silence does not matter.
    if (seconds < 1 || !m_engine.followsVoice()) return;
    m_silenceWatch = std::make_shared<Watch>();
    m_silenceWatch->seconds = seconds;
    // Silence during the countdown is expected, so the first poll waits for the countdown's full
    // length.
    if (m_engine.countdown()) scheduleSilencePoll(m_silenceWatch, countdownSeconds());
    else pollSilence(m_silenceWatch);
}

void PrompterController::scheduleSilencePoll(std::shared_ptr<Watch> watch, double seconds) {
    const std::weak_ptr<bool> alive = m_alive;
    std::unique_ptr<Clock::Timer> next = m_clock->schedule(seconds, [this, alive, watch] {
        if (!alive.expired()) pollSilence(watch);
    });
    // pollSilence calls this from within the current timer's action, so the old handle is set
    // aside rather than destroyed while it runs.
    m_spentSilencePoll = std::move(m_silencePoll);
    m_silencePoll = std::move(next);
}

// Adds up silence from poll to poll; speech sets the sum back to 0. If kSilencePoll were 1 and the
// limit 3, silent polls would count 1, 2, 3 and the hint would appear on the third. The first poll
// counts but gives no hint itself. A pause or hiding ends the watch.
void PrompterController::pollSilence(const std::shared_ptr<Watch>& watch) {
    if (watch->cancelled || !m_isVisible || !m_engine.isRunning()) {
        watch->ended = true;
        return;
    }
    const bool speaking = m_voice.currentFrame(0).isSpeaking;
    watch->silent = speaking ? 0 : (watch->first ? kSilencePoll : watch->silent + kSilencePoll);
    if (!watch->first && !speaking && watch->silent >= watch->seconds) {
        const auto& device = m_voice.activeDevice();
        showToast(Localization::format(QStringLiteral("voice.toast.silence %@"),
                                       device ? device->name : Localization::text(QStringLiteral("voice.device.unknown"))));
        // One hint per watch: no further poll is scheduled, and a new watch begins with the next
        // startSilenceWatch.
        watch->ended = true;
        return;
    }
    watch->first = false;
    scheduleSilencePoll(watch, kSilencePoll);
}
