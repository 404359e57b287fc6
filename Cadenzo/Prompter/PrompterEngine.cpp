/*
 * Moves the prompter text by keeping two line positions, a target and an offset that follows it.
 * Commands mostly set the target, while tick, called per frame, eases the offset towards it, after
 * either the word predictor or a scroll speed has pushed the target on. Recognised words come in
 * through wordHeard and voice frames through updateVoiceActivity; both leave state that the next
 * tick reads. Times are measured on the engine's own clock, which only tick advances. Property
 * setters signal on change, and callbacks report activity, manual moves, shown words and cue
 * changes.
 */
#include "PrompterEngine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kAtRest = 0.0005;            // offset this close to target snaps to it
// The end counts as reached this close to the last line.
constexpr double kEndTolerance = 0.001;
constexpr double kTrackingEase = 0.14;        // seconds, time constant while tracking words
constexpr double kScrollEaseRate = 12;        // per second, otherwise
constexpr double kRecentWords = 0.8;          // seconds: recognised words count as recent
constexpr double kLostVoiceWindow = 1.5;      // seconds: speech moves lost text only after words
constexpr double kSpeedUp = 0.25;             // seconds, voice speed rising
constexpr double kSlowDown = 0.4;             // seconds, voice speed falling
constexpr double kStopSpeed = 0.01;           // lines per second
constexpr double kRateMeanSeconds = 30;
constexpr double kPaceRate = 0.5;             // per second
constexpr double kMinPace = 0.65;
constexpr double kMaxPace = 1.5;

// Nearest whole line, halves away from zero.
int wholeLine(double line) { return int(std::round(line)); }

// The field is stored before the signal goes out, so a handler reading the property sees the new
// value. An equal value returns early, which also stops a handler that sets the same value again
// from looping.
template <typename T, typename Emit>
void assign(T& field, const T& value, Emit emitChange) {
    if (field == value) return;
    field = value;
    emitChange();
}

}  // namespace

PrompterEngine::PrompterEngine(QObject* parent) : QObject(parent) {}

// --- setters that signal only on change ---

void PrompterEngine::setLines(const QList<FormattedLine>& lines) { assign(m_lines, lines, [this] { emit linesChanged(); }); }
void PrompterEngine::setOffset(double offset) { assign(m_offset, offset, [this] { emit offsetChanged(m_offset); }); }
void PrompterEngine::setRunning(bool running) { assign(m_isRunning, running, [this] { emit isRunningChanged(m_isRunning); }); }
void PrompterEngine::setSpeedIndex(int index) {
    assign(m_speedIndex, std::clamp(index, 0, int(speedSteps.size()) - 1), [this] { emit speedIndexChanged(m_speedIndex); });
}
void PrompterEngine::setCueStarts(const QList<int>& starts) { assign(m_cueStarts, starts, [this] { emit cueStartsChanged(); }); }
void PrompterEngine::setReturnOffset(std::optional<double> offset) { assign(m_returnOffset, offset, [this] { emit returnOffsetChanged(); }); }
void PrompterEngine::setCountdown(std::optional<double> seconds) { assign(m_countdown, seconds, [this] { emit countdownChanged(); }); }
void PrompterEngine::setFollowsVoice(bool on) { assign(m_followsVoice, on, [this] { emit followsVoiceChanged(m_followsVoice); }); }
void PrompterEngine::setAdaptiveSpeed(bool on) { assign(m_adaptiveSpeed, on, [this] { emit adaptiveSpeedChanged(m_adaptiveSpeed); }); }
void PrompterEngine::setTracksWords(bool on) { assign(m_tracksWords, on, [this] { emit tracksWordsChanged(m_tracksWords); }); }
void PrompterEngine::setTrackingLost(bool lost) { assign(m_trackingLost, lost, [this] { emit trackingLostChanged(m_trackingLost); }); }
void PrompterEngine::setWordPlaces(const QList<double>& places) { assign(m_wordPlaces, places, [this] { emit wordPlacesChanged(); }); }
void PrompterEngine::setCurrentSpeed(double speed) { assign(m_currentSpeed, speed, [this] { emit currentSpeedChanged(m_currentSpeed); }); }
void PrompterEngine::setHearingSpeech(bool hearing) { assign(m_isHearingSpeech, hearing, [this] { emit isHearingSpeechChanged(m_isHearingSpeech); }); }
void PrompterEngine::setPaceFactor(double factor) { assign(m_paceFactor, factor, [this] { emit paceFactorChanged(m_paceFactor); }); }
void PrompterEngine::setTarget(double target) { assign(m_target, target, [this] { emit targetChanged(m_target); }); }

// --- helpers ---

double PrompterEngine::clampToLines(double line) const {
    const double last = m_lines.isEmpty() ? 0 : double(m_lines.size() - 1);
    return std::clamp(line, 0.0, last);
}

// Closes the fraction k of the gap: with k 0.25, offset 4 and target 6 give 4.5. Such steps never
// quite arrive, so the snap ends the motion and lets needsFrames go quiet.
void PrompterEngine::ease(double k) {
    if (std::abs(m_target - m_offset) <= kAtRest) setOffset(m_target);
    else setOffset(m_offset + k * (m_target - m_offset));
}

void PrompterEngine::activity() const {
    if (onActivity) onActivity();
}

void PrompterEngine::manualMove(int line) const {
    if (onManualMove) onManualMove(line);
}

// --- commands ---

void PrompterEngine::load(const QList<FormattedLine>& lines, const QList<int>& cueStarts) {
    setLines(lines);
    setCueStarts(cueStarts);
    setOffset(0);
    setTarget(0);
    setRunning(false);
    setCountdown(std::nullopt);
    setReturnOffset(std::nullopt);
    // The confirmed and shown words index the previous text, so both are forgotten; -1 lets word 0
    // be reported as new.
    predictor.reset();
    shownWord = -1;
}

// Swaps in new lines without touching the running state, countdown or predictor, so reading goes
// on. The return position is dropped because it counts lines of the former layout.
void PrompterEngine::reload(const QList<FormattedLine>& lines, const QList<int>& cueStarts, int line) {
    setLines(lines);
    setCueStarts(cueStarts);
    setOffset(clampToLines(std::max(line, 0)));
    setTarget(m_offset);
    setReturnOffset(std::nullopt);
}

// Playing from the end starts over at the top. With no lines loaded the engine stays stopped.
void PrompterEngine::play() {
    if (isAtEnd()) {
        setOffset(0);
        setTarget(0);
    }
    setCountdown(std::nullopt);
    setRunning(!m_lines.isEmpty());
    activity();
}

void PrompterEngine::pause() {
    setRunning(false);
    setCountdown(std::nullopt);
    setCurrentSpeed(0);
}

void PrompterEngine::start(int seconds) {
    if (m_lines.isEmpty()) return;
    if (isAtEnd()) {
        setOffset(0);
        setTarget(0);
    }
    // Without a whole second to wait, play starts at once; otherwise tick runs the countdown down
    // and calls play itself.
    if (seconds < 1) {
        play();
        return;
    }
    setRunning(false);
    setCountdown(double(seconds));
    activity();
}

void PrompterEngine::faster() { setSpeedIndex(std::min(m_speedIndex + 1, int(speedSteps.size()) - 1)); }
void PrompterEngine::slower() { setSpeedIndex(std::max(m_speedIndex - 1, 0)); }

void PrompterEngine::step(int lines) {
    // Counts from the target, not the moving offset, so quick repeated steps add up: target 3.6
    // and one step give 4 + 1 = 5.
    setTarget(clampToLines(wholeLine(m_target) + lines));
    // While scrolling at a speed the text jumps at once; when paused or set to track words, tick
    // eases it there.
    if (m_isRunning && !m_tracksWords) setOffset(m_target);
    activity();
    manualMove(int(m_target));
}

void PrompterEngine::jump(int line) {
    // Only the first of several jumps records the position, so returning leads back to where the
    // reading was left.
    if (!m_returnOffset) setReturnOffset(m_offset);
    setTarget(clampToLines(std::max(line, 0)));
    if (m_isRunning && !m_tracksWords) setOffset(m_target);
    activity();
    manualMove(line);
}

void PrompterEngine::goToCue(int index) {
    if (index < 0 || index >= m_cueStarts.size()) return;
    jump(m_cueStarts[index]);
}

void PrompterEngine::moveTo(int line) {
    setTarget(clampToLines(std::max(line, 0)));
    setOffset(m_target);
    activity();
    manualMove(line);
}

void PrompterEngine::returnFromJump() {
    if (!m_returnOffset) return;
    setTarget(clampToLines(*m_returnOffset));
    setReturnOffset(std::nullopt);
    if (m_isRunning && !m_tracksWords) setOffset(m_target);
    activity();
    manualMove(wholeLine(m_target));
}

// Plain scrolling moves offset and target together, so the text follows the hand directly. Paused
// or tracking, only the target moves and tick eases after it.
void PrompterEngine::nudge(double lines) {
    if (m_isRunning && !wordTrackingActive()) {
        scroll(lines);
        return;
    }
    setTarget(clampToLines(m_target + lines));
    manualMove(wholeLine(m_target));
}

void PrompterEngine::scroll(double lines) {
    setOffset(clampToLines(m_offset + lines));
    setTarget(m_offset);
    manualMove(wholeLine(m_offset));
}

void PrompterEngine::wordHeard(int index) {
    if (index < 0 || index >= m_wordPlaces.size()) return;
    predictor.confirm(index, clock);
    const double place = m_wordPlaces[index];
    // A heard word pulls the target only backwards, and only when over half a line behind; moving
    // forwards is left to the prediction in tick.
    if (place < m_target - 0.5) setTarget(clampToLines(place));
    // The shown word may run ahead of the heard one by up to the predictor's lead without being
    // pulled back. With a lead of 2 and word 10 shown, hearing 9 changes nothing, hearing 7 goes
    // back.
    if (shownWord < index || index < shownWord - predictor.lead) setShownWord(index, false);
    wordsHeardAt = clock;
    setTrackingLost(false);
    activity();
}

// Makes the given word the sole confirmation, dated now, so earlier history no longer influences
// the predicted pace. The shown word is set directly, without calling onShownWord.
void PrompterEngine::reanchor(int word) {
    predictor.confirmedWord = word;
    predictor.confirmedAt = clock;
    predictor.spokenSinceConfirm = 0;
    predictor.history.assign(1, ReadingPredictor::Confirmation{clock, double(word)});
    shownWord = word;
}

void PrompterEngine::snapToConfirmedWord() {
    if (!m_tracksWords || predictor.confirmedWord < 0 || m_wordPlaces.isEmpty()) return;
    setOffset(clampToLines(linePosition(predictor.confirmedWord)));
    setTarget(m_offset);
}

// Reports only when the whole word changes, unless forced: going from 4.2 to 4.8 is silent,
// reaching 5.0 reports 5. With no word places the cap is -1 and nothing is reported.
void PrompterEngine::setShownWord(double word, bool force) {
    const double previous = std::floor(shownWord);
    shownWord = std::min(word, double(m_wordPlaces.size() - 1));
    const double n = std::floor(shownWord);
    if (n >= 0 && (n != previous || force) && onShownWord) onShownWord(int(n));
}

// --- per frame ---

void PrompterEngine::updateVoiceActivity(const VoiceFrame& frame, double dt) {
    const bool speaking = frame.isSpeaking;
    // Must run before the flag is updated, since the old value is what reveals the start of
    // speech.
    if (speaking && !m_isHearingSpeech) activity();  // speech has started
    setHearingSpeech(speaking);
    const double rate = frame.syllableRate;
    if (!speaking || !m_adaptiveSpeed || !(rate > 0)) return;
    // The first rate seeds the slow mean, with 0 meaning none yet. A rate of 8 against a usual 4
    // gives a ratio near 2, capped at 1.5; with dt 0.1 the factor then moves from 1.0 to about
    // 1.024.
    usualRate = usualRate == 0 ? rate : usualRate + (dt / kRateMeanSeconds) * (rate - usualRate);
    const double ratio = std::clamp(rate / usualRate, kMinPace, kMaxPace);
    setPaceFactor(m_paceFactor + (1 - std::exp(-kPaceRate * dt)) * (ratio - m_paceFactor));
}

void PrompterEngine::tick(double frameInterval) {
    // After a long stall the text advances by one capped frame instead of leaping.
    const double dt = std::min(frameInterval, kMaxFrameInterval);

    if (m_countdown) {
        const double left = *m_countdown - dt;
        setCountdown(left);
        // play clears the countdown, so the next tick takes the normal path. The clock stands
        // still until then.
        if (left <= 0) play();
        updateCue();
        return;
    }

    clock += dt;

    if (m_isRunning && wordTrackingActive()) {
        setCurrentSpeed(0);
        const bool recent = clock - wordsHeardAt < kRecentWords;
        const bool speaking = m_isHearingSpeech || recent;
        if (speaking && dt > 0) predictor.spokenSinceConfirm += dt;
        if (!m_wordPlaces.isEmpty() && predictor.confirmedWord >= 0) {
            const double predicted = predictor.predictedWord(clock, speaking, recent);
            const int underlined = predictor.underlinedWord(clock, speaking);
            if (shownWord < underlined) setShownWord(underlined, false);
            const double line = clampToLines(linePosition(predicted));
            // The prediction only pushes the target forwards, so a lower estimate never makes the
            // text jump back.
            if (m_target < line) setTarget(line);
        }
        ease(1 - std::exp(-dt / kTrackingEase));
        if (isAtEnd()) setRunning(false);
    } else if (m_isRunning) {
        // Reached with word tracking set but not active: the speed is halved, and speech moves the
        // text only within 1.5 seconds of the last heard word.
        const double lostFactor = m_tracksWords ? 0.5 : 1.0;
        const bool voiceActive = m_isHearingSpeech && (!m_tracksWords || clock - wordsHeardAt < kLostVoiceWindow);
        double goal = 0;
        if (m_followsVoice) {
            goal = voiceActive ? lostFactor * speedSteps[size_t(m_speedIndex)] * (m_adaptiveSpeed ? m_paceFactor : 1.0) : 0;
            // The speed glides exponentially, covering about 63% of the gap in one time constant:
            // 0.25 seconds rising, 0.4 falling.
            const double tau = m_currentSpeed < goal ? kSpeedUp : kSlowDown;
            setCurrentSpeed(m_currentSpeed + (1 - std::exp(-dt / tau)) * (goal - m_currentSpeed));
        } else {
            goal = speedSteps[size_t(m_speedIndex)];
            setCurrentSpeed(goal);
        }
        // An exponential fall never reaches zero by itself, so a crawl is cut off here.
        if (goal == 0 && m_currentSpeed < kStopSpeed) setCurrentSpeed(0);
        const double d = dt * m_currentSpeed;
        // Both positions advance equally, keeping any distance still to be eased: offset 4 and
        // target 6 with d 0.02 become 4.02 and 6.02 before the ease.
        setOffset(clampToLines(m_offset + d));
        setTarget(clampToLines(m_target + d));
        ease(1 - std::exp(-kScrollEaseRate * dt));
        if (isAtEnd()) {
            setRunning(false);
            setCurrentSpeed(0);
        }
    } else {
        ease(1 - std::exp(-kScrollEaseRate * dt));
    }

    updateCue();
}

void PrompterEngine::updateCue() {
    // Searching from the back finds the last cue begun, which relies on ascending starts. The half
    // line switches early: with starts 0, 5 and 12, offset 4.5 already selects cue 1.
    for (qsizetype k = m_cueStarts.size() - 1; k >= 0; --k) {
        if (m_cueStarts[k] <= m_offset + 0.5) {
            if (lastCue != int(k)) {
                lastCue = int(k);
                if (onCueChange) onCueChange(lastCue);
            }
            return;
        }
    }
    // No cue has begun, or there are none; this is reported once, when a cue was current before.
    if (lastCue) {
        lastCue.reset();
        if (onCueChange) onCueChange(std::nullopt);
    }
}

// --- queries ---

bool PrompterEngine::isAtEnd() const {
    return !m_lines.isEmpty() && m_offset >= double(m_lines.size() - 1) - kEndTolerance;
}

// Says whether another tick could still change something. Voice-led scrolling keeps asking for
// frames after speech ends until the speed has run out.
bool PrompterEngine::needsFrames() const {
    if (std::abs(m_target - m_offset) > kAtRest || m_countdown) return true;
    if (!m_isRunning) return false;
    if (wordTrackingActive()) return clock - wordsHeardAt < kRecentWords;
    if (!m_followsVoice) return true;
    return m_isHearingSpeech || m_currentSpeed > 0.001;
}

double PrompterEngine::linePosition(double word) const {
    if (m_wordPlaces.isEmpty()) return 0;
    const qsizetype n = m_wordPlaces.size();
    const double w = std::clamp(word, 0.0, double(n - 1));
    const qsizetype i = qsizetype(std::floor(w));
    const qsizetype j = std::min(i + 1, n - 1);
    const double here = m_wordPlaces[i];
    // When the next word sits on another line, interpolation aims at the end of this one, so blank
    // lines are not crept through: from 2.75 with the next word at 5.0, half a word gives 2.875.
    const double next = std::trunc(m_wordPlaces[j]) == std::trunc(here) ? m_wordPlaces[j] : std::trunc(here) + 1;
    return here + (w - double(i)) * (next - here);
}
