#pragma once

class PowerState;

// Whether prompter animations must run at a reduced frame rate: in Low Power Mode, or on
// battery when the user asked for it ("motion.saveOnBattery").
bool saveMotionOnBattery(const PowerState& power);
