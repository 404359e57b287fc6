#pragma once

#include "PrompterEngine.h"
#include "PrompterStage.h"
#include "PrompterTracker.h"
#include "StudioPrompter.h"

#include "Audio/VoiceInput.h"
#include "Platform/Clock.h"
#include "Scripts/Cue.h"
#include "Scripts/Script.h"
#include "Scripts/ScriptAlias.h"
#include "Scripts/TextDirection.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// Owns the prompter: turns a script, a presentation's speaker notes or a studio step into
// formatted lines, loads them into the scroll engine, opens the view in the notch or the floating
// panel and hides it again; follows slide changes while notes are shown; joins the engine to the
// microphone and the word tracker (start after the reveal, word callbacks, silence hint). One for
// the life of the process, main thread only. Observable properties signal only on real change.
class PrompterController final : public QObject, public StudioPrompter {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(int maxChars READ maxChars NOTIFY maxCharsChanged)
    Q_PROPERTY(bool showsDeckNotes READ showsDeckNotes NOTIFY showsDeckNotesChanged)

public:
    using Mode = PrompterMode;
    static constexpr double kRewrapDelay = 0.15;
    static constexpr double kSilencePoll = 0.25;
    static constexpr double kToastSeconds = 6.0;
    static constexpr double kListenDelay = 0.3;

    // The mode stored under "prompter.mode": floating only for "floating".
    static Mode storedMode();

    PrompterController(VoiceInput& voice, std::unique_ptr<PrompterStage> stage,
                       std::unique_ptr<PrompterTracker> tracker, std::shared_ptr<Clock> clock,
                       QObject* parent = nullptr);
    ~PrompterController() override;

    PrompterEngine& engine() { return m_engine; }
    const PrompterEngine& engine() const { return m_engine; }
    PrompterStage& stage() { return *m_stage; }
    PrompterTracker& tracker() { return *m_tracker; }

    bool isVisible() const { return m_isVisible; }
    Mode mode() const { return m_mode; }
    const QList<Cue>& cues() const { return m_cues; }
    int maxChars() const { return m_maxChars; }
    bool showsDeckNotes() const { return m_showsDeckNotes; }
    const std::optional<QUuid>& shownScriptID() const { return m_shownScriptID; }
    const QStringList& paragraphs() const { return m_paragraphs; }
    const QList<ScriptAlias>& aliases() const { return m_aliases; }
    TextDirection direction() const { return m_direction; }
    const QList<int>& trackedCueStarts() const { return m_trackedCueStarts; }
    bool rewrapPending() const { return m_pendingRewrap && !m_rewrapDone; }
    bool silenceWatchRunning() const { return m_silenceWatch && !m_silenceWatch->cancelled && !m_silenceWatch->ended; }
    // What the studio reads through its prompter interface.
    bool isHearingSpeech() const override { return m_engine.isHearingSpeech(); }
    void setAliases(const QList<ScriptAlias>& aliases) override { m_aliases = aliases; }
    void setOnTrackedWord(std::function<void(int)> handler) override { onTrackedWord = std::move(handler); }

    // Called with every word the tracker matches (the studio sets it while it records).
    std::function<void(int)> onTrackedWord;
    // Called with the slide number of a cue the reading reaches while deck notes are shown.
    std::function<void(qint64)> onTextReachedSlide;

    // --- showing ---
    void show(const Script& script);
    void show(const QStringList& paragraphs, const QList<Cue>& cues, TextDirection direction) override;
    // A presentation's speaker notes, one text per slide in slide order. The notes are plain
    // text: every slide becomes one cue and its note lines that cue's paragraphs.
    void showDeckNotes(const QString& deck, const QStringList& notes);
    // Moves the text to the cue of slide `slide`; false when hidden or when no cue can take it.
    bool jumpToSlide(qint64 slide);
    void hide();
    void toggleMode();
    void enterStudioMode() override;
    void restoreSavedMode() override;
    void applyStyle();
    // Shows an already localised message below the panel while visible; does nothing hidden.
    void showToast(const QString& message);

    // --- voice ---
    void applyVoiceSettings();
    void setFollowsVoice(bool on);
    void startSilenceWatch();
    void handleTrackedWord(int word);
    void trackerStatusChanged(PrompterTracker::Status status);
    void manualMove(int line);

    // --- internal steps, public for the frame loop and tests ---
    void rewrapIfNeeded();
    void rewrap();
    void scheduleRewrap();
    void updateDeckBadge();
    void cueChanged(std::optional<int> cue);
    // The line position of every script word: line L's k-th of n words lies at L + k / n.
    static QList<double> wordPlaces(const QList<FormattedLine>& lines);
    // The latency the reading predictor assumes behind an engine of that name.
    static double latencyFor(const std::optional<QString>& engineName);

signals:
    void isVisibleChanged(bool visible);
    void modeChanged();
    void cuesChanged();
    void maxCharsChanged(int maxChars);
    void showsDeckNotesChanged(bool shows);
    void shownScriptIDChanged();

private:
    struct Watch {
        bool cancelled = false;
        bool ended = false;
        int seconds = 0;
        double silent = 0;
        bool first = true;
    };

    void present();
    std::pair<QList<FormattedLine>, QList<int>> buildLines();
    void setVisible(bool visible);
    void setMode(Mode mode);
    void setCues(const QList<Cue>& cues);
    void setMaxChars(int maxChars);
    void setShowsDeckNotes(bool shows);
    void setShownScriptID(const std::optional<QUuid>& id);
    void releaseMicrophone();
    void cancelSilenceWatch();
    void hoverBegan();
    void shownWord(int word);
    // Listening starts once the reveal is over; a newer start replaces a waiting one.
    void startListening(std::optional<TrackingEngineChoice> preferred);
    QCoro::Task<> listen(std::optional<TrackingEngineChoice> preferred);
    // The microphone is denied or failed to start: fixed speed, paused, and `message` shown.
    void microphoneUnavailable(const QString& message);
    // The capture stopped under a shown prompter (the microphone or the sound server went
    // away), or came back: the presenter is told, and following goes on by itself.
    void microphoneStatusChanged();
    void scheduleSilencePoll(std::shared_ptr<Watch> watch, double seconds);
    void pollSilence(const std::shared_ptr<Watch>& watch);

    VoiceInput& m_voice;
    // The engine outlives the stage and the tracker: the view shows it until the stage is gone.
    PrompterEngine m_engine;
    std::unique_ptr<PrompterStage> m_stage;
    std::unique_ptr<PrompterTracker> m_tracker;
    std::shared_ptr<Clock> m_clock;

    bool m_isVisible = false;
    Mode m_mode = Mode::notch;
    QList<Cue> m_cues;
    int m_maxChars = 34;
    QStringList m_paragraphs;
    QList<ScriptAlias> m_aliases;
    bool m_trackingAnnounced = false;
    // Since the prompter last took the microphone: it listened; it was lost while the voice
    // steered the text; it could not start, and the voice was turned off for it.
    bool m_microphoneHeard = false;
    bool m_microphoneLost = false;
    bool m_microphoneRefused = false;
    QList<int> m_cueParagraphs;
    QList<int> m_trackedCueParagraphs;
    QList<int> m_trackedCueStarts;
    TextDirection m_direction = TextDirection::rtl;
    bool m_showsDeckNotes = false;
    std::optional<QUuid> m_shownScriptID;
    std::unique_ptr<Clock::Timer> m_pendingRewrap;
    bool m_rewrapDone = false;
    std::shared_ptr<Watch> m_silenceWatch;
    // The waits are the controller's own, so they end with it. A handle whose action is running
    // is kept in the spent slot until the next wait replaces it.
    std::unique_ptr<Clock::Timer> m_listenDelay;
    std::unique_ptr<Clock::Timer> m_spentListenDelay;
    std::unique_ptr<Clock::Timer> m_silencePoll;
    std::unique_ptr<Clock::Timer> m_spentSilencePoll;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
