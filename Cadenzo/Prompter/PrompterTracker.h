#pragma once

#include "Scripts/FormattedLine.h"
#include "Scripts/ScriptAlias.h"
#include "VoiceFollowing/TrackingEngineChoice.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// What the prompter controller needs of the word tracker, which follows the presenter through
// the shown lines. The application hands in the real tracker behind this interface; tests use
// a fake. Main thread only.
class PrompterTracker {
public:
    enum class Status { off, loading, following, searching, unavailable };

    virtual ~PrompterTracker() = default;

    // Chooses and starts a speech engine for the lines (end line included) and listens; returns
    // when the start has succeeded or failed, which isRunning() then tells. Never throws.
    virtual QCoro::Task<> start(QList<FormattedLine> lines, QList<ScriptAlias> aliases, QList<int> cueLines,
                                std::optional<TrackingEngineChoice> preferred) = 0;
    virtual void stop() = 0;
    // Moves the tracker's place to the first word on or after `line`.
    virtual void seek(int line) = 0;
    // The rewrapped lines and the cue start lines; keeps the word it is at. Only while running.
    virtual void updateScript(const QList<FormattedLine>& lines, const QList<int>& cueLines) = 0;
    virtual Status status() const = 0;
    virtual bool isRunning() const = 0;
    virtual std::optional<QString> engineName() const = 0;
    // The text shown to the presenter for a speech engine or model name.
    virtual QString engineDisplayName(const QString& engineName) const = 0;
    // Word `word`'s line and its index among that line's words; none without a running aligner
    // or for a word outside the script.
    virtual std::optional<std::pair<int, int>> wordPosition(int word) const = 0;

    std::function<void(int)> onWord;             // a script word was matched
    std::function<void()> onWordsHeard;          // new recognised text arrived
    std::function<void(bool)> onLostChanged;     // the reader's place was lost (true) or found
    std::function<void(Status)> onStatusChanged;
};
