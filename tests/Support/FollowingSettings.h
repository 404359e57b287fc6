#pragma once

#include "Platform/Localization.h"
#include "TestSupport.h"

#include <QSettings>

namespace TestSupport {

// Fresh settings for following an English reading: the interface in English, the prompter
// scrolling by the words the system engine tracks.
inline void followEnglishByTrackedWords() {
    clearSettings();
    Localization::setLanguage(QStringLiteral("en"));
    QSettings settings;
    settings.setValue(QStringLiteral("voice.scrollMode"), true);
    settings.setValue(QStringLiteral("voice.trackWords"), true);
    settings.setValue(QStringLiteral("voice.trackingEngine"), QStringLiteral("apple"));
}

}  // namespace TestSupport
