#pragma once

#include "CadenzoKit/RemoteCommand.h"
#include "CadenzoKit/RemoteState.h"

#include <QObject>

// The command router as the control bar sees it: the entry point the phone remote also uses,
// and the two values the remote state reports. The router implements it; `stateChanged` is
// emitted when `followsVoice` or `motion` may have changed.
class CommandRouting : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void handle(const RemoteCommand& command) = 0;
    virtual bool followsVoice() const = 0;
    virtual RemoteState::Motion motion() const = 0;

signals:
    void stateChanged();
};
