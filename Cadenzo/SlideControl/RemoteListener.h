#pragma once

#include "CadenzoKit/RemoteConnection.h"
#include "CadenzoKit/RemoteSecurity.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// A TLS 1.2 pre-shared-key listener that advertises itself as a "_cadenzo._tcp" DNS-SD
// service, as the remote server uses one: it hands over each new connection unstarted and
// reports its own states, both on the main thread and never from inside start() or cancel().
class RemoteListener {
public:
    enum class State { ready, failed, cancelled };

    // How the listener is advertised.
    struct Advertisement {
        QString name;
        QList<std::pair<QString, QString>> txt;
        // The second listener of the same name (the pairing listener): see ServiceAdvertiser.
        bool secondary = false;
    };

    // Makes a listener on a free port; none, with `error` set, when that fails.
    using Factory = std::function<std::unique_ptr<RemoteListener>(RemoteParameters parameters, const Advertisement& advertisement,
                                                                  QString* error)>;

    virtual ~RemoteListener() = default;

    std::function<void(std::unique_ptr<RemoteConnection> connection)> onConnection;
    // `error` describes a failure; empty for the other states.
    std::function<void(State state, const QString& error)> onState;

    // Starts accepting and advertising; ready follows.
    virtual void start() = 0;
    // Stops accepting and withdraws the advertisement; cancelled follows. Connections already
    // handed over stay open.
    virtual void cancel() = 0;
};
