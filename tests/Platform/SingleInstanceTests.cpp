#include "Platform/SingleInstance.h"

#include "Platform/AppPaths.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>

#include <gtest/gtest.h>

TEST(SingleInstance, aSecondCopyFindsTheFirstAndBringsItForward) {
    const QString name = QStringLiteral("instance-test.sock");
    auto first = makeSystemSingleInstance(name);
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_TRUE(first->claim());
    EXPECT_TRUE(first->claim());  // claiming again keeps the claim

    auto second = makeSystemSingleInstance(name);
    EXPECT_FALSE(second->claim());
    EXPECT_TRUE(second->activateOther());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return activations == 1; }, 2000));

    // Owner-only: nobody else may knock.
    const QFileInfo socket(AppPaths::runtimeFolder() + QLatin1Char('/') + name);
    EXPECT_EQ(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup), QFile::Permissions());

    first.reset();  // the first copy quits: the next copy becomes the running one
    auto third = makeSystemSingleInstance(name);
    EXPECT_TRUE(third->claim());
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
    EXPECT_TRUE(instance->claim());
}
