#pragma once

#include "DeckMode.h"
#include "DeckSnapshot.h"
#include "DeckSource.h"
#include "GoogleSlidesSource.h"
#include "ScriptRunner.h"

#include "Platform/Clock.h"
#include "Platform/RunningApplications.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What slide following runs on; tests hand in fakes.
struct DeckSyncServices {
    std::shared_ptr<Clock> clock = systemClock();
    std::shared_ptr<RunningApplications> applications;  // none: the desktop's
    std::shared_ptr<ScriptRunner> runner;                // none: the application's AppleScript runner
    std::shared_ptr<SnapshotDeckSource> powerPoint;      // none: PowerPoint over the runner
    std::shared_ptr<SnapshotDeckSource> keynote;         // none: Keynote over the runner
    std::function<void(const QString&)> log;             // none: the remote log
    // Whether the process runs under the test runner, where polling never starts; none: the
    // environment decides.
    std::function<bool()> underTests;
};

// Keeps the prompter and a running presentation in step, both ways. PowerPoint and Keynote are
// polled — every 0.3 s while the program is in front or its slideshow plays, every 1.0 s
// otherwise, not at all when neither qualifies; Google Slides reports through its source. A
// change of slide, while the prompter is visible, shows the deck's notes (loaded once per deck)
// or moves the prompter within its own text, as "deck.mode" says. The other way, it steps the
// presentation on command and moves it to slide N when the reading reaches slide N's section.
// It never talks to the prompter itself: the app model installs the five callbacks. Every line
// it logs goes to the remote log. Main thread only.
class DeckSync final : public QObject {
    Q_OBJECT

public:
    using Services = DeckSyncServices;
    using NotesLoader = std::function<QCoro::Task<QStringList>()>;

    static constexpr double kFastPollSeconds = 0.3;
    static constexpr double kSlowPollSeconds = 1.0;
    static constexpr char kGoogleSlidesName[] = "Google Slides";
    static constexpr char kGoogleDeckPrefix[] = "gslides:";

    struct Status {
        enum class Kind { following, notPermitted, error, idle };

        Kind kind = Kind::idle;
        QString app;               // following, notPermitted: the program's name
        QString deck;              // following: the deck's display name
        std::optional<int> slide;  // following: the current slide, from 1; none when unknown
        int count = 0;             // following: slides (Google Slides: slides with known notes)
        QString message;           // error: why the last poll failed

        static Status following(QString app, QString deck, std::optional<int> slide, int count) {
            return {Kind::following, std::move(app), std::move(deck), slide, count, {}};
        }
        static Status notPermitted(QString app) { return {Kind::notPermitted, std::move(app), {}, {}, 0, {}}; }
        static Status error(QString message) { return {Kind::error, {}, {}, {}, 0, std::move(message)}; }
        static Status idle() { return {}; }

        friend bool operator==(const Status&, const Status&) = default;
    };

    // PowerPoint and Keynote under their names and identifiers.
    static constexpr char kPowerPointName[] = "PowerPoint";
    static constexpr char kPowerPointIdentifier[] = "com.microsoft.Powerpoint";
    static constexpr char kKeynoteName[] = "Keynote";
    static constexpr char kKeynoteIdentifier[] = "com.apple.iWork.Keynote";

    explicit DeckSync(Services services = {}, QObject* parent = nullptr);
    ~DeckSync() override;

    // Starts on `idle`; signals only on real change.
    const Status& status() const { return m_status; }
    // Seconds from the start of a poll until its reaction to a slide change had finished;
    // none until the first one. Signals only on real change.
    std::optional<double> lastLatency() const { return m_lastLatency; }
    GoogleSlidesSource& googleSlides() { return *m_googleSlides; }
    SnapshotDeckSource& powerPoint() { return *m_powerPoint; }
    SnapshotDeckSource& keynote() { return *m_keynote; }

    // The callbacks, installed by the app model; a missing one counts as false or as nothing
    // to do.
    std::function<void(const QString& deck, const QStringList& notes)> showNotes;
    std::function<bool(int slide)> goToSlide;
    std::function<bool()> scriptHasSlideMarkers;
    std::function<bool()> prompterVisible;
    std::function<bool()> remoteConnected;

    // Starts polling unless it runs, the mode is off or the process runs under the test runner.
    // The first poll follows at once.
    void start();
    // Moves PowerPoint or Keynote one slide forward or back.
    void step(bool forward);
    // The reading has entered the section of slide `slide`: the presentation follows.
    void textReachedSlide(int slide);

    // --- the inner state, readable for tests ---
    DeckMode deckMode() const { return DeckModes::stored(); }
    bool isPolling() const { return m_polling; }
    // The program to poll: PowerPoint, then Keynote, whichever runs and is in front or plays
    // the slideshow being followed; else, with a phone connected, the first that runs.
    std::shared_ptr<SnapshotDeckSource> activeSource() const;
    const std::optional<DeckSnapshot>& lastSnapshot() const { return m_lastSnapshot; }
    const std::optional<QString>& showingNotesOf() const { return m_showingNotesOf; }
    std::optional<int> slideFromText() const { return m_slideFromText; }

    // The deck's display name for a deck key: the text after its last "/", trailing ones
    // ignored.
    static QString lastPathComponent(const QString& key);

signals:
    void statusChanged();
    void lastLatencyChanged();

private:
    bool runs(const SnapshotDeckSource& source) const;
    std::optional<QString> frontmostIdentifier() const;
    // The program a step or slide move goes to.
    std::shared_ptr<SnapshotDeckSource> commandTarget() const;

    void runPass();
    QCoro::Task<> pollPass();
    void endPolling();
    QCoro::Task<> refresh(std::shared_ptr<SnapshotDeckSource> source);
    QCoro::Task<> slideChanged(int slide, QString deck, NotesLoader notes);
    void googleSlidesChanged();
    QCoro::Task<> followGoogleSlide(int slide, QString deck);
    QCoro::Task<> stepTask(std::shared_ptr<SnapshotDeckSource> source, bool forward);
    QCoro::Task<> moveTask(std::shared_ptr<SnapshotDeckSource> source, int slide);
    // Runs a command on the presentation and logs `what` with `done` or the failure; a refused
    // app tells in the status. `whenFailed` runs first on a failure, while this sync still exists.
    QCoro::Task<> commandTask(std::shared_ptr<SnapshotDeckSource> source, std::function<QCoro::Task<>()> command,
                              QString what, QString done, std::function<void()> whenFailed);
    void pollFailed(std::exception_ptr failure);

    void setStatus(const Status& status);
    void setLastLatency(double seconds);
    bool ask(const std::function<bool()>& callback) const { return callback && callback(); }

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<RunningApplications> m_applications;
    std::function<void(const QString&)> m_log;
    std::function<bool()> m_underTests;

    Status m_status;
    std::optional<double> m_lastLatency;
    std::shared_ptr<SnapshotDeckSource> m_powerPoint;
    std::shared_ptr<SnapshotDeckSource> m_keynote;
    std::unique_ptr<GoogleSlidesSource> m_googleSlides;
    bool m_polling = false;
    // The wait before the next pass; the handle whose action runs stays in the spent slot
    // until the next wait replaces it.
    std::unique_ptr<Clock::Timer> m_nextPass;
    std::unique_ptr<Clock::Timer> m_spentPass;
    std::optional<DeckSnapshot> m_lastSnapshot;
    std::optional<QString> m_showingNotesOf;
    // The notes last handed to showNotes for m_showingNotesOf.
    QStringList m_notesShown;
    std::optional<int> m_slideFromText;
};
