#pragma once

#include "Platform/WakeNotifier.h"

#include <QDBusConnection>

// The wake signal of logind on a given bus (a test brings its own private bus).
class LogindWakeNotifier final : public WakeNotifier {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

    explicit LogindWakeNotifier(QDBusConnection bus, QObject* parent = nullptr);
    ~LogindWakeNotifier() override;

    // False when the bus is not connected or the signal could not be subscribed to.
    bool isWatching() const { return m_watching; }

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};
