/*
 * Runs a read loop over one connection: the ready state starts a header read, the header gives the
 * body's length, and a decoded body starts the next header read. Whatever the owner must hear is
 * posted to the main thread as a queued event, so callbacks arrive in the order they were posted.
 * An error, a bad frame or the cancelled state ends in close(), where m_closed lets only the first
 * call through. Sending does not touch the read loop.
 */
#include "CadenzoKit/RemoteChannel.h"

#include "CadenzoKit/RemoteWire.h"

#include <QCoreApplication>
#include <QMetaObject>

std::function<void(const QString&)> RemoteChannel::log;

namespace {

// Runs `job` as its own event on the main thread, after the current handler has returned.
void onMainThread(std::function<void()> job) {
    // Queued even when the caller is already on the main thread, so a callback never runs inside
    // the code that caused it. With no application object the job is dropped.
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

}  // namespace

std::shared_ptr<RemoteChannel> RemoteChannel::create(std::unique_ptr<RemoteConnection> connection) {
    // The constructor is private, which rules out std::make_shared. The object must be owned by a
    // shared pointer before start(), since weak_from_this() is empty otherwise.
    return std::shared_ptr<RemoteChannel>(new RemoteChannel(std::move(connection)));
}

RemoteChannel::RemoteChannel(std::unique_ptr<RemoteConnection> connection) : m_connection(std::move(connection)) {}

RemoteChannel::~RemoteChannel() = default;

void RemoteChannel::start() {
    // Copied into the handler so that a state change can still be logged with its endpoint after
    // the channel is gone.
    const QString endpoint = m_connection->endpointText();
    std::weak_ptr<RemoteChannel> weak = weak_from_this();
    m_connection->setStateHandler([weak, endpoint](RemoteConnection::State state, const std::optional<Error>& error) {
        handleState(weak, endpoint, state, error);
    });
    m_connection->start();
}

void RemoteChannel::handleState(const std::weak_ptr<RemoteChannel>& weak, const QString& endpoint,
                                RemoteConnection::State state, const std::optional<Error>& error) {
    if (log) log(endpoint + QStringLiteral(": ") + RemoteConnection::stateText(state, error));
    switch (state) {
    case RemoteConnection::State::ready:
        // Posted before the first read begins, so onReady is queued ahead of any message.
        onMainThread([weak] {
            if (auto channel = weak.lock(); channel && channel->onReady) channel->onReady();
        });
        if (auto channel = weak.lock()) channel->readHeader();
        break;
    case RemoteConnection::State::waiting:
    case RemoteConnection::State::failed:
        // Waiting without an error leaves the channel open; waiting with one closes it just as a
        // failure does.
        if (!error) break;
        if (auto channel = weak.lock()) channel->close(error);
        break;
    case RemoteConnection::State::cancelled:
        if (auto channel = weak.lock()) channel->close(std::nullopt);
        break;
    case RemoteConnection::State::setup:
    case RemoteConnection::State::preparing:
        break;
    }
}

void RemoteChannel::close(const std::optional<Error>& error) {
    if (m_closed) return;
    // Set before cancel(), so the cancelled state that follows finds the channel closed and cannot
    // replace the first reason. The job below holds the channel strongly, which lets onClose run
    // even if the owner lets go meanwhile.
    m_closed = true;
    m_connection->cancel();
    onMainThread([channel = shared_from_this(), error] {
        if (channel->onClose) channel->onClose(error);
    });
}

void RemoteChannel::readHeader() {
    std::weak_ptr<RemoteChannel> weak = weak_from_this();
    m_connection->receive(RemoteWire::headerSize, RemoteWire::headerSize,
                          [weak](std::optional<QByteArray> data, bool, std::optional<Error> error) {
                              auto channel = weak.lock();
                              if (!channel) return;
                              if (error) return channel->close(error);
                              if (data) {
                                  if (const auto length = RemoteWire::decodeLength(*data)) return channel->readBody(*length);
                              }
                              channel->close(std::nullopt);
                          });
}

void RemoteChannel::readBody(qsizetype length) {
    std::weak_ptr<RemoteChannel> weak = weak_from_this();
    m_connection->receive(length, length, [weak, length](std::optional<QByteArray> data, bool, std::optional<Error> error) {
        auto channel = weak.lock();
        if (!channel) return;
        if (error) return channel->close(error);
        // A body cut short by the end of the stream is never decoded, even where its first
        // bytes would happen to read as a message.
        if (!data || data->size() != length) return channel->close(std::nullopt);
        try {
            RemoteMessage message = RemoteWire::decode(*data);
            onMainThread([channel, message = std::move(message)] {
                if (channel->onMessage) channel->onMessage(message);
            });
        } catch (const RemoteCodingError&) {
            return channel->close(std::nullopt);
        }
        // The next read starts only here, after the body is complete and its message queued, which
        // keeps one read at a time and the messages in order.
        channel->readHeader();
    });
}

bool RemoteChannel::send(const RemoteMessage& message) {
    QByteArray frame;
    try {
        frame = RemoteWire::encode(message);
    } catch (const RemoteCodingError&) {
        return false;
    }
    // The completion is ignored: true means the message was framed and handed over, not that it
    // arrived.
    m_connection->send(std::move(frame), [](std::optional<Error>) {});
    return true;
}

// m_closed stays false here. The close comes through the cancelled state, and close() then calls
// cancel() on the connection a second time.
void RemoteChannel::cancel() { m_connection->cancel(); }
