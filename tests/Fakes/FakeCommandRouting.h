#pragma once

#include "Prompter/CommandRouting.h"

#include <QList>

// A command router that records what it is handed and reports settable state.
class FakeCommandRouting final : public CommandRouting {
public:
    QList<RemoteCommand> handled;
    bool follows = false;
    RemoteState::Motion currentMotion = RemoteState::Motion::closed;

    void handle(const RemoteCommand& command) override { handled.append(command); }
    bool followsVoice() const override { return follows; }
    RemoteState::Motion motion() const override { return currentMotion; }

    void setState(bool followsVoice, RemoteState::Motion motion) {
        follows = followsVoice;
        currentMotion = motion;
        emit stateChanged();
    }
};
