#pragma once

#include <QString>

#include <memory>

// The machine's power situation, read when it is asked (nothing observes changes).
class PowerState {
public:
    virtual ~PowerState() = default;
    // The system asks applications to save power (a low-power profile is in force).
    virtual bool lowPowerMode() const = 0;
    // The machine runs from its battery; false when no power source can be read.
    virtual bool onBattery() const = 0;
};

// Linux: reads <sysRoot>/class/power_supply (a battery discharging with no mains supply
// online) and <sysRoot>/firmware/acpi/platform_profile ("low-power").
std::unique_ptr<PowerState> makeSystemPowerState(const QString& sysRoot = QStringLiteral("/sys"));
