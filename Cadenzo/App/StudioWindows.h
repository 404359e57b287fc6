#pragma once

#include "StudioWindow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

class AppModel;

// The studio windows of the application: at most one per script (and one without a script).
// Opening a script's studio again brings its window forward. Windows delete themselves when
// closed; those still open when the application ends are closed with it. Main thread only.
class StudioWindows final : public QObject {
    Q_OBJECT

public:
    explicit StudioWindows(AppModel& app, QObject* parent = nullptr);
    ~StudioWindows() override;

    // What new windows run on; by default the system's devices and power state.
    StudioWindowServices services;

    // The store of the projects folder the windows use.
    ProjectStore projectStore() const;

    // Shows the studio window of `scriptID`, made when there is none.
    StudioWindow* open(const std::optional<QUuid>& scriptID);
    // The open window of `scriptID`, or none.
    StudioWindow* window(const std::optional<QUuid>& scriptID) const;
    QList<StudioWindow*> windows() const;

signals:
    void windowOpened(StudioWindow* window);

private:
    AppModel& m_app;
    std::unique_ptr<PowerState> m_power;
    QHash<QUuid, QPointer<StudioWindow>> m_windows;  // a null id for the window without script
};
