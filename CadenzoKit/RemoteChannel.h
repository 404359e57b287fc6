#pragma once

#include "CadenzoKit/RemoteConnection.h"
#include "CadenzoKit/RemoteMessage.h"

#include <functional>
#include <memory>
#include <optional>

// Carries framed RemoteMessages over one connection: reads one frame after the other, hands
// every decoded message to `onMessage`, sends messages, and closes exactly once, telling
// `onClose` why. The three callbacks run on the main thread, each as its own event, in the
// order of what happened. One bad frame closes the channel.
//
// The owner holds the channel (a shared pointer); the connection's handlers hold it weakly, so
// a released channel reacts to nothing more. An owner that drops an open channel cancels it first.
class RemoteChannel : public std::enable_shared_from_this<RemoteChannel> {
public:
    using Error = RemoteConnection::Error;

    static std::shared_ptr<RemoteChannel> create(std::unique_ptr<RemoteConnection> connection);
    ~RemoteChannel();

    RemoteChannel(const RemoteChannel&) = delete;
    RemoteChannel& operator=(const RemoteChannel&) = delete;

    RemoteConnection& connection() const { return *m_connection; }

    std::function<void(const RemoteMessage& message)> onMessage;
    std::function<void()> onReady;
    std::function<void(const std::optional<Error>& error)> onClose;

    // The hook every channel of the process writes its state changes to ("<endpoint>: <state>");
    // RemoteLog::install() points it at the remote log. Main thread only.
    static std::function<void(const QString& line)> log;

    // Once, after the callbacks are set.
    void start();
    // Frames and sends `message`. A message that cannot be framed (a Double that is not
    // finite, or a body over RemoteWire::maxMessage) is dropped and false returned; the
    // channel stays open. Sending after the close is silently lost.
    bool send(const RemoteMessage& message);
    // Cancels the connection; the close follows with no error.
    void cancel();

private:
    explicit RemoteChannel(std::unique_ptr<RemoteConnection> connection);

    static void handleState(const std::weak_ptr<RemoteChannel>& channel, const QString& endpoint,
                            RemoteConnection::State state, const std::optional<Error>& error);
    void close(const std::optional<Error>& error);
    void readHeader();
    void readBody(qsizetype length);

    std::unique_ptr<RemoteConnection> m_connection;
    bool m_closed = false;
};
