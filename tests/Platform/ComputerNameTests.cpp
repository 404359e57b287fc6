/*
 * Checks how the computer's name is read from text in the machine-info format, and that the
 * system's host name is used when that file is absent.
 */
#include "Platform/ComputerName.h"

#include "TestSupport.h"

#include <QFile>
#include <QSysInfo>

#include <gtest/gtest.h>

// Quotes of either kind are taken off, escaped quotes are unescaped, and spaces around the line
// are ignored. The last newline may be missing. An empty value and a missing key both give an
// empty text.
TEST(ComputerName, prettyHostnameFromMachineInfo) {
    struct Case { const char* contents; const char* expected; };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Dana's Laptop\"\n", "Dana's Laptop"},
        {"ICON_NAME=computer-laptop\nPRETTY_HOSTNAME='Studio PC'\nCHASSIS=laptop\n", "Studio PC"},
        {"PRETTY_HOSTNAME=Plain\n", "Plain"},
        {"PRETTY_HOSTNAME=\"A \\\"quoted\\\" name\"\n", "A \"quoted\" name"},
        {"PRETTY_HOSTNAME=\"מחשב הסטודיו\"", "מחשב הסטודיו"},
        {"  PRETTY_HOSTNAME=\"Spaced\"  \n", "Spaced"},
        {"PRETTY_HOSTNAME=\"\"\n", ""},
        {"ICON_NAME=computer\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputerName::prettyHostname(QByteArray(c.contents)), QString::fromUtf8(c.expected)) << c.contents;
}

// The path is passed in, so the result does not depend on the machine's own file.
TEST(ComputerName, thePrettyNameElseTheHostName) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("machine-info"));
    QFile file(folder + QStringLiteral("/machine-info"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PRETTY_HOSTNAME=\"Rehearsal Room\"\n");
    file.close();
    EXPECT_EQ(ComputerName::current(file.fileName()), QStringLiteral("Rehearsal Room"));
    EXPECT_EQ(ComputerName::current(folder + QStringLiteral("/absent")), QSysInfo::machineHostName());
}
