#pragma once

class AppModel;

// Where the application starts library sync: at launch, and again whenever it becomes the
// active application while the user has sync on (there is no push from the server).
namespace SyncWiring {

// Starts sync (it checks the user's choice and the build itself) and refreshes it on every
// activation of the application while "sync.icloud.enabled" is on.
void start(AppModel& app);

}  // namespace SyncWiring
