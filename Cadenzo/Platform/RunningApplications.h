#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The desktop's running applications as slide following sees them: which one is in front,
// which run under a given identifier, and when another one comes to the front. Main thread.
class RunningApplications : public QObject {
    Q_OBJECT

public:
    struct Application {
        QString identifier;     // the application's identifier; may be empty
        qint64 processID = 0;   // 0 when unknown

        friend bool operator==(const Application&, const Application&) = default;
    };

    using QObject::QObject;

    // The application whose window has the focus; none when no window has it or it cannot be
    // told.
    virtual std::optional<Application> frontmost() const = 0;
    // The running applications with this identifier, each process once; empty when none.
    virtual QList<Application> withIdentifier(const QString& identifier) const = 0;

signals:
    // Another application (or another process of one) came to the front.
    void activated();
};

// Linux on X11: the front application is the one owning the window in the root window's
// _NET_ACTIVE_WINDOW, its identifier the class part of that window's WM_CLASS and its process
// the window's _NET_WM_PID; the running applications are those of the windows in
// _NET_CLIENT_LIST; changes of _NET_ACTIVE_WINDOW are watched on a connection of its own. No
// program on Linux carries the identifier of PowerPoint or Keynote, so both count as not
// running. Without an X server (or when it cannot be reached): no front application, nothing
// running, no signal.
std::unique_ptr<RunningApplications> makeSystemRunningApplications();
