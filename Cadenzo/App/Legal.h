#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The interface language, links to the product site's legal pages and the credits of what
// Cadenzo ships.
//
// The user's choice ("settings.language": "system", "he" or "en") takes effect through our
// own language list "AppleLanguages" in the settings; start-up reads that list to load the
// interface's texts, so a change applies from the next launch.
namespace Legal {

struct Credit {
    QString name;
    QString notice;   // the holder's copyright line
    QString license;
};

// The components whose code, models or fonts Cadenzo ships or uses, in the order shown.
const QList<Credit>& credits();

// The product site's origin, without a trailing slash.
inline constexpr char kSiteBase[] = "https://cadenzo.quorvandel.com";

// The chosen language, resolved on each call: "settings.language" when it holds text, as
// stored; otherwise, when a legacy "settings.languageOverride" is stored, "he" or "en" after
// the first entry of "AppleLanguages" ("he" when the list is empty or absent); otherwise "he".
QString currentLanguage();

// Writes the override: "system" removes "AppleLanguages" so the desktop's languages apply;
// anything else stores it as the one entry of "AppleLanguages".
void applyLanguage();

// The site's base address, "/en/" for "en" and "/" for any other language, then `path`.
QUrl siteURL(const QString& path, const QString& language);

// The language whose texts the interface loads, "he" or "en": the first entry of
// `preferred` that begins with "he" or "en"; "he" when none does.
QString interfaceLanguage(const QStringList& preferred);
// For this launch: after "AppleLanguages" when it is stored, else after the desktop's
// languages.
QString interfaceLanguage();
// Loads the texts of interfaceLanguage() and lays the interface out from the right for Hebrew;
// called once at start-up after applyLanguage().
void loadInterfaceLanguage();

}  // namespace Legal
