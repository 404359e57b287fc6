#pragma once

#include <QStringList>

// The application menu's update commands: the one command "updates.check" when an updater
// exists, none otherwise. On Linux no updater exists, so the group stays empty.
namespace UpdateCommands {

QStringList commandKeys(bool hasController);

}  // namespace UpdateCommands
