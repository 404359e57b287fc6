/*
 * Checks how log lines are stamped, written and kept within a size limit, and that channel states
 * reach the log. Stamps and plain appends are tested with given times and a scratch folder. The
 * later tests share the file at RemoteLog::url() and remove it first, because they wait until it
 * holds an exact number of newlines before they read it.
 */
#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/RemoteLog.h"

#include "MemoryRemoteConnection.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A file that can't be opened reads as empty, so a poll that starts before the log exists counts
// zero newlines and goes on waiting.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11. timegm reads
// the fields as UTC; mktime would shift them by the machine's time zone.
std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute, int second, int ms) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return std::chrono::system_clock::from_time_t(timegm(&parts)) + std::chrono::milliseconds(ms);
}

}  // namespace

TEST(RemoteLog, stampIsUtcTimeOfDayWithMilliseconds) {
    struct Case { std::chrono::system_clock::time_point time; const char* expected; };
    const Case cases[] = {
        {utc(2026, 12, 12, 14, 3, 27, 512), "14:03:27.512"},
        {utc(1970, 1, 1, 0, 0, 0, 0), "00:00:00.000"},
        {utc(2030, 6, 30, 23, 59, 59, 999), "23:59:59.999"},
        {utc(2026, 1, 1, 9, 5, 7, 40), "09:05:07.040"},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteLog::stamp(c.time), c.expected);
}

TEST(RemoteLog, logLivesInTheStateFolder) {
    EXPECT_EQ(RemoteLog::url(), QDir::cleanPath(qEnvironmentVariable("XDG_STATE_HOME")) + QStringLiteral("/Cadenzo/remote.log"));
}

TEST(RemoteLog, appendCreatesFoldersAndKeepsTheSizeRule) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("remote-log")) + QStringLiteral("/a/b");
    const std::string path = (folder + QStringLiteral("/remote.log")).toStdString();
    RemoteLog::append(path, "first\n");
    EXPECT_EQ(contents(QString::fromStdString(path)), QByteArray("first\n"));

    // The size before the append decides: 512000 bytes are kept and grow to 512005 with the five
    // new ones, while 512001 bytes are dropped and just the new line remains.
    struct Case { qint64 size; bool emptied; };
    for (const Case c : {Case{512000, false}, Case{512001, true}}) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(c.size, 'x'));
        file.close();
        RemoteLog::append(path, "next\n");
        const QByteArray after = contents(QString::fromStdString(path));
        if (c.emptied) EXPECT_EQ(after, QByteArray("next\n"));
        else EXPECT_EQ(after.size(), c.size + 5);
    }

    QFile::remove(QString::fromStdString(path));
    // The folder now exists with group and other access, so the next append has to narrow an
    // existing folder as well as create the file again.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    RemoteLog::append(path, "again\n");
    EXPECT_EQ(contents(QString::fromStdString(path)), QByteArray("again\n"));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther), 0);
}

TEST(RemoteLog, writeAppendsStampedEntriesInOrder) {
    QFile::remove(RemoteLog::url());
    RemoteLog::write(QStringLiteral("one"));
    RemoteLog::write(QString::fromUtf8("hello from Dana\r\n12:00:00.000  forged\u2028line"));
    RemoteLog::write(QString());
    RemoteLog::write(QStringLiteral("שלום"));
    ASSERT_TRUE(TestSupport::waitUntil([] { return contents(RemoteLog::url()).count('\n') == 4; }));
    const QString text = QString::fromUtf8(contents(RemoteLog::url()));
    // Text from outside never breaks an entry into more lines.
    const QRegularExpression shape(QStringLiteral(
        R"(^\d\d:\d\d:\d\d\.\d\d\d  one\n\d\d:\d\d:\d\d\.\d\d\d  hello from Dana\\r\\n12:00:00\.000  forged\\u2028line\n)"
        R"(\d\d:\d\d:\d\d\.\d\d\d  \n\d\d:\d\d:\d\d\.\d\d\d  שלום\n$)"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
}

TEST(RemoteLog, installedHookLogsEveryChannelStateOnce) {
    QFile::remove(RemoteLog::url());
    RemoteLog::install();
    // A second install must not add a second hook, or each state would be logged twice and the
    // counts of 1 below would fail.
    RemoteLog::install();
    auto [a, b] = MemoryRemoteConnection::makePair();
    auto channel = RemoteChannel::create(std::move(a));
    channel->start();
    // The condition is never true, so this is a plain pause that gives the channel time to become
    // ready before it is cancelled.
    TestSupport::waitUntil([] { return false; }, 10);
    channel->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([] { return contents(RemoteLog::url()).count('\n') == 3; }));
    const QString text = QString::fromUtf8(contents(RemoteLog::url()));
    EXPECT_EQ(text.count(QStringLiteral("  memory:a: preparing\n")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("  memory:a: ready\n")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("  memory:a: cancelled\n")), 1) << text.toStdString();
    // The hook is static and would outlive this test, so it is cleared to keep channels in later
    // tests out of the log.
    RemoteChannel::log = nullptr;
}
