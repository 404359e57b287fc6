#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The user's choice of interface language: the desktop's, Hebrew or English. Stored under
// "settings.language" as its raw value; start-up turns it into the language list it loads the
// interface texts by, so a new choice applies from the next launch.
enum class AppLanguage { system, hebrew, english };

namespace AppLanguages {

// system, hebrew, english: the order of the choices.
inline const QList<AppLanguage> allCases{AppLanguage::system, AppLanguage::hebrew, AppLanguage::english};

// "system", "he", "en".
QString rawValue(AppLanguage language);
// The choice whose raw value is exactly `raw`; none for any other text.
std::optional<AppLanguage> fromRawValue(const QString& raw);

// The choice a stored language stands for in the picker: "system" and "en" their own, every
// other text (Hebrew and anything unknown) Hebrew.
AppLanguage pickerValue(const QString& currentLanguage);

// The interface language, "he" or "en", a choice gives at the next launch: Hebrew and English
// their own; the desktop's the one start-up picks from `desktopLanguages` (the desktop's
// preferred languages, most wanted first).
QString effectiveCode(AppLanguage language, const QStringList& desktopLanguages);

// Whether the interface running in `runningCode` ("he" or "en") would come up in another
// language after a relaunch with `language` chosen: the relaunch hint is shown then.
bool needsRelaunch(AppLanguage language, const QStringList& desktopLanguages, const QString& runningCode);

}  // namespace AppLanguages
