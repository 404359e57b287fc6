#include "Platform/AppPaths.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

void setMode(const QString& path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); }

}  // namespace

// Folders of ours that exist with a looser mode are made owner-only when opened; the folders
// above them that belong to the desktop are left as they are.
TEST(AppPaths, privateFoldersOfOursAreMadeOwnerOnly) {
    const QString data = AppPaths::applicationDataFolder();
    const QString desktops = QFileInfo(data).path();  // XDG_DATA_HOME
    const QString scripts = data + QStringLiteral("/Scripts");
    QDir().mkpath(scripts);
    for (const QString& folder : {desktops, data, scripts}) setMode(folder, 0755);

    ASSERT_TRUE(AppPaths::ensurePrivateFolder(scripts));
    EXPECT_EQ(modeOf(scripts), 0700u);
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(desktops), 0755u);
    setMode(desktops, 0700);

    // A folder outside ours is made private itself, and nothing above it.
    const QString outside = TestSupport::freshFolder(QStringLiteral("outside")) + QStringLiteral("/sockets");
    QDir().mkpath(outside);
    setMode(outside, 0775);
    setMode(QFileInfo(outside).path(), 0755);
    ASSERT_TRUE(AppPaths::ensurePrivateFolder(outside));
    EXPECT_EQ(modeOf(outside), 0700u);
    EXPECT_EQ(modeOf(QFileInfo(outside).path()), 0755u);

    // A new one is made owner-only, its missing parents with it.
    const QString fresh = AppPaths::runtimeFolder() + QStringLiteral("/new/deeper");
    ASSERT_TRUE(AppPaths::ensurePrivateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(AppPaths::runtimeFolder()), 0700u);
}
