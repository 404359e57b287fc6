// logind's sleep signal on a private bus, sent by the test under logind's name.

#include "PrivateBus.h"

#include "Platform/LogindWakeNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

// Three connections to one private bus play the parts: one that owns logind's service name, the
// notifier's own, and a stranger's. Each has its own connection name, because connectToBus() hands
// back the existing connection when a name is used again.
TEST(LogindWakeNotifier, signalsOnceWhenTheSystemHasResumed) {
    QString why;
    const std::unique_ptr<PrivateBus> bus = PrivateBus::start(QStringLiteral("logind-bus"), &why);
    if (!bus) GTEST_SKIP() << why.toStdString();
    QDBusConnection logind = QDBusConnection::connectToBus(bus->address(), QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.isConnected());
    // The name has to be owned before the signals go out, since the sender's ownership of it is
    // what sets them apart from the stranger's.
    ASSERT_TRUE(logind.registerService(QString::fromLatin1(LogindWakeNotifier::kService)));

    LogindWakeNotifier notifier(QDBusConnection::connectToBus(bus->address(), QStringLiteral("cadenzo")));
    ASSERT_TRUE(notifier.isWatching());
    int wakes = 0;
    QObject::connect(&notifier, &WakeNotifier::woke, [&] { ++wakes; });

    // The signal's one argument is true just before the system sleeps and false once it has
    // resumed.
    const auto prepareForSleep = [&](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(LogindWakeNotifier::kPath),
                                                         QString::fromLatin1(LogindWakeNotifier::kInterface), QStringLiteral("PrepareForSleep"));
        signal << start;
        logind.send(signal);
    };
    prepareForSleep(true);
    // The absence of a wake can only be shown by letting some time pass, hence a wait that cannot
    // succeed.
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(wakes, 0);  // going to sleep is no wake
    prepareForSleep(false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return wakes == 1; }));

    // The same signal from another sender is not logind's.
    QDBusConnection other = QDBusConnection::connectToBus(bus->address(), QStringLiteral("impostor"));
    // Path, interface, member and argument all match the signal that counted above; only the
    // sender differs.
    QDBusMessage forged = QDBusMessage::createSignal(QString::fromLatin1(LogindWakeNotifier::kPath),
                                                     QString::fromLatin1(LogindWakeNotifier::kInterface), QStringLiteral("PrepareForSleep"));
    forged << false;
    other.send(forged);
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(wakes, 1);

    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

TEST(LogindWakeNotifier, withoutABusItWatchesNothing) {
    LogindWakeNotifier notifier(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere")));
    EXPECT_FALSE(notifier.isWatching());
}
