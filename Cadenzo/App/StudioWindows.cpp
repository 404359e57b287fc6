/*
 * Keeps a table from script id to window and makes a window only when the table has no live one.
 * The entries are guarded pointers, so a window that deletes itself on closing reads as null; its
 * entry stays until the next open() for that script overwrites it. Each new window gets a copy of
 * `services` as it stands at that moment.
 */
#include "StudioWindows.h"

StudioWindows::StudioWindows(AppModel& app, QObject* parent)
    : QObject(parent), m_app(app), m_power(makeSystemPowerState()) {
    services.power = m_power.get();
}

StudioWindows::~StudioWindows() {
    // The windows hold a plain pointer to the power state by default, so they must go before
    // m_power is destroyed.
    for (const QPointer<StudioWindow>& window : std::as_const(m_windows))
        if (window) delete window.data();
}

ProjectStore StudioWindows::projectStore() const {
    return ProjectStore(services.projectsRoot.isEmpty() ? ProjectStore::defaultRoot() : services.projectsRoot);
}

StudioWindow* StudioWindows::window(const std::optional<QUuid>& scriptID) const {
    return m_windows.value(scriptID.value_or(QUuid())).data();
}

QList<StudioWindow*> StudioWindows::windows() const {
    QList<StudioWindow*> open;
    for (const QPointer<StudioWindow>& window : m_windows)
        if (window) open << window.data();
    return open;
}

StudioWindow* StudioWindows::open(const std::optional<QUuid>& scriptID) {
    StudioWindow* existing = window(scriptID);
    if (!existing) {
        existing = new StudioWindow(m_app, scriptID, services);
        existing->setAttribute(Qt::WA_DeleteOnClose);
        m_windows.insert(scriptID.value_or(QUuid()), existing);
        emit windowOpened(existing);
    }
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    existing->setWindowState((existing->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    existing->show();
    existing->raise();
    existing->activateWindow();
    return existing;
}
