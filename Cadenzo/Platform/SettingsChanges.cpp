/*
 * Passes the keys of stored settings to listeners through one shared object's signal.
 */
#include "SettingsChanges.h"

SettingsChanges& SettingsChanges::instance() {
    static SettingsChanges changes;
    return changes;
}

void SettingsChanges::announce(const QStringList& keys) { emit instance().stored(keys); }
