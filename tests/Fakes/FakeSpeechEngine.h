/*
 * Scripted speech engines and the factory that hands them out, for testing code that chooses and
 * starts an engine. A test queues engines with add() and keeps the shared pointer, through which
 * it counts calls and sends transcript text after makeEngine() has given the engine away. Gates
 * suspend start() or isAvailable() midway so the test can act in between; opening one resumes the
 * coroutine inside the test's own call.
 */
#pragma once

#include "VoiceFollowing/SpeechEngine.h"
#include "VoiceFollowing/SpeechEngineError.h"
#include "VoiceFollowing/SpeechEngineFactory.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A door a coroutine waits at until the test opens it.
class FakeGate {
public:
    auto wait() {
        struct Awaiter {
            FakeGate& gate;
            bool await_ready() const noexcept { return gate.m_open; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { gate.m_waiter = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }
    bool isWaiting() const { return bool(m_waiter); }
    void open() {
        m_open = true;
        // The handle is cleared before resuming, because the coroutine runs on inside this call
        // and may wait here again or end. The gate stays open, so later waits pass without
        // suspending.
        if (m_waiter) std::exchange(m_waiter, {}).resume();
    }

private:
    bool m_open = false;
    // Holds one handle, so only one coroutine may wait at a time: a second would replace the
    // first, which open() could then no longer resume.
    std::coroutine_handle<> m_waiter;
};

// A speech engine whose start succeeds, throws, or waits at a gate (hangs until the test opens
// it, then succeeds or throws), and whose transcript updates the test sends.
class FakeSpeechEngine final : public SpeechEngine {
public:
    enum class Start { succeed, fail, wait };

    explicit FakeSpeechEngine(QString name, Start behaviour = Start::succeed, std::exception_ptr error = {})
        : m_name(std::move(name)), m_behaviour(behaviour), m_error(std::move(error)) {
        auto pair = TranscriptStream::make();
        m_updates = std::make_unique<TranscriptStream>(pair.updates);
        m_continuation = std::make_unique<TranscriptStream::Continuation>(pair.continuation);
    }

    QString name() const override { return m_name; }

    QCoro::Task<void> start() override {
        ++startCalls;
        if (m_behaviour == Start::wait) co_await gate.wait();
        // Checked after the gate, so an error handed over while start() hangs is still thrown;
        // startsFinished then stays behind startCalls.
        if (m_error) std::rethrow_exception(m_error);
        ++startsFinished;
    }

    void feed(std::span<const float> samples, double sampleRate) override {
        fedSamples += int(samples.size());
        lastRate = sampleRate;
    }

    void stop() override {
        ++stopCalls;
        m_continuation->finish();
    }

    TranscriptStream updates() const override { return *m_updates; }

    void send(const QString& text) const { m_continuation->yield(TranscriptUpdate{text, false, 0.0}); }
    // Lets a waiting start go on; `error` makes it throw.
    void finishStart(std::exception_ptr error = {}) {
        // Must be set before the gate opens, since open() runs the rest of start() before
        // returning. It also replaces the constructor's error, so calling without one lets a
        // waiting start succeed.
        m_error = std::move(error);
        gate.open();
    }

    bool whisper = false;
    FakeGate gate;
    int startCalls = 0;
    int startsFinished = 0;
    int stopCalls = 0;
    // Atomic so a test can read them while another thread is in feed(). They are stored one after
    // the other, so a reader may see the new count with the old rate.
    std::atomic<int> fedSamples{0};
    std::atomic<double> lastRate{0.0};

private:
    QString m_name;
    Start m_behaviour;
    std::exception_ptr m_error;
    std::unique_ptr<TranscriptStream> m_updates;
    std::unique_ptr<TranscriptStream::Continuation> m_continuation;
};

// Makes the engines the test put up for each choice; every answer is a field the test sets.
class FakeSpeechEngineFactory final : public SpeechEngineFactory {
public:
    QCoro::Task<bool> isAvailable(TrackingEngineChoice choice, SpeechLanguage language) override {
        ++availabilityAsks;
        if (holdAvailability) co_await availabilityGate.wait();
        // Evaluated after the gate, so changes made while the question is held count. The language
        // matters for dictation alone: an unset dictationLanguages allows every language, an empty
        // set none.
        co_return available.contains(choice) && (!dictationLanguages || choice != TrackingEngineChoice::dictation
                                                 || dictationLanguages->contains(language));
    }
    bool isDownloaded(TrackingEngineChoice choice) const override { return downloaded.contains(choice); }
    bool isPrepared(TrackingEngineChoice choice) const override { return prepared.contains(choice); }

    std::shared_ptr<SpeechEngine> makeEngine(TrackingEngineChoice choice, SpeechLanguage language) override {
        made.append({choice, language});
        auto& queue = engines[choice];
        // Each queued engine goes out once, oldest first: after two add() calls for a choice, the
        // third request gets null, yet it is still recorded in `made` and the choice stays in
        // `available`.
        if (queue.isEmpty()) return nullptr;
        return queue.takeFirst();
    }
    bool isWhisper(const SpeechEngine& engine) const override {
        const auto* fake = dynamic_cast<const FakeSpeechEngine*>(&engine);
        return fake && fake->whisper;
    }

    // Puts up an engine for the choice (available from then on) and returns it.
    std::shared_ptr<FakeSpeechEngine> add(TrackingEngineChoice choice, std::shared_ptr<FakeSpeechEngine> engine) {
        available.insert(choice);
        engines[choice].append(engine);
        return engine;
    }

    QSet<TrackingEngineChoice> available;
    QSet<TrackingEngineChoice> downloaded;
    QSet<TrackingEngineChoice> prepared;
    std::optional<QSet<SpeechLanguage>> dictationLanguages;
    QHash<TrackingEngineChoice, QList<std::shared_ptr<FakeSpeechEngine>>> engines;
    QList<std::pair<TrackingEngineChoice, SpeechLanguage>> made;
    bool holdAvailability = false;
    FakeGate availabilityGate;
    int availabilityAsks = 0;
};
