/*
 * Starts library sync and ties its refresh to the application becoming active, reading the user's
 * choice anew each time.
 */
#include "SyncWiring.h"

#include "AppModel.h"

#include <QGuiApplication>

namespace SyncWiring {

void start(AppModel& app) {
    CloudSync& sync = app.sync();
    sync.start();
    // With `sync` as the context object the connection ends when it is destroyed, so the captured
    // reference cannot dangle.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &sync, [&sync](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && sync.isEnabled()) sync.refresh();
    });
}

}  // namespace SyncWiring
