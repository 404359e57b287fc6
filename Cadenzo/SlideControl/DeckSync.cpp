/*
 * Runs the traffic between presentation programs and the prompter. One loop polls PowerPoint or
 * Keynote: a pass picks a program, awaits refresh and only then schedules the next pass, so passes
 * do not overlap. Refresh compares the new snapshot with the last one and hands a change of slide
 * to slideChanged, which Google Slides reaches as well through its own change callback. Commands
 * in the other direction go through commandTask, which wakes the loop after a success. The slide
 * remembered in m_slideFromText keeps a move caused by the text from coming back to the prompter
 * as a change.
 */
#include "DeckSync.h"

#include "AppleScriptRunner.h"
#include "DeckError.h"
#include "KeynoteSource.h"
#include "PowerPointSource.h"

#include "CadenzoKit/RemoteLog.h"
#include "Platform/LocalizedError.h"
#include "Platform/RunningUnderTests.h"

#include <QPointer>

namespace {

// Notes that are at hand, as a loader hands them over.
QCoro::Task<QStringList> ready(QStringList notes) { co_return notes; }

QString direction(bool forward) { return forward ? QStringLiteral("next") : QStringLiteral("previous"); }

// The deck error as the log writes it; any other failure by its description.
QString failureText(std::exception_ptr failure) {
    // Rethrowing gives the stored exception its type back. DeckError derives from LocalizedError,
    // so its handler has to stand first, or the log would get the user's text instead of the case
    // name.
    try {
        std::rethrow_exception(failure);
    } catch (const DeckError& error) {
        return error.logText();
    } catch (const LocalizedError& error) {
        return error.localizedDescription();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The program a notPermitted failure names, if that was the failure.
std::optional<QString> refusedApp(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DeckError& error) {
        if (error.kind() == DeckError::Kind::notPermitted) return error.app();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

DeckSync::DeckSync(Services services, QObject* parent)
    : QObject(parent),
      m_clock(std::move(services.clock)),
      m_applications(std::move(services.applications)),
      m_log(std::move(services.log)),
      m_underTests(std::move(services.underTests)),
      m_powerPoint(std::move(services.powerPoint)),
      m_keynote(std::move(services.keynote)) {
    if (!m_applications) m_applications = makeSystemRunningApplications();
    if (!m_log) m_log = [](const QString& line) { RemoteLog::write(line); };
    if (!m_underTests) m_underTests = [] { return isRunningUnderTests(); };
    std::shared_ptr<ScriptRunner> runner = services.runner;
    // The shared runner is fetched only if at least one of the two programs has to be built here;
    // with both handed in, it is not touched.
    if (!runner && (!m_powerPoint || !m_keynote)) runner = AppleScriptRunner::shared();
    if (!m_powerPoint) {
        m_powerPoint = std::make_shared<PowerPointSource>(QString::fromLatin1(kPowerPointName),
                                                          QString::fromLatin1(kPowerPointIdentifier), runner, m_applications);
    }
    if (!m_keynote) {
        m_keynote = std::make_shared<KeynoteSource>(QString::fromLatin1(kKeynoteName), QString::fromLatin1(kKeynoteIdentifier),
                                                    runner, m_applications);
    }
    m_googleSlides = std::make_unique<GoogleSlidesSource>(m_clock);

    // Each activation may bring a program worth polling to the front. While the loop runs, start
    // returns at once, so frequent signals do no harm.
    connect(m_applications.get(), &RunningApplications::activated, this, &DeckSync::start);
    m_googleSlides->onChange = [this] { googleSlidesChanged(); };
}

DeckSync::~DeckSync() = default;

// For "/a/Talk.key/" the loop moves end from 12 to 11, the slash before it is found at 2, and the
// 8 characters from 3 on give "Talk.key". Without a slash the search yields -1 and the text starts
// at 0.
QString DeckSync::lastPathComponent(const QString& key) {
    qsizetype end = key.size();
    while (end > 0 && key[end - 1] == QLatin1Char('/')) --end;
    // An empty key, or one made of slashes alone, has no last component and is returned unchanged.
    if (end == 0) return key;
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'), end - 1);
    return key.mid(slash + 1, end - slash - 1);
}

// --- choosing a program ---

bool DeckSync::runs(const SnapshotDeckSource& source) const {
    return !m_applications->withIdentifier(source.bundleIdentifier()).isEmpty();
}

std::optional<QString> DeckSync::frontmostIdentifier() const {
    const auto front = m_applications->frontmost();
    if (!front || front->identifier.isEmpty()) return std::nullopt;
    return front->identifier;
}

std::shared_ptr<SnapshotDeckSource> DeckSync::activeSource() const {
    if (deckMode() == DeckMode::off) return nullptr;
    const std::optional<QString> front = frontmostIdentifier();
    const bool following = m_status.kind == Status::Kind::following || m_status.kind == Status::Kind::notPermitted;
    for (const auto& source : {m_powerPoint, m_keynote}) {
        if (!runs(*source)) continue;
        if (front == source->bundleIdentifier()) return source;
        // A slideshow stays followed behind other windows only while the status still names its
        // program. PowerPoint is tested for both conditions before Keynote, so its followed
        // slideshow wins even over Keynote in front.
        if (m_lastSnapshot && m_lastSnapshot->isPlaying && following && m_status.app == source->name()) return source;
    }
    if (ask(remoteConnected)) {
        for (const auto& source : {m_powerPoint, m_keynote}) {
            if (runs(*source)) return source;
        }
    }
    return nullptr;
}

std::shared_ptr<SnapshotDeckSource> DeckSync::commandTarget() const {
    std::vector<std::shared_ptr<SnapshotDeckSource>> running;
    for (const auto& source : {m_powerPoint, m_keynote}) {
        if (runs(*source)) running.push_back(source);
    }
    // The polled program comes first, then the one the status names, then the first that runs.
    // With the mode off, activeSource gives none, yet a step still reaches a running program
    // through the later choices.
    if (auto active = activeSource()) return active;
    if (m_status.kind == Status::Kind::following || m_status.kind == Status::Kind::notPermitted) {
        for (const auto& source : running) {
            if (source->name() == m_status.app) return source;
        }
    }
    return running.empty() ? nullptr : running.front();
}

// --- polling ---

void DeckSync::start() {
    if (m_polling) return;
    if (deckMode() == DeckMode::off) return;
    if (m_underTests()) return;
    m_polling = true;
    m_spentPass = std::move(m_nextPass);
    m_nextPass = m_clock->schedule(0, [this] { runPass(); });
}

void DeckSync::runPass() {
    // Dropping the task does not cancel it: a QCoro coroutine starts at once and goes on by itself
    // after a wait. That is why the coroutines hold a QPointer and look at it before they touch
    // members again.
    QCoro::Task<> pass = pollPass();
}

QCoro::Task<> DeckSync::pollPass() {
    const QPointer<DeckSync> self(this);
    const std::shared_ptr<SnapshotDeckSource> source = activeSource();
    if (!source) {
        endPolling();
        co_return;
    }
    QCoro::Task<> refreshing = refresh(source);
    co_await refreshing;
    if (!self) co_return;
    // Judged after the refresh, so a slideshow that has just begun already shortens the next wait.
    // The wait starts when the refresh ends: with 0.2 s spent asking, quick passes begin about 0.5
    // s apart.
    const bool quick = frontmostIdentifier() == source->bundleIdentifier() || (m_lastSnapshot && m_lastSnapshot->isPlaying);
    // If the refresh finished without suspending, this still runs inside the timer's own action,
    // so the handle is moved aside rather than overwritten.
    m_spentPass = std::move(m_nextPass);
    m_nextPass = m_clock->schedule(quick ? kFastPollSeconds : kSlowPollSeconds, [this] { runPass(); });
}

void DeckSync::endPolling() {
    // An error or notPermitted status is left standing, so the reason stays visible after the loop
    // has ended.
    m_polling = false;
    // Google Slides reports by itself; the end of polling does not end following it.
    if (m_status.kind == Status::Kind::following && m_status.app != QLatin1String(kGoogleSlidesName)) setStatus(Status::idle());
}

QCoro::Task<> DeckSync::refresh(std::shared_ptr<SnapshotDeckSource> source) {
    const QPointer<DeckSync> self(this);
    const double started = m_clock->now();
    std::optional<DeckSnapshot> taken;
    std::exception_ptr failure;
    try {
        QCoro::Task<DeckSnapshot> asking = source->snapshot();
        taken = co_await asking;
    } catch (...) {
        // The failure is kept until the check below has passed, because pollFailed uses this
        // object, which may have been destroyed during the wait.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        pollFailed(failure);
        co_return;
    }
    const DeckSnapshot snapshot = *taken;

    // Must come before m_lastSnapshot is overwritten. The first snapshot counts as a change; a
    // different slide count or a slideshow starting does not.
    bool changed = !m_lastSnapshot || snapshot.currentSlide != m_lastSnapshot->currentSlide || snapshot.deck != m_lastSnapshot->deck;
    // The deck arrived where this object sent it because the text reached that slide: the
    // prompter is already there.
    if (m_lastSnapshot && snapshot.currentSlide && m_slideFromText == snapshot.currentSlide && snapshot.deck == m_lastSnapshot->deck) {
        // Example: the deck shows 3 and the text reaches 4. Polls that still report 3 leave the
        // mark alone; the first that reports 4 in the same deck clears it and moves nothing.
        changed = false;
        m_slideFromText.reset();
    }
    m_lastSnapshot = snapshot;
    setStatus(Status::following(source->name(), lastPathComponent(snapshot.deck), snapshot.currentSlide, snapshot.slideCount));
    // The snapshot is stored by now, so a change seen while the prompter is hidden is not caught
    // up later; the next change of slide is the next reaction.
    if (!changed || !snapshot.currentSlide || !ask(prompterVisible)) co_return;

    try {
        QCoro::Task<> reacting =
            slideChanged(*snapshot.currentSlide, snapshot.deck, [source] { return source->notes(false); });
        co_await reacting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        pollFailed(failure);
        co_return;
    }
    setLastLatency(m_clock->now() - started);
}

void DeckSync::pollFailed(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DeckError& error) {
        switch (error.kind()) {
        case DeckError::Kind::notPermitted: setStatus(Status::notPermitted(error.app())); break;
        case DeckError::Kind::script: setStatus(Status::error(error.text())); break;
        // A closed program or presentation is an ordinary state, not an error to show.
        case DeckError::Kind::notRunning:
        case DeckError::Kind::noPresentation: setStatus(Status::idle()); break;
        }
    } catch (const LocalizedError& error) {
        setStatus(Status::error(error.localizedDescription()));
    } catch (const std::exception& error) {
        setStatus(Status::error(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        setStatus(Status::error(QStringLiteral("unknown error")));
    }
}

// --- reacting to a slide ---

QCoro::Task<> DeckSync::slideChanged(int slide, QString deck, NotesLoader notes) {
    const QPointer<DeckSync> self(this);
    const DeckMode mode = deckMode();
    if (mode == DeckMode::linkedScript || mode == DeckMode::off) {
        // Forgetting the deck makes its notes load again once the mode allows notes.
        m_showingNotesOf.reset();
    } else if (mode == DeckMode::automatic && ask(scriptHasSlideMarkers) && m_showingNotesOf != deck) {
        m_showingNotesOf.reset();
    } else if (m_showingNotesOf != deck) {
        if (showNotes) {
            QCoro::Task<QStringList> loading = notes();
            const QStringList loaded = co_await loading;
            if (!self) co_return;
            if (showNotes) showNotes(lastPathComponent(deck), loaded);
            m_notesShown = loaded;
        }
        // Set only after loading: a loader that throws leaves the deck unmarked, so the next slide
        // change tries again.
        m_showingNotesOf = deck;
    }
    // Comes after showNotes, since the slide's section has to be looked for in the new text.
    if (goToSlide) goToSlide(slide);
}

void DeckSync::googleSlidesChanged() {
    if (deckMode() == DeckMode::off) return;
    const std::optional<GoogleSlidesState>& state = m_googleSlides->state();
    if (!state) return;
    setStatus(Status::following(QString::fromLatin1(kGoogleSlidesName), state->title, state->slide,
                                int(state->knownNotes.size())));
    if (!ask(prompterVisible) || !state->slide) return;
    QCoro::Task<> following = followGoogleSlide(*state->slide, QLatin1String(kGoogleDeckPrefix) + state->presentationID);
}

QCoro::Task<> DeckSync::followGoogleSlide(int slide, QString deck) {
    // The browser reports the notes slide by slide, as the presenter reaches them: notes that
    // grew since they were shown are shown again, so the new slide has its section.
    const DeckMode mode = deckMode();
    // slideChanged loads nothing for a deck already on show, so grown notes have to be handed over
    // before it runs.
    if (m_showingNotesOf == deck && (mode == DeckMode::deckNotes || mode == DeckMode::automatic) && showNotes) {
        const QStringList known = m_googleSlides->notes();
        if (known != m_notesShown) {
            showNotes(lastPathComponent(deck), known);
            m_notesShown = known;
        }
    }
    // A plain pointer is enough: slideChanged calls the loader before its first wait, while this
    // object and the source it owns still exist.
    GoogleSlidesSource* source = m_googleSlides.get();
    try {
        QCoro::Task<> reacting = slideChanged(slide, std::move(deck), [source] { return ready(source->notes()); });
        co_await reacting;
    } catch (...) {
        // Nothing of the browser's notes can fail; whatever does is let go.
    }
}

// --- moving the presentation ---

void DeckSync::step(bool forward) {
    const std::shared_ptr<SnapshotDeckSource> source = commandTarget();
    if (!source) {
        m_log(QStringLiteral("slide ") + direction(forward) + QStringLiteral(": no PowerPoint or Keynote running"));
        return;
    }
    QCoro::Task<> stepping = stepTask(source, forward);
}

QCoro::Task<> DeckSync::stepTask(std::shared_ptr<SnapshotDeckSource> source, bool forward) {
    const QString what = QStringLiteral("slide ") + direction(forward) + QStringLiteral(" in ") + source->name();
    return commandTask(source, [source, forward] { return source->step(forward); }, what, QStringLiteral("ok"), {});
}

QCoro::Task<> DeckSync::commandTask(std::shared_ptr<SnapshotDeckSource> source, std::function<QCoro::Task<>()> command,
                                    QString what, QString done, std::function<void()> whenFailed) {
    const QPointer<DeckSync> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = command();
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        m_log(what + QStringLiteral(": ") + done);
        // Polling may have ended in the meantime; starting it lets the result of the move be seen.
        start();
        co_return;
    }
    if (whenFailed) whenFailed();
    m_log(what + QStringLiteral(" failed: ") + failureText(failure));
    // Only a refusal changes the status; other failures of a command are just logged.
    if (refusedApp(failure)) setStatus(Status::notPermitted(source->name()));
}

void DeckSync::textReachedSlide(int slide) {
    if (deckMode() == DeckMode::off) return;
    if (m_lastSnapshot && m_lastSnapshot->currentSlide == slide) return;
    // A move to this slide is already under way or not yet confirmed by a poll, so it is not sent
    // twice.
    if (m_slideFromText == slide) return;
    const std::shared_ptr<SnapshotDeckSource> source = commandTarget();
    if (!source) return;
    // Set before the move starts: the coroutine may fail at once and clear the mark, and setting
    // it afterwards would then block the next try.
    m_slideFromText = slide;
    QCoro::Task<> moving = moveTask(source, slide);
}

QCoro::Task<> DeckSync::moveTask(std::shared_ptr<SnapshotDeckSource> source, int slide) {
    const QString what = QStringLiteral("slide ") + QString::number(slide) + QStringLiteral(" in ") + source->name();
    // A failed move is tried again when the text reaches the slide next time.
    return commandTask(source, [source, slide] { return source->goTo(slide); }, what,
                       QStringLiteral("the text reached it"), [this] { m_slideFromText.reset(); });
}

// --- observable state ---

void DeckSync::setStatus(const Status& status) {
    if (status == m_status) return;
    // Stored before the signal, so that receivers reading status() get the new value.
    m_status = status;
    emit statusChanged();
}

void DeckSync::setLastLatency(double seconds) {
    if (m_lastLatency == seconds) return;
    m_lastLatency = seconds;
    emit lastLatencyChanged();
}
