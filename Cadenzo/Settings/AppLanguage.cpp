/*
 * Converts the language choice between its enumeration value, its stored text and the interface
 * code it leads to, and compares that code with the running one. fromRawValue searches allCases
 * through rawValue, so it finds only choices that both of them know.
 */
#include "AppLanguage.h"

#include "Platform/Localization.h"

namespace AppLanguages {

QString rawValue(AppLanguage language) {
    switch (language) {
    case AppLanguage::system: return QStringLiteral("system");
    case AppLanguage::hebrew: return QStringLiteral("he");
    case AppLanguage::english: return QStringLiteral("en");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("system");
}

std::optional<AppLanguage> fromRawValue(const QString& raw) {
    for (AppLanguage language : allCases)
        if (rawValue(language) == raw) return language;
    return std::nullopt;
}

AppLanguage pickerValue(const QString& currentLanguage) {
    if (currentLanguage == QLatin1String("system")) return AppLanguage::system;
    if (currentLanguage == QLatin1String("en")) return AppLanguage::english;
    // An empty text ends here too, so a caller without a stored language gets Hebrew.
    return AppLanguage::hebrew;
}

QString effectiveCode(AppLanguage language, const QStringList& desktopLanguages) {
    switch (language) {
    case AppLanguage::hebrew: return QStringLiteral("he");
    case AppLanguage::english: return QStringLiteral("en");
    case AppLanguage::system: break;
    }
    // The same rule start-up applies once the override is removed, so the hint never promises
    // a change a relaunch would not bring.
    return Localization::interfaceLanguageFor(desktopLanguages);
}

bool needsRelaunch(AppLanguage language, const QStringList& desktopLanguages, const QString& runningCode) {
    return effectiveCode(language, desktopLanguages) != runningCode;
}

}  // namespace AppLanguages
