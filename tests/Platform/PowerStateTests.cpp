/*
 * Writes a small imitation of the sysfs tree into a fresh folder for each table row, hands that
 * folder to makeSystemPowerState as its root, and compares the battery and low-power answers with
 * the row.
 */
#include "Platform/PowerState.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE needs a void function, and when it fails it leaves only this helper: the calling
// test is marked failed but goes on.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

TEST(SysfsPowerState, readsSuppliesAndProfile) {
    struct Supply { const char* name; const char* type; const char* field; const char* value; };
    struct Case { const char* label; std::vector<Supply> supplies; const char* profile; bool battery; bool lowPower; };
    // In the last row the battery says Discharging while mains is online, and the expected answer
    // is still not on battery. Its values also lack the trailing newline that the other rows
    // carry.
    const Case cases[] = {
        {"no supplies at all (a desktop)", {}, nullptr, false, false},
        {"battery discharging", {{"BAT0", "Battery", "status", "Discharging\n"}, {"AC", "Mains", "online", "0\n"}}, "balanced\n", true, false},
        {"battery charging on mains", {{"BAT0", "Battery", "status", "Charging\n"}, {"AC", "Mains", "online", "1\n"}}, nullptr, false, false},
        {"mains online wins", {{"ADP1", "Mains", "online", "1"}, {"BAT1", "Battery", "status", "Discharging"}}, "low-power\n", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString root = TestSupport::freshFolder(QStringLiteral("sys%1").arg(n++));
        for (const auto& s : c.supplies) {
            const QString folder = root + QStringLiteral("/class/power_supply/") + QLatin1String(s.name);
            write(folder + QStringLiteral("/type"), QByteArray(s.type) + '\n');
            write(folder + QLatin1Char('/') + QLatin1String(s.field), s.value);
        }
        // A null profile leaves the file out altogether, and such rows expect lowPowerMode() to be
        // false.
        if (c.profile) write(root + QStringLiteral("/firmware/acpi/platform_profile"), c.profile);
        const auto power = makeSystemPowerState(root);
        EXPECT_EQ(power->onBattery(), c.battery) << c.label;
        EXPECT_EQ(power->lowPowerMode(), c.lowPower) << c.label;
    }
}
