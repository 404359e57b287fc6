#pragma once

#include <QObject>

#include <memory>

// Tells when the computer has woken from sleep (suspend or hibernation), on the main thread.
class WakeNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void woke();
};

// Linux: systemd-logind's PrepareForSleep signal on the system bus, whose argument false
// means the system has resumed. Without a system bus or logind it never signals.
std::unique_ptr<WakeNotifier> makeSystemWakeNotifier();
