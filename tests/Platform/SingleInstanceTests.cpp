#include "Platform/SingleInstance.h"

#include "Platform/AppPaths.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>

#include <gtest/gtest.h>

#include <functional>

TEST(SingleInstance, aSecondCopyFindsTheFirstAndBringsItForward) {
    const QString name = QStringLiteral("instance-test.sock");
    auto first = makeSystemSingleInstance(name);
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first->claim(), SingleInstance::Claim::claimed);
    EXPECT_EQ(first->claim(), SingleInstance::Claim::claimed);  // claiming again keeps the claim

    auto second = makeSystemSingleInstance(name);
    EXPECT_EQ(second->claim(), SingleInstance::Claim::otherCopyRuns);
    EXPECT_TRUE(second->activateOther());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return activations == 1; }, 2000));

    // Owner-only: nobody else may knock.
    const QFileInfo socket(AppPaths::runtimeFolder() + QLatin1Char('/') + name);
    EXPECT_EQ(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup), QFile::Permissions());

    first.reset();  // the first copy quits: the next copy becomes the running one
    auto third = makeSystemSingleInstance(name);
    EXPECT_EQ(third->claim(), SingleInstance::Claim::claimed);
}

TEST(SingleInstance, aSocketLeftByACrashedCopyIsTakenOver) {
    const QString name = QStringLiteral("stale-test.sock");
    const QString path = AppPaths::runtimeFolder() + QLatin1Char('/') + name;
    AppPaths::ensureFolder(AppPaths::runtimeFolder());
    {
        QFile stale(path);  // a leftover file nobody listens on
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    auto instance = makeSystemSingleInstance(name);
    EXPECT_EQ(instance->claim(), SingleInstance::Claim::claimed);
}

// Where the guard cannot be set up and nobody answers, no other copy is known to run: the claim
// says the copy is unguarded and why, never that another copy runs — for every copy started.
TEST(SingleInstance, aGuardThatCannotBeSetUpIsNotAnotherCopy) {
    const QString runtime = AppPaths::runtimeFolder();
    struct Case {
        const char* what;
        QString name;
        std::function<void()> arrange;
        std::function<void()> restore;
        const char* reason;
    };
    const QString blockedParent = TestSupport::freshFolder(QStringLiteral("runtime-blocked"));
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const Case cases[] = {
        {"a socket path longer than a local socket may hold", QStringLiteral("%1.sock").arg(QString(120, u'x')), [] {}, [] {},
         "longer than a local socket"},
        {"a runtime folder that cannot be made", QStringLiteral("instance.sock"),
         [&] {
             // The runtime folder's place is taken by a file.
             QFile blocker(blockedParent + QStringLiteral("/Cadenzo"));
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(blockedParent));
         },
         [&] { qputenv("XDG_RUNTIME_DIR", previousRuntime); }, "cannot be made"},
    };
    for (const Case& c : cases) {
        c.arrange();
        auto first = makeSystemSingleInstance(c.name);
        auto second = makeSystemSingleInstance(c.name);
        EXPECT_EQ(first->claim(), SingleInstance::Claim::unguarded) << c.what;
        EXPECT_TRUE(first->unguardedReason().contains(QLatin1String(c.reason))) << c.what << ": " << first->unguardedReason().toStdString();
        EXPECT_EQ(second->claim(), SingleInstance::Claim::unguarded) << c.what;
        EXPECT_FALSE(second->activateOther()) << c.what;
        c.restore();
    }
    EXPECT_EQ(AppPaths::runtimeFolder(), runtime);
}
