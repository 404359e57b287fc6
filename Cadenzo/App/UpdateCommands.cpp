/*
 * Gives the menu its update command key only when there is an updater controller.
 */
#include "UpdateCommands.h"

namespace UpdateCommands {

QStringList commandKeys(bool hasController) {
    return hasController ? QStringList{QStringLiteral("updates.check")} : QStringList{};
}

}  // namespace UpdateCommands
