/*
 * Turns logind's PrepareForSleep signal into woke(): the constructor subscribes on the bus it is
 * given, the slot passes on only the resume half, and the destructor unsubscribes only if the
 * subscription succeeded.
 */
#include "Platform/LogindWakeNotifier.h"

LogindWakeNotifier::LogindWakeNotifier(QDBusConnection bus, QObject* parent) : WakeNotifier(parent), m_bus(std::move(bus)) {
    // Without a connected bus the object still exists but stays silent, and isWatching() remains
    // false.
    if (!m_bus.isConnected()) return;
    m_watching = m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                               QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

LogindWakeNotifier::~LogindWakeNotifier() {
    if (m_watching)
        m_bus.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void LogindWakeNotifier::prepareForSleep(bool start) {
    // true: about to sleep; false: the system has resumed.
    if (!start) emit woke();
}

std::unique_ptr<WakeNotifier> makeSystemWakeNotifier() {
    return std::make_unique<LogindWakeNotifier>(QDBusConnection::systemBus());
}
