#pragma once

#include "CadenzoKit/RemoteCommand.h"
#include "CadenzoKit/RemoteState.h"

#include <QString>

#include <optional>
#include <utility>

// What the remote server needs of the command router: run a phone's command, build the
// snapshot phones show, and hand out the selected script's text. Main thread only.
class RemoteRouting {
public:
    virtual ~RemoteRouting() = default;

    virtual void handle(const RemoteCommand& command) = 0;
    virtual RemoteState remoteState() const = 0;
    // The raw title and body to send a phone that asked for the script, or nothing.
    virtual std::optional<std::pair<QString, QString>> scriptPayload() = 0;
};
