#pragma once

#include "CadenzoBridge/BridgeSocketPath.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The application's end of the browser bridge: a Unix-domain stream socket on which the relay
// program CadenzoBridge connects once the browser has started it.
//
// The line protocol, both directions:
// - The server writes exactly one line to each relay as soon as it is accepted,
//   {"type":"ack","app":"Cadenzo"} and a line feed (31 bytes), and nothing else, ever.
// - The relay writes one JSON object per line, ended by a line feed: the browser extension's
//   messages and, when it exits, {"type":"bye"}. The server hands over the bytes between two
//   line feeds as they are (a carriage return before the line feed stays part of the line; two
//   line feeds in a row give an empty line). Bytes after the last line feed wait for the rest
//   of their line and are dropped when the connection ends. More bytes waiting without a line
//   feed than the relay's largest message ends the connection.
//
// The server gives the lines no meaning. Its callbacks run on the thread that reads the
// connection, never on the main thread: for one connection every line in order, then exactly
// one onDisconnect; different connections may call at the same time. A receiver copies what it
// gets and moves the work to the main thread itself.
class BridgeServer final {
public:
    using MessageHandler = std::function<void(const QByteArray& line)>;
    using DisconnectHandler = std::function<void()>;

    // A line as long as the relay's largest message is taken whole.
    static constexpr qsizetype kPendingLimitBytes = qsizetype(BridgeSocketPath::kLargestMessageBytes);
    static constexpr qsizetype kReadBytes = 65536;
    static constexpr int kListenBacklog = 4;
    // Relays served at once, well above the one or two a browser keeps open; one more is
    // closed at once, without the acknowledgement. A relay that has closed its end no longer
    // counts, though its last lines may still be being handed over.
    static constexpr int kMaxClients = 64;
    // Connections still being read, the closed ones included: a bound on the server's threads.
    static constexpr int kMaxReaders = 4 * kMaxClients;
    static constexpr char kAckLine[] = "{\"type\":\"ack\",\"app\":\"Cadenzo\"}\n";

    // The socket's path, shared with the relay: $XDG_RUNTIME_DIR/Cadenzo/bridge.sock when the
    // runtime folder exists, else the application-data folder's bridge.sock.
    static QString socketPath();

    // Stores the callbacks; touches no file and no socket.
    BridgeServer(MessageHandler onMessage, DisconnectHandler onDisconnect, QString path = socketPath());
    // Stops accepting, ends every connection (each with its onDisconnect) and waits for the
    // server's threads. The socket file stays behind; the next start replaces it.
    ~BridgeServer();

    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Readies the socket's folder as every socket folder of ours (SocketFolder::prepare(): the
    // user's own, owner-only, shallow enough for the longest socket name of ours), replaces a
    // socket file left by an earlier run, binds and listens — the socket is owner-only (0600)
    // from the moment it exists — then accepts relays on a thread of its own. Returns whether
    // the server listens; when it does not (a folder too deep, not the user's own or that cannot
    // be made, a path too long for a socket address, a failed bind), startError() says why and
    // the bridge stays unavailable for the rest of the run. Called once.
    bool start();
    // Why start() failed, in English for the log; empty after a start that listens.
    QString startError() const { return m_startError; }

    bool isListening() const { return m_listener >= 0; }
    QString path() const { return m_path; }

private:
    void acceptLoop();
    void serveClient(int fd);
    bool waitUnlessStopping(std::chrono::milliseconds delay);
    void reapFinishedClients();
    bool hasRoomLocked() const;

    const MessageHandler m_onMessage;
    const DisconnectHandler m_onDisconnect;
    const QString m_path;
    QString m_startError;
    int m_listener = -1;
    std::thread m_acceptThread;

    std::mutex m_lock;  // guards everything below
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::map<int, std::thread> m_clients;  // open connections by descriptor
    std::vector<std::thread> m_finished;   // threads of ended connections, to be joined
};
