#pragma once

#include "Aligner.h"
#include "SpeechEngine.h"
#include "SpeechEngineFactory.h"
#include "SpeechLanguage.h"
#include "TrackingEngineChoice.h"
#include "VoiceTap.h"

#include "Platform/Clock.h"
#include "Scripts/FormattedLine.h"
#include "Scripts/ScriptAlias.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Follows the presenter through the script. A start tries the speech engines in the order of
// the script's language (the user's choice first), each start raced against a time-out, and
// adopts the first that runs; then every transcript update of that engine is stepped through
// the aligner and published as the word being read, a status and callbacks. Confined to the
// main thread; only the audio sink it installs runs on the audio thread.
class WordTracker final : public QObject {
    Q_OBJECT
public:
    enum class Status { off, loading, following, searching, unavailable };

    struct Position {
        int line = 0;    // index into the formatted lines given to start()
        int inLine = 0;  // index of the word within that line
        friend bool operator==(const Position&, const Position&) = default;
    };

    // The error of a start that did not finish within its limit.
    class TimedOut : public std::exception {
    public:
        const char* what() const noexcept override { return "timed out"; }
    };

    static constexpr double kStartTimeoutSeconds = 12.0;
    static constexpr double kLostAfterSeconds = 3.0;

    using LogWriter = std::function<void(const QString&)>;

    // `voice` is the shared microphone's tap, `engines` makes the engines, `log` receives every
    // log message (the tracking log unless told otherwise).
    WordTracker(std::shared_ptr<VoiceTap> voice, std::shared_ptr<SpeechEngineFactory> engines,
                std::shared_ptr<Clock> clock, LogWriter log = {}, QObject* parent = nullptr);
    ~WordTracker() override;

    Status status() const { return m_status; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<QString>& engineName() const { return m_engineName; }
    SpeechLanguage language() const { return m_language; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<Position>& position() const { return m_position; }
    bool isLost() const { return m_isLost; }
    const std::shared_ptr<SpeechEngine>& engine() const { return m_engine; }
    const Aligner* aligner() const { return m_aligner.get(); }
    int updates() const { return m_updates; }

    // The limit of each candidate's start; 12.0 s unless changed.
    void setStartTimeout(double seconds) { m_startTimeout = seconds; }

    std::function<void(Status)> onStatusChanged;
    std::function<void(int line, int inLine)> onPosition;
    std::function<void(int word)> onWord;
    std::function<void()> onWordsHeard;
    std::function<void(bool lost)> onLostChanged;

    // Starts tracking the prompter's lines. The outcome is read from status(), isRunning(),
    // engineName() and lastError(); nothing is thrown. `engine`, when given, is tried before
    // the candidates.
    QCoro::Task<> start(QList<FormattedLine> lines, QList<ScriptAlias> aliases, QList<int> cueLines,
                        std::optional<TrackingEngineChoice> preferred, std::shared_ptr<SpeechEngine> engine = nullptr);

    // The engine for one choice in one language, or none when it is not available here.
    QCoro::Task<std::shared_ptr<SpeechEngine>> makeEngine(TrackingEngineChoice choice, SpeechLanguage language);

    // Runs `operation` against a limit: throws TimedOut once `seconds` have passed, at once, even
    // when the operation goes on; `whenLate` is called if it then finishes after all. Both are
    // copied before the first suspension.
    QCoro::Task<> withTimeout(double seconds, const std::function<QCoro::Task<>()>& operation,
                              const std::function<void()>& whenLate = {});

    void setStatus(Status status);

    // Ends tracking; safe at any time.
    void stop();

    // One transcript update's text; called by the listening task.
    void handle(const QString& text);

    // The user moved the text to a line by hand: the next match is expected at that line.
    void seek(int line);

    // The same script wrapped anew.
    void updateScript(const QList<FormattedLine>& lines, const QList<int>& cueLines);

    // Moves a running Hebrew tracking onto the Whisper model `ready` that has just become ready,
    // when it is the first prepared Whisper model in the candidate order.
    QCoro::Task<> upgradeEngine(TrackingEngineChoice ready, std::optional<TrackingEngineChoice> preferred);

signals:
    void statusChanged();
    void runningChanged();
    void engineNameChanged();
    void languageChanged();
    void lastErrorChanged();
    void positionChanged();
    void lostChanged();

private:
    void log(const QString& message) const;
    void setRunning(bool running);
    void setEngineName(const std::optional<QString>& name);
    void setLanguage(SpeechLanguage language);
    void setLastError(const std::optional<QString>& error);
    void setLost(bool lost);
    void adopt(std::shared_ptr<SpeechEngine> engine);
    void installSink(const std::shared_ptr<SpeechEngine>& engine);
    void startListening(std::shared_ptr<SpeechEngine> engine);
    void cancelListening();
    std::unique_ptr<Aligner> makeAligner(const QList<FormattedLine>& lines, const QList<int>& cueLines) const;
    bool canUpgrade() const;

    std::shared_ptr<VoiceTap> m_voice;
    std::shared_ptr<SpeechEngineFactory> m_engines;
    std::shared_ptr<Clock> m_clock;
    LogWriter m_log;
    double m_startTimeout = kStartTimeoutSeconds;

    Status m_status = Status::off;
    bool m_isRunning = false;
    std::optional<QString> m_engineName;
    SpeechLanguage m_language = SpeechLanguage::hebrew;
    std::optional<QString> m_lastError;
    std::optional<Position> m_position;
    bool m_isLost = false;
    std::shared_ptr<SpeechEngine> m_engine;
    std::unique_ptr<Aligner> m_aligner;
    std::shared_ptr<bool> m_listenCancelled;  // the running listening task's cancel flag
    int m_startGeneration = 0;
    QList<ScriptAlias> m_aliasesInUse;
    int m_updates = 0;
    QString m_lastText;
    double m_lastWordsAt;
    std::optional<double> m_lastUpdateAt;
};
