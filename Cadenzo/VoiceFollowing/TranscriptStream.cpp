/*
 * Hands transcript updates from a producer to one awaiting coroutine through a State that both
 * ends share and its mutex guards. An await takes the oldest buffered update at once, or parks the
 * coroutine handle with a waker object. The next yield() or finish() takes both out and posts the
 * resumption, so each wait is woken at most once.
 */
#include "TranscriptStream.h"

#include <QMetaObject>

namespace {

// Resumes the waiting consumer through its own thread's event loop, never inside the producer's call.
void wake(std::coroutine_handle<> consumer, QObject* waker) {
    QMetaObject::invokeMethod(waker, [consumer] { consumer.resume(); }, Qt::QueuedConnection);
}

}  // namespace

TranscriptStream::Pair TranscriptStream::make() {
    auto state = std::make_shared<State>();
    return Pair{TranscriptStream(state), Continuation(state)};
}

void TranscriptStream::Continuation::yield(TranscriptUpdate update) const {
    std::lock_guard guard(m_state->lock);
    if (m_state->finished) return;
    // With 16 updates undelivered, a 17th pushes out the first and leaves 2 to 17.
    if (m_state->buffer.size() == kCapacity) m_state->buffer.pop_front();
    m_state->buffer.push_back(std::move(update));
    if (m_state->waiting) {
        wake(std::exchange(m_state->waiting, {}), std::exchange(m_state->waker, nullptr));
    }
}

void TranscriptStream::Continuation::finish() const {
    std::lock_guard guard(m_state->lock);
    if (m_state->finished) return;
    m_state->finished = true;
    if (m_state->waiting) {
        wake(std::exchange(m_state->waiting, {}), std::exchange(m_state->waker, nullptr));
    }
}

TranscriptStream::Next::~Next() {
    if (!m_waker) return;
    {
        // A consumer destroyed while waiting: the producer must not wake it any more. A wake
        // already posted is discarded with the waker.
        std::lock_guard guard(m_state->lock);
        if (m_state->waker == m_waker.get()) {
            m_state->waiting = {};
            m_state->waker = nullptr;
        }
    }
    m_waker.reset();
}

bool TranscriptStream::Next::await_ready() const {
    std::lock_guard guard(m_state->lock);
    return !m_state->buffer.empty() || m_state->finished;
}

bool TranscriptStream::Next::await_suspend(std::coroutine_handle<> consumer) {
    std::lock_guard guard(m_state->lock);
    // Checked again because the lock was free since await_ready(): an update that arrived in
    // between found nobody to wake, and suspending now would miss it. Returning false carries
    // straight on to await_resume().
    if (!m_state->buffer.empty() || m_state->finished) return false;
    Q_ASSERT_X(!m_state->waiting, "TranscriptStream", "a stream has a single consumer");
    // A QObject belongs to the thread that creates it, so the queued wake lands on the consumer's
    // thread.
    m_waker = std::make_unique<QObject>();
    m_state->waiting = consumer;
    m_state->waker = m_waker.get();
    return true;
}

std::optional<TranscriptUpdate> TranscriptStream::Next::await_resume() {
    std::lock_guard guard(m_state->lock);
    if (m_state->buffer.empty()) return std::nullopt;
    TranscriptUpdate update = std::move(m_state->buffer.front());
    m_state->buffer.pop_front();
    return update;
}
