#pragma once

#include <QString>

// Qt's own translations of its dialogs and standard texts (the file dialog's labels and
// buttons, message-box buttons, the text fields' context menus), as Debian installs them
// (qt6-translations-l10n), loaded for the interface language.
namespace ToolkitTranslations {

// Installs Qt's translations for `language` ("he", "en", …), replacing those loaded before;
// English needs none. False when no translation of that language is installed.
bool load(const QString& language);

// The language of the translations load() installed; empty while none is installed.
QString loadedLanguage();

}  // namespace ToolkitTranslations
