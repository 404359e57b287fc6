/*
 * Answers whether motion should be reduced from the stored settings, read afresh on each call; a
 * missing key means no.
 */
#include "MotionPreferences.h"

#include <QSettings>

namespace {

class SettingsMotionPreferences final : public MotionPreferences {
public:
    bool reduceMotion() const override { return QSettings().value(QStringLiteral("motion.reduce"), false).toBool(); }
};

}  // namespace

std::unique_ptr<MotionPreferences> makeSystemMotionPreferences() { return std::make_unique<SettingsMotionPreferences>(); }
