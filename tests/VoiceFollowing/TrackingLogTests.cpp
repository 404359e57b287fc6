/*
 * Checks how log lines are formatted, where the log file lives and how text gets into it. The
 * formatting tests compare returned strings, while the append tests work in scratch folders and
 * read the file back right after the call. The last test goes through write() to the path under
 * XDG_STATE_HOME and polls for the result, so that variable has to be set for the run.
 */
#include "VoiceFollowing/TrackingLog.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A file that can't be opened reads as empty, so callers can't tell a missing file from an empty
// one.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void fill(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

}  // namespace

TEST(TrackingLog, lineIsStampedSecondsTwoBlanksMessageAndLineFeed) {
    struct Case { double seconds; const char* message; const char* expected; };
    // The stamp is padded to eight characters and rounded to two decimals: 12.37 gets three blanks
    // in front, 3.004 becomes 3.00.
    const Case cases[] = {
        {0.0, "start", "    0.00  start\n"},
        {12.37, "engine ready", "   12.37  engine ready\n"},
        {1500.0, "x", " 1500.00  x\n"},
        {123456789.5, "long run", "123456789.50  long run\n"},  // eight characters are a minimum
        {3.004, "", "    3.00  \n"},
        {2.0, "heard: a\nb\u2028c", "    2.00  heard: a\\nb\\u2028c\n"},  // outside text stays on its line
    };
    for (const auto& c : cases) EXPECT_EQ(TrackingLog::line(c.seconds, QString::fromUtf8(c.message)), c.expected) << c.message;
    EXPECT_EQ(TrackingLog::line(1.0, QString::fromUtf8("שלום")), "    1.00  " + std::string("שלום") + "\n");
}

TEST(TrackingLog, wordCountCountsPiecesBetweenSpaces) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"a  b c", "(3 words)"}, {"", "(0 words)"}, {"   ", "(0 words)"}, {" hello world ", "(2 words)"},
        {"שלום\tעולם", "(1 words)"},  // only U+0020 separates
    };
    for (const auto& c : cases) EXPECT_EQ(TrackingLog::wordCount(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(TrackingLog, fileLivesInTheStateFolder) {
    // cleanPath drops a trailing slash from the variable, which would otherwise give a double
    // slash in the expected path.
    EXPECT_EQ(TrackingLog::fileURL(), QDir::cleanPath(qEnvironmentVariable("XDG_STATE_HOME")) + QStringLiteral("/Cadenzo/tracking.log"));
}

TEST(TrackingLog, appendCreatesFoldersRecreatesTheFileAndEmptiesItPastTheLimit) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("tracking-log")) + QStringLiteral("/a/b");
    const QString path = folder + QStringLiteral("/tracking.log");
    TrackingLog::append(path.toStdString(), "first\n");
    EXPECT_EQ(contents(path), QByteArray("first\n"));
    TrackingLog::append(path.toStdString(), "second\n");
    EXPECT_EQ(contents(path), QByteArray("first\nsecond\n"));

    struct Case { qint64 size; bool emptied; };
    // The size is tested before writing: at exactly 512000 the five bytes of "next\n" are added,
    // giving 512005, while a file of 512001 is emptied first.
    for (const Case c : {Case{512000, false}, Case{512001, true}}) {
        fill(path, c.size);
        TrackingLog::append(path.toStdString(), "next\n");
        const QByteArray after = contents(path);
        if (c.emptied) EXPECT_EQ(after, QByteArray("next\n"));
        else EXPECT_EQ(after.size(), c.size + 5);
    }

    // With the file deleted between two calls, append has to open it by path again instead of
    // writing on to the removed one.
    QFile::remove(path);
    TrackingLog::append(path.toStdString(), "again\n");
    EXPECT_EQ(contents(path), QByteArray("again\n"));
}

TEST(TrackingLog, aReadOnlyFolderLosesLinesSilently) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("tracking-log-ro"));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const QString path = folder + QStringLiteral("/tracking.log");
    TrackingLog::append(path.toStdString(), "lost\n");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Root is not held back by permission bits, so for root the file may exist and the test shows
    // no more than that append returns.
    if (::geteuid() != 0) {
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(TrackingLog, writeAppendsStampedLinesInOrderFromTheFirstUse) {
    QFile::remove(TrackingLog::fileURL());
    const QStringList messages = {QStringLiteral("one"), QStringLiteral("two"), QString(), QString::fromUtf8("שלום")};
    for (const auto& message : messages) TrackingLog::write(message);
    ASSERT_TRUE(TestSupport::waitUntil([] { return contents(TrackingLog::fileURL()).count('\n') >= 4; }));
    const QStringList lines = QString::fromUtf8(contents(TrackingLog::fileURL())).split(QLatin1Char('\n'));
    // Four line feeds split the text into five pieces, the last one empty.
    ASSERT_GE(lines.size(), 5);
    // Eight characters of time and two blanks make the ten checked below, which holds up to
    // 99999.99 seconds.
    const QRegularExpression stamp(QStringLiteral("^ {0,7}\\d+\\.\\d\\d  "));
    for (int i = 0; i < 4; ++i) {
        const auto match = stamp.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.capturedLength(), 10);
        EXPECT_EQ(lines[i].mid(10), messages[i]);
    }
}
