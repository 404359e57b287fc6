/*
 * Drives tracking as coroutines built around a start counter. start() first calls stop(), which
 * raises the counter, then looks for an engine that starts, hangs the microphone sink on it and
 * launches listenTo(), whose loop passes the engine's updates to handle(). That steps the aligner
 * and publishes the lost state, status and position. start() and upgradeEngine() compare the
 * counter after their waits, so a run overtaken by another start, a stop or the tracker's
 * destruction stops the engine it had started and leaves the tracker's state alone.
 */
#include "WordTracker.h"

#include "SpeechEngineError.h"
#include "TrackingLog.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// Defined by exclusion: a choice added later counts as Whisper, and must then be downloaded and
// prepared, unless it is named here.
bool isWhisperChoice(TrackingEngineChoice choice) {
    return choice != TrackingEngineChoice::apple && choice != TrackingEngineChoice::dictation;
}

QString fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return QString::fromLatin1(text);
}

// Rethrows the stored exception to reach its type. `failure` must not be null, so callers ask only
// after something was caught.
QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SpeechEngineError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Seconds since 1 January 2001, the aligner's clock.
double referenceSeconds(const Clock& clock) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(clock.wallNow())) / 1000.0;
}

// The last token whose word is below `word` (or at most `word` when `inclusive`); −1 when none.
int lastTokenBefore(const TrackedScript& script, int word, bool inclusive) {
    // For tokens with the words 0, 0, 1, 3: word 1 gives index 1, or 2 when inclusive; word 0
    // gives −1 unless inclusive.
    int found = -1;
    for (qsizetype i = 0; i < script.tokens.size(); ++i) {
        const int w = script.tokens[i].word;
        if (w < word || (inclusive && w == word)) found = int(i);
        else break;  // words never decrease along the tokens
    }
    return found;
}

// The race between an operation and its limit, shared by the waiting caller, the operation's
// own coroutine and the timer.
struct Race {
    bool finished = false;
    bool timedOut = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    std::unique_ptr<Clock::Timer> timer;

    void resumeWaiter() {
        // The handle is cleared before the call, so a race resumes its waiter at most once. It is
        // still empty when the operation finishes without suspending; the awaiter then sees
        // `finished` and does not wait.
        if (waiter) std::exchange(waiter, {}).resume();
    }
};

QCoro::Task<> runRaced(std::shared_ptr<Race> race, std::function<QCoro::Task<>()> operation, std::function<void()> whenLate) {
    std::exception_ptr error;
    try {
        co_await operation();
    } catch (...) {
        error = std::current_exception();
    }
    // The limit passed first and the caller already has its TimedOut. `whenLate` runs whether the
    // operation succeeded or failed, and a late error is dropped.
    if (race->finished) {
        if (whenLate) whenLate();
        co_return;
    }
    // The waiter runs on inside resumeWaiter(), so the outcome must be complete before that call.
    race->finished = true;
    race->error = error;
    race->timer.reset();
    race->resumeWaiter();
}

struct RaceAwaiter {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const {
        if (race->timedOut) throw WordTracker::TimedOut();
        if (race->error) std::rethrow_exception(race->error);
    }
};

// Holds the engine for as long as it reads its updates; the tracker only weakly.
QCoro::Task<> listenTo(QPointer<WordTracker> tracker, TranscriptStream updates, std::shared_ptr<SpeechEngine> engine,
                       std::shared_ptr<bool> cancelled) {
    while (auto update = co_await updates.next()) {
        // Cancelling does not wake this loop, so the flag is read after each wait: an update
        // delivered after a stop or an engine switch must not reach the aligner.
        if (*cancelled) break;
        if (tracker) tracker->handle(update->text);
    }
    engine.reset();
}

}  // namespace

WordTracker::WordTracker(std::shared_ptr<VoiceTap> voice, std::shared_ptr<SpeechEngineFactory> engines,
                         std::shared_ptr<Clock> clock, LogWriter log, QObject* parent)
    : QObject(parent),
      m_voice(std::move(voice)),
      m_engines(std::move(engines)),
      m_clock(std::move(clock)),
      m_log(log ? std::move(log) : LogWriter(&TrackingLog::write)),
      m_lastWordsAt(-std::numeric_limits<double>::infinity()) {}

// Does the part of stop() that concerns the sink, the listener and the engine, without emitting
// signals or calling callbacks from a tracker that is going away.
WordTracker::~WordTracker() {
    ++m_startGeneration;
    m_voice->setSink({});
    cancelListening();
    if (auto engine = std::exchange(m_engine, nullptr)) engine->stop();
}

void WordTracker::log(const QString& message) const { m_log(message); }

void WordTracker::setStatus(Status status) {
    if (status == m_status) return;
    m_status = status;
    emit statusChanged();
    if (onStatusChanged) onStatusChanged(status);
}

void WordTracker::setRunning(bool running) {
    if (running == m_isRunning) return;
    m_isRunning = running;
    emit runningChanged();
}

void WordTracker::setEngineName(const std::optional<QString>& name) {
    if (name == m_engineName) return;
    m_engineName = name;
    emit engineNameChanged();
}

void WordTracker::setLanguage(SpeechLanguage language) {
    if (language == m_language) return;
    m_language = language;
    emit languageChanged();
}

void WordTracker::setLastError(const std::optional<QString>& error) {
    if (error == m_lastError) return;
    m_lastError = error;
    emit lastErrorChanged();
}

void WordTracker::setLost(bool lost) {
    if (lost == m_isLost) return;
    m_isLost = lost;
    emit lostChanged();
}

void WordTracker::adopt(std::shared_ptr<SpeechEngine> engine) {
    // The name is read first, since the move leaves `engine` empty.
    setEngineName(engine->name());
    m_engine = std::move(engine);
}

void WordTracker::installSink(const std::shared_ptr<SpeechEngine>& engine) {
    // The sink owns a share of the engine: a block still being handed over on the audio thread
    // finds it alive even after the tracker has let go of it.
    m_voice->setSink([engine](std::span<const float> samples, double sampleRate) { engine->feed(samples, sampleRate); });
}

void WordTracker::startListening(std::shared_ptr<SpeechEngine> engine) {
    // Each listening task gets a flag of its own, so cancelling the old task cannot be undone by
    // starting a new one.
    m_listenCancelled = std::make_shared<bool>(false);
    TranscriptStream updates = engine->updates();
    // The returned task is not kept: a QCoro task starts running when called and goes on after its
    // Task object is gone.
    listenTo(QPointer<WordTracker>(this), std::move(updates), std::move(engine), m_listenCancelled);
}

void WordTracker::cancelListening() {
    // Only marks the task. It ends when its stream next delivers something or finishes, and holds
    // its engine until then.
    if (m_listenCancelled) *m_listenCancelled = true;
    m_listenCancelled.reset();
}

std::unique_ptr<Aligner> WordTracker::makeAligner(const QList<FormattedLine>& lines, const QList<int>& cueLines) const {
    // Reads the aliases of the current start, so start() must store them before calling this;
    // updateScript() relies on the same ones.
    auto aligner = std::make_unique<Aligner>(Aligner::buildTrackedScript(lines, cueLines, m_aliasesInUse));
    aligner->setLostAfter(kLostAfterSeconds);
    return aligner;
}

QCoro::Task<std::shared_ptr<SpeechEngine>> WordTracker::makeEngine(TrackingEngineChoice choice, SpeechLanguage language) {
    // A copy of its own, because the tracker may be destroyed during the wait below; no member is
    // touched after it.
    const std::shared_ptr<SpeechEngineFactory> engines = m_engines;
    if (!co_await engines->isAvailable(choice, language)) co_return std::shared_ptr<SpeechEngine>();
    if (isWhisperChoice(choice) && !(engines->isDownloaded(choice) && engines->isPrepared(choice))) co_return std::shared_ptr<SpeechEngine>();
    co_return engines->makeEngine(choice, language);
}

QCoro::Task<> WordTracker::withTimeout(double seconds, const std::function<QCoro::Task<>()>& operation,
                                       const std::function<void()>& whenLate) {
    auto race = std::make_shared<Race>();
    // Runs the operation up to its first suspension. If it is already finished by then, no timer
    // is made and the await below returns at once or throws the operation's error.
    runRaced(race, operation, whenLate);
    if (!race->finished) {
        // The race owns its timer, so the callback holds the race weakly; a shared pointer here
        // would form a cycle.
        race->timer = m_clock->schedule(seconds, [weak = std::weak_ptr<Race>(race)] {
            const auto race = weak.lock();
            if (!race || race->finished) return;
            race->finished = true;
            race->timedOut = true;
            race->resumeWaiter();
        });
    }
    // A named awaiter: GCC 12 destroys a temporary one twice inside a coroutine.
    RaceAwaiter awaiter{race};
    co_await awaiter;
}

QCoro::Task<> WordTracker::start(QList<FormattedLine> lines, QList<ScriptAlias> aliases, QList<int> cueLines,
                                 std::optional<TrackingEngineChoice> preferred, std::shared_ptr<SpeechEngine> handed) {
    const QPointer<WordTracker> self(this);
    stop();
    // Read after stop(), which has just raised it. Any later start() or stop() makes the two
    // differ.
    const int generation = m_startGeneration;
    // `self` is tested first, since the counter cannot be read once the tracker is gone. Every
    // wait below is followed by this test before any member is used.
    const auto superseded = [&] { return !self || m_startGeneration != generation; };

    setStatus(Status::loading);
    const double began = m_clock->now();
    m_aliasesInUse = aliases;
    m_aligner = makeAligner(lines, cueLines);
    setLanguage(SpeechLanguage::detect(lines));
    const QList<TrackingEngineChoice> candidates = TrackingEngineChoice::order(m_language, preferred);

    if (handed) {
        std::exception_ptr failure;
        try {
            // Awaited directly, without the time limit the candidates get.
            co_await handed->start();
        } catch (...) {
            failure = std::current_exception();
        }
        if (superseded()) {
            handed->stop();
            co_return;
        }
        if (failure) {
            // An engine that cannot start is not adopted; the candidates are tried instead.
            handed->stop();
            const QString description = describe(failure);
            setLastError(description);
            log(QStringLiteral("  ") + handed->name() + QStringLiteral(": failed: ") + description);
        } else {
            // Sets m_engine, which makes the candidate loop below break on its first pass.
            adopt(handed);
        }
    }

    QStringList tried;
    for (const auto choice : candidates) tried.append(choice.rawValue());
    log(QStringLiteral("start: language ") + m_language.rawValue() + QStringLiteral("; trying ") + tried.join(QStringLiteral(", ")));

    for (const auto choice : candidates) {
        if (m_engine) break;
        const QString raw = choice.rawValue();
        const std::shared_ptr<SpeechEngine> candidate = co_await makeEngine(choice, m_language);
        // Nothing to stop yet: the candidate has been made but not started.
        if (superseded()) co_return;
        if (!candidate) {
            log(QStringLiteral("  ") + raw + QStringLiteral(": not available here"));
            continue;
        }
        log(QStringLiteral("  ") + raw + QStringLiteral(": starting ") + candidate->name());
        std::exception_ptr failure;
        // Kept out of the awaited expression: temporaries with destructors there are not safe
        // with every compiler.
        const std::function<QCoro::Task<>()> operation = [candidate] { return candidate->start(); };
        // A candidate that timed out is stopped below right away; if its start completes after
        // all, this stops it again so that it does not run on unowned.
        const std::function<void()> whenLate = [candidate] { candidate->stop(); };
        try {
            co_await withTimeout(m_startTimeout, operation, whenLate);
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested before the outcome: even a successful start belongs to nobody now. `self` is
        // tested again for the log, as the tracker itself may be gone.
        if (superseded()) {
            candidate->stop();
            if (!failure && self) log(QStringLiteral("  ") + raw + QStringLiteral(": superseded by a newer start, stopped"));
            co_return;
        }
        if (!failure) {
            adopt(candidate);
            // Clears the error an earlier candidate or an earlier start left behind.
            setLastError(std::nullopt);
        } else {
            candidate->stop();
            const QString description = describe(failure);
            setLastError(description);
            log(QStringLiteral("  ") + raw + QStringLiteral(": failed: ") + description);
        }
    }

    if (!m_engine) {
        log(QStringLiteral("no engine could start: ") + m_lastError.value_or(QStringLiteral("none available")));
        setStatus(Status::unavailable);
        co_return;
    }

    const qsizetype words = m_aligner ? m_aligner->script().wordPositions.size() : 0;
    log(QStringLiteral("engine %1 ready in %2 s; %3 lines, %4 words")
            .arg(m_engine->name(), fixed(m_clock->now() - began, 1))
            .arg(lines.size())
            .arg(words));
    setStatus(Status::searching);
    setRunning(true);
    // Tracking counts as lost until the aligner first reports otherwise. setLost() emits only the
    // signal, so the callback is called here; stop() had set the value to false, which makes this
    // a real change.
    setLost(true);
    if (onLostChanged) onLostChanged(true);
    installSink(m_engine);
    startListening(m_engine);
}

// Also the first step of start(), so it must work when nothing runs. The aligner is kept, and
// seek() and updateScript() still act on it afterwards.
void WordTracker::stop() {
    ++m_startGeneration;
    // Logged before the count is zeroed and before setRunning(false), as it depends on both.
    if (m_isRunning) log(QStringLiteral("stop after %1 updates").arg(m_updates));
    m_updates = 0;
    // `unavailable` outlasts a stop and gives way only when a status is set again, as start() does
    // with `loading`.
    if (m_status != Status::unavailable) setStatus(Status::off);
    m_voice->setSink({});
    cancelListening();
    // The member is emptied before the engine is stopped, so nothing called from there finds it
    // still in place.
    if (auto engine = std::exchange(m_engine, nullptr)) engine->stop();
    setRunning(false);
    if (m_position) {
        m_position.reset();
        emit positionChanged();
    }
    setLost(false);
}

void WordTracker::handle(const QString& text) {
    if (!m_aligner) return;
    ++m_updates;

    const double now = m_clock->now();
    const double gap = m_lastUpdateAt ? now - *m_lastUpdateAt : 0.0;
    m_lastUpdateAt = now;

    // Words count as new when the text grew or its first eight characters changed, as when a
    // window moves on. After "the quick brown", "the quick" is not new, being shorter with the
    // same opening, but "brown fox" is.
    const bool newWords = text.size() > m_lastText.size() || !text.startsWith(m_lastText.left(8));
    m_lastText = text;
    if (newWords && !text.isEmpty()) {
        m_lastWordsAt = now;
        if (onWordsHeard) onWordsHeard();
    }

    // Fresh words stand in for the microphone's decision for 1.5 s: with words last heard at 10.0
    // s, an update at 11.4 s still counts as speaking, one at 11.5 s does not. The initial minus
    // infinity makes the difference infinite, so it never counts.
    const bool speaking = m_voice->isSpeaking() || now - m_lastWordsAt < 1.5;
    const Aligner::Result result = m_aligner->advance(Aligner::spokenTokens(text), speaking, referenceSeconds(*m_clock));

    if (result.lost != m_isLost) {
        setLost(result.lost);
        if (onLostChanged) onLostChanged(result.lost);
    }
    // With neither a loss nor a word the status stays as it was.
    if (result.lost) setStatus(Status::searching);
    else if (result.word) setStatus(Status::following);

    const auto& positions = m_aligner->script().wordPositions;
    const QString word = result.word ? QStringLiteral("%1 line %2").arg(*result.word).arg(positions[*result.word].line)
                                     : QStringLiteral("-");
    const QString suffix = result.lost ? QStringLiteral(" LOST") : result.moved ? QStringLiteral(" moved") : QString();
    // Only the number of words heard goes into the log, not the words themselves.
    log(QStringLiteral("update %1 (+%2 s) speaking=%3 heard [%4] -> word %5%6")
            .arg(m_updates)
            .arg(fixed(gap, 2))
            .arg(speaking ? 1 : 0)
            .arg(TrackingLog::wordCount(text), word, suffix));

    if (!result.word) return;
    const WordPosition& at = positions[*result.word];
    const Position position{at.line, at.inLine};
    // A repeated match publishes nothing. After a stop the position is empty and equals no value,
    // so the first match is published even if it is the old place.
    if (m_position == position) return;
    m_position = position;
    emit positionChanged();
    if (onPosition) onPosition(position.line, position.inLine);
    if (onWord) onWord(*result.word);
}

void WordTracker::seek(int line) {
    if (!m_aligner) return;
    const TrackedScript& script = m_aligner->script();
    for (qsizetype w = 0; w < script.wordPositions.size(); ++w) {
        if (script.wordPositions[w].line >= line) {
            m_aligner->setCursor(lastTokenBefore(script, int(w), false));
            return;
        }
    }
    // Past the last line that holds words: the reader is at the end, not back at the start.
    m_aligner->setCursor(script.tokens.isEmpty() ? -1 : int(script.tokens.size()) - 1);
}

// Carries the place over by word number, which new wrapping leaves the same while lines and tokens
// may be numbered differently.
void WordTracker::updateScript(const QList<FormattedLine>& lines, const QList<int>& cueLines) {
    if (!m_aligner) return;
    const int oldCursor = m_aligner->cursor();
    std::unique_ptr<Aligner> aligner = makeAligner(lines, cueLines);
    if (oldCursor < 0) {
        m_aligner = std::move(aligner);
        return;
    }
    // Taken from the old script, so it must be read before m_aligner is replaced.
    const int word = m_aligner->script().tokens[oldCursor].word;
    // Inclusive, so the word already reached stays behind the cursor; where it has several tokens,
    // the cursor goes to its last.
    aligner->setCursor(lastTokenBefore(aligner->script(), word, true));
    m_aligner = std::move(aligner);

    const auto& positions = m_aligner->script().wordPositions;
    if (positions.isEmpty()) return;  // no word to publish: the position stays as it was
    // Clamped in case the new lines hold fewer words: word 120 of a script with 100 words becomes
    // 99.
    const WordPosition& at = positions[std::min<qsizetype>(word, positions.size() - 1)];
    m_position = Position{at.line, at.inLine};
    // Sent without comparing to the old position. onWord is not called, as this step reports only
    // where the word now stands.
    emit positionChanged();
    if (onPosition) onPosition(at.line, at.inLine);
}

bool WordTracker::canUpgrade() const {
    return m_isRunning && m_language == SpeechLanguage::hebrew && m_engine && !m_engines->isWhisper(*m_engine);
}

// Starts the new engine beside the old one, which keeps its sink and listener until the new one
// runs. If the start fails or tracking changes meanwhile, the new engine is dropped and the
// tracker stays as it is. The aligner and the update count carry on across the switch.
QCoro::Task<> WordTracker::upgradeEngine(TrackingEngineChoice ready, std::optional<TrackingEngineChoice> preferred) {
    if (!canUpgrade()) co_return;
    const QPointer<WordTracker> self(this);
    const int generation = m_startGeneration;
    const std::shared_ptr<SpeechEngine> old = m_engine;
    // Tracking must still run on the same engine after every wait.
    const auto unchanged = [&] { return self && m_startGeneration == generation && m_engine == old && canUpgrade(); };

    std::optional<TrackingEngineChoice> first;
    for (const auto choice : TrackingEngineChoice::order(SpeechLanguage::hebrew, preferred)) {
        if (isWhisperChoice(choice) && m_engines->isPrepared(choice)) {
            first = choice;
            break;
        }
    }
    if (!first || *first != ready) co_return;

    const std::shared_ptr<SpeechEngine> engine = co_await makeEngine(*first, m_language);
    if (!engine || !unchanged()) co_return;
    try {
        co_await engine->start();
    } catch (...) {
        engine->stop();
        co_return;
    }
    if (!unchanged()) {
        engine->stop();
        co_return;
    }

    // The sink moves first, so audio goes to the new engine before the old one stops. The old
    // listener is cancelled before the new one starts, so the aligner is fed by one engine at a
    // time.
    installSink(engine);
    old->stop();
    cancelListening();
    m_engine = engine;
    setEngineName(engine->name());
    log(QStringLiteral("switched to ") + engine->name());
    // The status itself has not changed and setStatus() would stay silent, so the callback is
    // called directly to announce the switch.
    if (onStatusChanged) onStatusChanged(m_status);
    startListening(engine);
}
