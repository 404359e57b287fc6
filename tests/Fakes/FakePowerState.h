/*
 * Answers the low-power and battery queries from two independent flags the test sets.
 */
#pragma once

#include "Platform/PowerState.h"

class FakePowerState final : public PowerState {
public:
    bool lowPower = false;
    bool battery = false;

    bool lowPowerMode() const override { return lowPower; }
    bool onBattery() const override { return battery; }
};
