#pragma once

#include "TranscriptUpdate.h"

#include <QObject>

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// The stream on which a speech engine publishes its transcript updates. One producer (the
// engine's Continuation, usable from any thread) and one consumer, which awaits next() on a
// thread with an event loop. While the consumer lags, only the newest 16 undelivered updates
// are kept. After finish() the consumer receives what is still buffered, then the end.
class TranscriptStream {
    struct State;

public:
    static constexpr std::size_t kCapacity = 16;

    // The producer side, kept by the engine.
    class Continuation {
    public:
        void yield(TranscriptUpdate update) const;
        // Ends the stream; later updates are dropped.
        void finish() const;

    private:
        friend class TranscriptStream;
        explicit Continuation(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // `co_await stream.next()`: the oldest buffered update, or none once the stream has finished
    // and everything buffered has been delivered. The consumer is resumed through its thread's
    // event loop; destroying a suspended consumer is safe.
    class Next {
    public:
        explicit Next(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Next(Next&&) = default;  // moved into the awaiting coroutine before it suspends
        Next& operator=(Next&&) = delete;
        ~Next();
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> consumer);
        std::optional<TranscriptUpdate> await_resume();

    private:
        std::shared_ptr<State> m_state;
        std::unique_ptr<QObject> m_waker;  // lives on the consumer's thread while it waits
    };

    struct Pair;
    // A new open, empty stream and its producer side.
    static Pair make();

    Next next() const { return Next(m_state); }

private:
    explicit TranscriptStream(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

struct TranscriptStream::Pair {
    TranscriptStream updates;
    Continuation continuation;
};

struct TranscriptStream::State {
    std::mutex lock;
    std::deque<TranscriptUpdate> buffer;
    bool finished = false;
    std::coroutine_handle<> waiting;
    QObject* waker = nullptr;
};
