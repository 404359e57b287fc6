#pragma once

#include <memory>

// Whether decorative motion is to be replaced by fades. The Linux desktops have no common
// system switch for it, so it is an application setting.
class MotionPreferences {
public:
    virtual ~MotionPreferences() = default;
    virtual bool reduceMotion() const = 0;
};

// Reads the boolean setting "motion.reduce" (absent: false) at every call.
std::unique_ptr<MotionPreferences> makeSystemMotionPreferences();
