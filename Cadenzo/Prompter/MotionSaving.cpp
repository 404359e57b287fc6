/*
 * Low Power Mode decides alone; the stored setting, off by default, counts only on battery.
 */
#include "MotionSaving.h"

#include "Platform/PowerState.h"

#include <QSettings>

bool saveMotionOnBattery(const PowerState& power) {
    if (power.lowPowerMode()) return true;
    return QSettings().value(QStringLiteral("motion.saveOnBattery"), false).toBool() && power.onBattery();
}
