/*
 * Answers power questions by reading small text files below a root folder that the factory passes
 * in. Nothing is cached, so each call sees the current values. A file that can't be opened reads
 * as an empty string, which matches none of the expected words and so counts as a no.
 */
#include "PowerState.h"

#include <QDir>
#include <QFile>

namespace {

QString readTrimmed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

class SysfsPowerState final : public PowerState {
public:
    explicit SysfsPowerState(QString root) : m_root(std::move(root)) {}

    bool lowPowerMode() const override {
        return readTrimmed(m_root + QStringLiteral("/firmware/acpi/platform_profile")) == QLatin1String("low-power");
    }

    bool onBattery() const override {
        const QDir supplies(m_root + QStringLiteral("/class/power_supply"));
        bool discharging = false;
        for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString folder = supplies.filePath(name);
            const QString type = readTrimmed(folder + QStringLiteral("/type"));
            // A connected mains supply settles the answer whatever a battery reports, while a
            // discharging battery is only noted, since a later entry may still be mains.
            if (type == QLatin1String("Mains") && readTrimmed(folder + QStringLiteral("/online")) == QLatin1String("1"))
                return false;
            if (type == QLatin1String("Battery") && readTrimmed(folder + QStringLiteral("/status")) == QLatin1String("Discharging"))
                discharging = true;
        }
        return discharging;
    }

private:
    QString m_root;
};

}  // namespace

std::unique_ptr<PowerState> makeSystemPowerState(const QString& sysRoot) {
    return std::make_unique<SysfsPowerState>(sysRoot);
}
