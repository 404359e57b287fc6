/*
 * Supplies the credits list, turns the stored language choice into the language the interface
 * loads, and builds links to the site. The choice takes two steps: applyLanguage() writes it as a
 * language list, then loadInterfaceLanguage() reads that list back and sets the texts, the toolkit
 * translations and the layout direction. The settings are the only link between the two steps, so
 * applying must come first at start-up.
 */
#include "Legal.h"

#include "Platform/Localization.h"
#include "Platform/ToolkitTranslations.h"

#include <QGuiApplication>
#include <QLocale>
#include <QSettings>

namespace Legal {
namespace {

// What the user picked, kept apart from the list derived from it under kLanguagesKey.
const QString kLanguageKey = QStringLiteral("settings.language");
const QString kLegacyOverrideKey = QStringLiteral("settings.languageOverride");
const QString kLanguagesKey = QStringLiteral("AppleLanguages");

const QString kOfl = QStringLiteral("SIL Open Font License 1.1");

}  // namespace

// Built on the first call, then shared; the reference stays valid for the rest of the program.
const QList<Credit>& credits() {
    static const QList<Credit> list = {
        {QStringLiteral("Qt 6"), QStringLiteral("Copyright © The Qt Company Ltd. and other contributors"),
         QStringLiteral("LGPL 3.0")},
        {QStringLiteral("QCoro"), QStringLiteral("Copyright © 2021-2022 Daniel Vrátil"), QStringLiteral("MIT")},
        {QStringLiteral("PocketSphinx and its US English model"),
         QStringLiteral("Copyright © 1995-2014 Carnegie Mellon University; © 2014-2015 Alpha Cephei Inc."),
         QStringLiteral("BSD 2-Clause")},
        {QStringLiteral("Whisper speech models"), QStringLiteral("Copyright © 2022 OpenAI"), QStringLiteral("MIT")},
        {QStringLiteral("ivrit.ai Hebrew Whisper model"), QStringLiteral("ivrit.ai"), QStringLiteral("Apache 2.0")},
        {QStringLiteral("OpenSSL"), QStringLiteral("Copyright © 1995-2023 The OpenSSL Project Authors"),
         QStringLiteral("Apache 2.0")},
        {QStringLiteral("FFmpeg"), QStringLiteral("Copyright © 2000-2022 the FFmpeg developers"),
         QStringLiteral("GPL 2.0 or later")},
        {QStringLiteral("libzip"), QStringLiteral("Copyright © 1999-2020 Dieter Baron and Thomas Klausner"),
         QStringLiteral("BSD 3-Clause")},
        {QStringLiteral("pugixml"), QStringLiteral("Copyright © 2006-2022 Arseny Kapoulkine"), QStringLiteral("MIT")},
        {QStringLiteral("Poppler"), QStringLiteral("Copyright © 1996-2013 Glyph & Cog, LLC, and the Poppler developers"),
         QStringLiteral("GPL 2.0 or GPL 3.0")},
        {QStringLiteral("ICU"), QStringLiteral("Copyright © 1991-2022 Unicode, Inc."), QStringLiteral("Unicode License")},
        {QStringLiteral("uchardet"), QStringLiteral("Copyright © 1998-2005 Netscape Communications Corporation; © 2011 BYVoid"),
         QStringLiteral("MPL 1.1, GPL 2.0 or later, or LGPL 2.1 or later")},
        {QStringLiteral("FFTW"), QStringLiteral("Copyright © 2003, 2007-2014 Matteo Frigo and Massachusetts Institute of Technology"),
         QStringLiteral("GPL 2.0 or later")},
        {QStringLiteral("OpenBLAS"), QStringLiteral("Copyright © 2011-2022 The OpenBLAS Project"),
         QStringLiteral("BSD 3-Clause")},
        {QStringLiteral("JSON for Modern C++"), QStringLiteral("Copyright © 2013-2022 Niels Lohmann"), QStringLiteral("MIT")},
        {QStringLiteral("libsecret"), QStringLiteral("Copyright © Collabora Ltd, Red Hat Inc and Stef Walter"),
         QStringLiteral("LGPL 2.1 or later")},
        {QStringLiteral("Avahi"), QStringLiteral("Copyright © Lennart Poettering, Trent Lloyd and the Avahi developers"),
         QStringLiteral("LGPL 2.1 or later")},
        {QStringLiteral("XCB and xcb-util-keysyms"),
         QStringLiteral("Copyright © 2001-2006 Bart Massey, Jamey Sharp and Josh Triplett; © 2008 the XCB developers"),
         QStringLiteral("MIT")},
        {QStringLiteral("Heebo"),
         QStringLiteral("Copyright 2014 The Heebo Project Authors (https://github.com/OdedEzer/heebo)"), kOfl},
        {QStringLiteral("Assistant"),
         QStringLiteral("Copyright 2020 The Assistant Project Authors (https://github.com/hafontia/Assistant). "
                        "Copyright 2010 The Source Sans Pro Authors (https://github.com/adobe-fonts/source-sans-pro), "
                        "with Reserved Font Name 'Source'"),
         kOfl},
        {QStringLiteral("Rubik"),
         QStringLiteral("Copyright 2015 The Rubik Project Authors (https://github.com/googlefonts/rubik)"), kOfl},
    };
    return list;
}

QString currentLanguage() {
    QSettings settings;
    const QVariant chosen = settings.value(kLanguageKey);
    // An absent key gives an invalid variant, whose type is not a string, so the older settings
    // are tried next. A stored string is returned without checking that it is a known language.
    if (chosen.typeId() == QMetaType::QString) return chosen.toString();
    // Only the presence of this key counts, not its value; the language itself comes from the
    // list.
    if (settings.contains(kLegacyOverrideKey)) {
        const QStringList languages = settings.value(kLanguagesKey).toStringList();
        if (languages.isEmpty()) return QStringLiteral("he");
        // Matches by prefix: "he-IL" gives "he", while "fr-FR", like any entry that does not begin
        // with "he", gives "en".
        return languages.first().startsWith(QLatin1String("he")) ? QStringLiteral("he") : QStringLiteral("en");
    }
    return QStringLiteral("he");
}

// With nothing stored, currentLanguage() answers "he" and that is written to the list, so
// following the desktop takes an explicit "system". Running this again leaves the same result: a
// legacy list starting with "fr-FR" becomes "en", which is read back as "en".
void applyLanguage() {
    const QString language = currentLanguage();
    QSettings settings;
    if (language == QLatin1String("system")) settings.remove(kLanguagesKey);
    else settings.setValue(kLanguagesKey, QStringList{language});
}

// The prefix already ends in a slash, so `path` is given without a leading one: "terms" becomes
// "/en/terms" for "en" and "/terms" for "he". An unresolved "system" counts as not English here.
QUrl siteURL(const QString& path, const QString& language) {
    const QString prefix = language == QLatin1String("en") ? QStringLiteral("/en/") : QStringLiteral("/");
    return QUrl(QLatin1String(kSiteBase) + prefix + path);
}

QString interfaceLanguage(const QStringList& preferred) { return Localization::interfaceLanguageFor(preferred); }

QString interfaceLanguage() {
    // toStringList() also turns a single stored string into a list of one, the form in which some
    // QSettings back ends return a one-entry list.
    const QStringList stored = QSettings().value(kLanguagesKey).toStringList();
    return interfaceLanguage(stored.isEmpty() ? QLocale::system().uiLanguages() : stored);
}

void loadInterfaceLanguage() {
    // Read once, so that the texts, Qt's translations and the layout direction agree.
    const QString language = interfaceLanguage();
    Localization::setLanguage(language);
    // Qt's own dialogs and menus speak the same language.
    ToolkitTranslations::load(language);
    // A Hebrew interface reads from the right: sidebars, bars and menus mirror.
    QGuiApplication::setLayoutDirection(language == QLatin1String("he") ? Qt::RightToLeft : Qt::LeftToRight);
}

}  // namespace Legal
