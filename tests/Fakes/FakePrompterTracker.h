/*
 * Parks the coroutine of a start on a gate and keeps its handle until finishStart(), stop() or
 * destruction resumes it. At most one start waits at a time, and the resumed caller runs inside
 * the call that released it, so state is updated before each resume.
 */
#pragma once

#include "Prompter/PrompterTracker.h"

#include <coroutine>
#include <utility>

// A word tracker whose start waits until the test finishes it with finishStart(). Like the real
// tracker, a stop or its end supersedes a waiting start, which then returns without an engine.
class FakePrompterTracker final : public PrompterTracker {
public:
    // Lets a start still waiting run to its end while the members exist, rather than stay
    // suspended for good.
    ~FakePrompterTracker() override { endPendingStart(); }

    struct Start {
        QList<FormattedLine> lines;
        QList<ScriptAlias> aliases;
        QList<int> cueLines;
        std::optional<TrackingEngineChoice> preferred;
    };

    QList<Start> starts;
    int stops = 0;
    QList<int> seeks;
    QList<QList<FormattedLine>> updates;
    Status currentStatus = Status::off;
    bool running = false;
    std::optional<QString> name;
    QList<std::pair<int, int>> positions;     // the aligner's word positions
    bool hasAligner = false;

    QCoro::Task<> start(QList<FormattedLine> lines, QList<ScriptAlias> aliases, QList<int> cueLines,
                        std::optional<TrackingEngineChoice> preferred) override {
        starts.append({lines, aliases, cueLines, preferred});
        // A second start during a pending one is recorded but returns at once, as there is room
        // for one waiting handle.
        if (m_pending) co_return;
        m_pending = true;
        co_await Gate{this};
    }
    // Ends the start in progress: running with the engine `engine`, or failed without one.
    void finishStart(std::optional<QString> engine) {
        m_pending = false;
        running = engine.has_value();
        name = engine;
        // The handle is cleared before resuming, so that code run by the resume can call start()
        // again and park a new one.
        if (auto waiter = std::exchange(m_waiter, nullptr)) waiter.resume();
    }
    bool startPending() const { return m_pending; }

    void stop() override {
        ++stops;
        // Cleared before the waiting start resumes, so its caller finds no running engine.
        running = false;
        setStatus(Status::off);
        endPendingStart();
    }
    void seek(int line) override { seeks.append(line); }
    void updateScript(const QList<FormattedLine>& lines, const QList<int>&) override {
        // Script updates are recorded while running and otherwise ignored.
        if (running) updates.append(lines);
    }
    Status status() const override { return currentStatus; }
    bool isRunning() const override { return running; }
    std::optional<QString> engineName() const override { return name; }
    QString engineDisplayName(const QString& engine) const override { return QStringLiteral("Engine ") + engine; }
    std::optional<std::pair<int, int>> wordPosition(int word) const override {
        // Without an aligner, or for an index outside the list, there is no position.
        if (!hasAligner || word < 0 || word >= positions.size()) return std::nullopt;
        return positions[word];
    }

    void setStatus(Status status) {
        if (status == currentStatus) return;
        // Stored before the callback, which can then read the new status; an unchanged status
        // triggers no callback.
        currentStatus = status;
        if (onStatusChanged) onStatusChanged(status);
    }

private:
    void endPendingStart() {
        if (!m_pending) return;
        m_pending = false;
        if (auto waiter = std::exchange(m_waiter, nullptr)) waiter.resume();
    }
    struct Gate {
        FakePrompterTracker* tracker;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { tracker->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> m_waiter;
    bool m_pending = false;
};
