#include "Platform/SingleInstance.h"

#include "Platform/AppPaths.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SocketFolder.h"
#include "Platform/ToolkitTranslations.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

using Claim = SingleInstance::Claim;
using Activation = SingleInstance::Activation;

namespace {

QString inRuntimeFolder(const QString& name) { return AppPaths::runtimeFolder() + QLatin1Char('/') + name; }

// Another copy's hold on the claim, as the test plays it: the lock on the instance's lock file,
// which the kernel keeps until it is let go (the copy ends).
FileDescriptor holdLock(const QString& lockName) {
    AppPaths::ensureFolder(AppPaths::runtimeFolder());
    FileDescriptor lock(::open(QFile::encodeName(inRuntimeFolder(lockName)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    return lock;
}

ino_t inode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

bool hasHebrew(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0590 && c.unicode() <= 0x05FF; });
}

}  // namespace

TEST(SingleInstance, aSecondCopyFindsTheFirstAndBringsItForward) {
    const QString name = QStringLiteral("instance-test.sock");
    auto first = makeSystemSingleInstance(name);
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first->claim(), Claim::claimed);
    EXPECT_EQ(first->claim(), Claim::claimed);  // claiming again keeps the claim
    EXPECT_EQ(first->unreachableReason(), QString());

    auto second = makeSystemSingleInstance(name);
    EXPECT_EQ(second->claim(), Claim::otherCopyRuns);
    // Answered once the first copy has come forward.
    EXPECT_EQ(second->activateOther(), Activation::answered);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(second->activateOther(), Activation::answered);
    EXPECT_EQ(activations, 2);

    // Owner-only: nobody else may knock, nor take the lock.
    for (const QString& file : {name, QStringLiteral("instance-test.lock")})
        EXPECT_EQ(QFileInfo(inRuntimeFolder(file)).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                  QFile::Permissions())
            << file.toStdString();

    first.reset();  // the first copy quits: the next copy becomes the running one
    EXPECT_FALSE(QFileInfo::exists(inRuntimeFolder(name)));
    auto third = makeSystemSingleInstance(name);
    EXPECT_EQ(third->claim(), Claim::claimed);
}

// Each request to come forward raises the running copy once and is answered once; anything else,
// silence included, raises nothing and ends the connection.
TEST(SingleInstance, eachRequestRaisesTheRunningCopyOnce) {
    auto running = makeSystemSingleInstance(QStringLiteral("requests-test.sock"));
    ASSERT_EQ(running->claim(), Claim::claimed);
    int activations = 0;
    QObject::connect(running.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    struct Case {
        QByteArray request;
        QByteArray afterTheAnswer;  // written once the answer has come
        int raises;
        QByteArray answer;
    };
    const Case cases[] = {
        {"activate\n", "", 1, "activated\n"},
        {"activate\nactivate\n", "", 1, "activated\n"},
        {"activate\n", "activate\n", 1, "activated\n"},
        {"quit\n", "", 0, ""},
        {QByteArray(65, 'a'), "", 0, ""},
        {"", "", 0, ""},
    };
    for (const Case& c : cases) {
        activations = 0;
        QLocalSocket client;
        client.connectToServer(inRuntimeFolder(QStringLiteral("requests-test.sock")));
        ASSERT_TRUE(client.waitForConnected(1000));
        client.write(c.request);
        if (!c.afterTheAnswer.isEmpty()) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return client.canReadLine(); }, 10000));
            client.write(c.afterTheAnswer);
        }
        // The running copy ends every connection, answered or not, a silent one after a while.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }, 20000)) << c.request.toStdString();
        EXPECT_EQ(activations, c.raises) << c.request.toStdString();
        EXPECT_EQ(client.readAll(), c.answer) << c.request.toStdString();
    }
}

// What a crashed copy leaves (its socket file, unlocked lock file) is taken over.
TEST(SingleInstance, aSocketLeftByACrashedCopyIsTakenOver) {
    const QString name = QStringLiteral("stale-test.sock");
    const QString path = inRuntimeFolder(name);
    AppPaths::ensureFolder(AppPaths::runtimeFolder());
    const std::function<void()> leftovers[] = {
        [&] {
            QFile stale(path);  // a leftover file nobody listens on
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        },
        [&] {
            QString fault;
            SocketFolder::listen(path, 1, fault);  // a socket whose process is gone
            ASSERT_EQ(fault, QString());
        },
    };
    for (const auto& leaveBehind : leftovers) {
        QFile(inRuntimeFolder(QStringLiteral("stale-test.lock"))).open(QIODevice::WriteOnly);
        leaveBehind();
        auto instance = makeSystemSingleInstance(name);
        EXPECT_EQ(instance->claim(), Claim::claimed);
        auto second = makeSystemSingleInstance(name);
        EXPECT_EQ(second->claim(), Claim::otherCopyRuns);
        EXPECT_EQ(second->activateOther(), Activation::answered);
    }
}

// A copy that holds the claim keeps it however it fails to answer, hung (its socket queues the
// request nobody reads) or deaf (no socket at all): a later copy never takes its place nor
// touches its socket, and says what came of its request. Only when the copy ends is the claim free.
TEST(SingleInstance, aCopyThatHoldsTheClaimKeepsItWhetherOrNotItAnswers) {
    const QString name = QStringLiteral("held-test.sock");
    const QString path = inRuntimeFolder(name);
    struct Case {
        const char* what;
        bool listens;
        Activation activation;
    };
    const Case cases[] = {{"hung", true, Activation::notAnswered}, {"deaf", false, Activation::notReached}};
    for (const Case& c : cases) {
        QFile::remove(path);
        FileDescriptor lock = holdLock(QStringLiteral("held-test.lock"));
        QString fault;
        FileDescriptor listener;
        if (c.listens) listener = SocketFolder::listen(path, 1, fault);
        ASSERT_EQ(fault, QString());
        const ino_t socket = inode(path);

        auto later = makeSystemSingleInstance(name);
        EXPECT_EQ(later->claim(), Claim::otherCopyRuns) << c.what;
        EXPECT_EQ(later->activateOther(), c.activation) << c.what;
        EXPECT_EQ(later->claim(), Claim::otherCopyRuns) << c.what;
        EXPECT_EQ(inode(path), socket) << c.what << ": the holder's socket was replaced or made";

        lock.reset(-1);  // the holder ends
        EXPECT_EQ(later->claim(), Claim::claimed) << c.what;
    }
}

// Where the guard cannot be set up, no other copy is known to run: the claim says the copy is
// unguarded and why, never that another copy runs — for every copy started.
TEST(SingleInstance, aGuardThatCannotBeSetUpIsNotAnotherCopy) {
    const QString runtime = AppPaths::runtimeFolder();
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restoreRuntime = [&] { qputenv("XDG_RUNTIME_DIR", previousRuntime); };
    // A runtime folder of its own for a case: its "Cadenzo" is where the sockets go.
    const auto runtimeFolder = [](const QString& name) {
        const QString folder = TestSupport::freshFolder(name);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        return folder;
    };
    const passwd* nobody = ::getpwnam("nobody");
    struct Case {
        const char* what;
        QString name;
        std::function<void()> arrange;
        const char* reason;
        std::function<void()> verify = [] {};  // after both claims
    };
    const Case cases[] = {
        {"a socket path longer than a local socket may hold", QStringLiteral("%1.sock").arg(QString(120, u'x')), [] {},
         "longer than a local socket"},
        {"a runtime folder that cannot be made", QStringLiteral("instance.sock"),
         [&] {
             // The runtime folder's place is taken by a file.
             QFile blocker(runtimeFolder(QStringLiteral("runtime-blocked")) + QStringLiteral("/Cadenzo"));
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         "cannot be made"},
        // The bridge's name would fit here, and so would this one: the depth is judged by the
        // longest socket name of ours, so every socket of ours listens there or none does.
        {"a runtime folder too deep for the longest socket name", QStringLiteral("short.sock"),
         [&] {
             const QString folder = runtimeFolder(QStringLiteral("runtime-deep"));
             const QString deep = folder + u'/' + QString(94 - int(sizeof "/Cadenzo" - 1) - int(folder.size()) - 1, u'd');
             ASSERT_TRUE(QDir().mkpath(deep));
             qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
             ASSERT_EQ(QFile::encodeName(AppPaths::runtimeFolder()).size(), 94);
         },
         "longer than a local socket"},
        {"a runtime folder another user owns, open to all", QStringLiteral("instance.sock"),
         [&] {
             const QString folder = runtimeFolder(QStringLiteral("runtime-other")) + QStringLiteral("/Cadenzo");
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
         },
         "owned by another user",
         [] {
             struct stat info {};
             ASSERT_EQ(::stat(QFile::encodeName(AppPaths::runtimeFolder()).constData(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0777u) << "another user's folder was changed";
         }},
    };
    for (const Case& c : cases) {
        if (QLatin1String(c.reason) == QLatin1String("owned by another user") && (::geteuid() != 0 || nobody == nullptr)) {
            // Only root can make a folder of another user; the rule alone is tested below.
            continue;
        }
        c.arrange();
        auto first = makeSystemSingleInstance(c.name);
        auto second = makeSystemSingleInstance(c.name);
        EXPECT_EQ(first->claim(), Claim::unguarded) << c.what;
        EXPECT_TRUE(first->unguardedReason().contains(QLatin1String(c.reason))) << c.what << ": " << first->unguardedReason().toStdString();
        EXPECT_EQ(second->claim(), Claim::unguarded) << c.what;
        EXPECT_EQ(second->activateOther(), Activation::notReached) << c.what;
        c.verify();
        // Nothing of the guard's is left in the folder.
        for (const QString& file : {c.name, QFileInfo(c.name).completeBaseName() + QStringLiteral(".lock")})
            EXPECT_FALSE(QFileInfo::exists(inRuntimeFolder(file))) << c.what << ": " << file.toStdString();
        restoreRuntime();
    }
    EXPECT_EQ(AppPaths::runtimeFolder(), runtime);
}

// The rules by which a folder holds the sockets, on the status a folder could have.
TEST(SocketFolder, holdsSocketsOnlyInAPrivateFolderOfTheUsersOwnThatIsShallowEnough) {
    const uid_t user = 1000;
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* fault;  // none: the folder is used
    };
    const Case cases[] = {
        {"the user's own private folder", S_IFDIR | 0700, user, nullptr},
        {"a folder the user alone may read", S_IFDIR | 0500, user, nullptr},
        {"another user's private folder", S_IFDIR | 0700, user + 1, "owned by another user"},
        {"root's folder", S_IFDIR | 0700, 0, "owned by another user"},
        {"a folder the group may enter", S_IFDIR | 0710, user, "open to other users (mode 710)"},
        {"a folder anyone may write", S_IFDIR | 0777, user, "open to other users (mode 777)"},
        {"a file", S_IFREG | 0600, user, "is not a folder"},
    };
    for (const Case& c : cases) {
        struct stat info {};
        info.st_mode = c.mode;
        info.st_uid = c.owner;
        const QString fault = SocketFolder::accessFault(QStringLiteral("/run/user/1000/Cadenzo"), info, user);
        if (c.fault) {
            EXPECT_TRUE(fault.contains(QLatin1String(c.fault))) << c.what << ": " << fault.toStdString();
        } else {
            EXPECT_EQ(fault, QString()) << c.what;
        }
    }
    // The longest socket name of ours, "instance.sock", decides the depth: with its separator 14
    // bytes after a folder of 93 bytes make 107, the most a socket's path may have.
    EXPECT_EQ(SocketFolder::depthFault(u'/' + QString(92, u'f')), QString());
    EXPECT_TRUE(SocketFolder::depthFault(u'/' + QString(93, u'f')).contains(QLatin1String("longer than a local socket's 107 bytes")));
}

// A socket that cannot be made (its place is taken by a folder) leaves the claim held: a later copy
// still yields, though it cannot reach the running one. Why is said in English, though Qt's own
// texts are in Hebrew.
TEST(SingleInstance, aSocketThatCannotBeMadeLeavesTheClaimHeldAndIsSaidInEnglish) {
    const QString name = QStringLiteral("taken-test.sock");
    ASSERT_TRUE(QDir().mkpath(inRuntimeFolder(name) + QStringLiteral("/inside")));
    ASSERT_TRUE(ToolkitTranslations::load(QStringLiteral("he")));
    auto first = makeSystemSingleInstance(name);
    EXPECT_EQ(first->claim(), Claim::claimed);
    const QString reason = first->unreachableReason();
    ToolkitTranslations::load(QStringLiteral("en"));
    EXPECT_TRUE(reason.contains(QLatin1String("Is a directory"))) << reason.toStdString();
    EXPECT_FALSE(hasHebrew(reason)) << reason.toStdString();

    auto second = makeSystemSingleInstance(name);
    EXPECT_EQ(second->claim(), Claim::otherCopyRuns);
    EXPECT_EQ(second->activateOther(), Activation::notReached);
    EXPECT_TRUE(QFileInfo(inRuntimeFolder(name)).isDir());
}
