/*
 * Checks that a write through AtomicFile either replaces the whole file or leaves the old one as
 * it was, with no extra entry in the folder. Each test that touches the disk works in a fresh
 * folder, prepares the old state with the small helpers, writes, and reads content, mode or
 * entries back. The write returns an empty optional on success, so a false result is the good one,
 * and a failure carries the error code and the path. The rest covers the wording of failures in
 * both languages and the recognition of temporary names.
 */
#include "Platform/AtomicFile.h"
#include "Platform/Localization.h"
#include "Platform/SystemError.h"

#include "FileLimits.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

namespace {

// Gives empty bytes for a file that cannot be opened as well as for an empty one. The failure test
// relies on this when the path is missing or is a folder.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed when `file` goes out of scope, so the bytes are written out before the caller
// continues.
void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Follows symbolic links, and the mask drops the file-type bits. A failed stat leaves the zeroed
// struct and gives mode 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Hidden and system entries are included so that a leftover under a dotted name would show;
// sorting by name makes two listings comparable.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class AtomicFileTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so a language set halfway does not leak into
    // the next test.
    void TearDown() override { Localization::setLanguage(QStringLiteral("he")); }
};

}  // namespace

TEST_F(AtomicFileTest, replacesTheWholeFileAndLeavesNoTemporary) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("atomic-replace"));
    const QString path = folder + QStringLiteral("/note.json");
    // Much longer than the three bytes that follow: writing over it in place without truncating
    // would leave a tail of the old text.
    put(path, QByteArray(5000, 'o'));

    EXPECT_FALSE(AtomicFile::write(path, "new"));
    EXPECT_EQ(contentOf(path), QByteArray("new"));
    EXPECT_FALSE(AtomicFile::write(path, QByteArray()));
    // Qt also reports size 0 for a missing file, so it is the listing below that proves the empty
    // file is there.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("note.json")});
}

TEST_F(AtomicFileTest, modesOfNewAndExistingFiles) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("atomic-modes"));
    // A fixed mask makes the mode of a new file predictable: 0666 without 022 is 0644. The mask
    // belongs to the whole process, so the old one is kept and put back.
    const mode_t umaskNow = ::umask(022);
    const QString kept = folder + QStringLiteral("/kept");
    put(kept, "old");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    const QString fresh = folder + QStringLiteral("/fresh");
    const QString secret = folder + QStringLiteral("/secret");
    put(secret, "old");
    ::chmod(QFile::encodeName(secret).constData(), 0644);

    ASSERT_FALSE(AtomicFile::write(kept, "a"));
    ASSERT_FALSE(AtomicFile::write(fresh, "b"));
    ASSERT_FALSE(AtomicFile::write(secret, "c", AtomicFile::Access::ownerOnly));
    ::umask(umaskNow);
    // An existing file keeps its own 0640, which differs from the 0644 a new file gets, so the two
    // rules cannot be confused. Owner-only access tightens an existing 0644 to 0600.
    EXPECT_EQ(modeOf(kept), 0640u);
    EXPECT_EQ(modeOf(fresh), 0644u);
    EXPECT_EQ(modeOf(secret), 0600u);
}

// Renaming a temporary onto the link itself would turn the link into a plain file, so both the
// link and the content of its target are checked.
TEST_F(AtomicFileTest, writesThroughASymbolicLink) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("atomic-link"));
    put(folder + QStringLiteral("/real"), "old");
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/link")));
    ASSERT_FALSE(AtomicFile::write(folder + QStringLiteral("/link"), "new"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/link")).isSymLink());
    EXPECT_EQ(contentOf(folder + QStringLiteral("/real")), QByteArray("new"));
}

// Every way a write can fail is reported with the system's error, the old file stays whole
// and no temporary is left beside it.
TEST_F(AtomicFileTest, aFailedWriteKeepsTheOldFileAndSaysWhy) {
    struct Case {
        const char* name;
        int expected;
        // Makes the folder refuse the write; returns an empty text, or why it cannot here.
        std::function<QString(const QString& folder, std::unique_ptr<TestSupport::SmallTmpfs>&,
                               std::unique_ptr<TestSupport::FileSizeLimit>&)>
            arrange;
        const char* file = "script.json";
    };
    const QByteArray old(300, 'o');
    // 10,240 bytes: over the 8,192 of the file-size case, and more than a filled disk can take.
    const QByteArray large(10 * 1024, 'n');
    const Case cases[] = {
        {"full disk", ENOSPC,
         [&](const QString& folder, auto& tmpfs, auto&) {
             // Mounted before the old file is put there, since a mount would hide what the folder
             // held. It is handed to the caller because it must last beyond this function.
             tmpfs = std::make_unique<TestSupport::SmallTmpfs>(folder, 64 * 1024);
             if (!tmpfs->mounted()) return tmpfs->whyNot();
             put(folder + QStringLiteral("/script.json"), old);
             tmpfs->fill();
             return QString();
         }},
        {"file-size limit", EFBIG,
         [&](const QString& folder, auto&, auto& limit) {
             put(folder + QStringLiteral("/script.json"), old);
             limit = std::make_unique<TestSupport::FileSizeLimit>(8192);
             return QString();
         }},
        {"missing folder", ENOENT, [](const QString&, auto&, auto&) { return QString(); }, "gone/script.json"},
        {"folder in the way", EISDIR,
         [](const QString& folder, auto&, auto&) {
             // A folder takes the very name the file should have. Its content reads as empty
             // before and after, so the checks below hold for it too.
             QDir().mkpath(folder + QStringLiteral("/script.json"));
             return QString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestSupport::freshFolder(QStringLiteral("atomic-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        // Declared inside the loop, so the mount and the limit of one case are gone before the
        // next begins.
        std::unique_ptr<TestSupport::SmallTmpfs> tmpfs;
        std::unique_ptr<TestSupport::FileSizeLimit> limit;
        const QString whyNot = c.arrange(folder, tmpfs, limit);
        // Only this case is left out; GTEST_SKIP would end the whole test and drop the remaining
        // ones.
        if (!whyNot.isEmpty()) {
            std::cout << "[  SKIPPED ] " << c.name << ": " << whyNot.toStdString() << '\n';
            continue;
        }
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.file);
        // Taken after the arrangement, so whatever filled the disk counts as already there.
        const QStringList before = entriesOf(folder);
        const QByteArray oldContent = contentOf(path);

        const std::optional<AtomicFile::Failure> failure = AtomicFile::write(path, large);
        // Lifted before the checks, so that nothing they write can run into the limit.
        limit.reset();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, c.expected) << SystemError::name(failure->code).toStdString();
        EXPECT_EQ(failure->path, path);
        EXPECT_EQ(contentOf(path), oldContent);
        EXPECT_EQ(entriesOf(folder), before);
    }
}

TEST_F(AtomicFileTest, failuresReadInTheInterfaceLanguage) {
    struct Case { int code; const char* english; const char* hebrew; };
    const Case cases[] = {
        {ENOSPC, "There is no space left on the disk.", "לא נשאר מקום פנוי בדיסק."},
        {EFBIG, "The file is larger than the system allows.", "הקובץ גדול מהגודל שהמערכת מתירה."},
        {EACCES, "You do not have permission to use this file or folder.", "אין לך הרשאה להשתמש בקובץ או בתיקייה האלה."},
    };
    for (const Case& c : cases) {
        // Built once and described in both languages: the text is put together when asked for, not
        // when the failure is made.
        const AtomicFile::Failure failure {c.code, QStringLiteral("/data/A.json")};
        Localization::setLanguage(QStringLiteral("en"));
        EXPECT_EQ(failure.description(), QStringLiteral("Could not write /data/A.json: ") + QString::fromUtf8(c.english));
        Localization::setLanguage(QStringLiteral("he"));
        EXPECT_EQ(failure.description(), QString::fromUtf8("לא ניתן לכתוב את /data/A.json: ") + QString::fromUtf8(c.hebrew));
    }
    // A number without a text of ours still reads as the system's message, not as a number.
    EXPECT_EQ(SystemError::text(EHOSTDOWN), QString::fromLocal8Bit(std::strerror(EHOSTDOWN)));
}

// A temporary name is the target's name, a dot and exactly six letters or digits. Taking off those
// seven characters gives the target, so note.json.XXXXXX belongs to note.json; a null target marks
// names that must be refused.
TEST_F(AtomicFileTest, temporaryNamesAreRecognisedExactly) {
    struct Case { const char* name; const char* target; };
    const Case cases[] = {
        {"0A1B2C3D-0000-4000-8000-00000000000A.json.Ab12Cd", "0A1B2C3D-0000-4000-8000-00000000000A.json"},
        {"note.json.XXXXXX", "note.json"},
        {"note.json", nullptr},
        {"note.json.Ab12C", nullptr},      // five characters
        {"note.json.Ab12Cde", nullptr},    // seven
        {"note.json.Ab-2Cd", nullptr},     // not a letter or digit
        {".abcdef", nullptr},              // nothing before the suffix
    };
    for (const Case& c : cases) {
        const std::optional<QString> target = AtomicFile::temporaryTarget(QString::fromLatin1(c.name));
        // An empty optional never equals a string, so this one comparison checks both that a
        // target was found and which.
        if (c.target) EXPECT_EQ(target, QString::fromLatin1(c.target)) << c.name;
        else EXPECT_FALSE(target.has_value()) << c.name;
    }
}
