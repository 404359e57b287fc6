/*
 * Keeps at most one Qt catalogue installed, with its owner and language in file-level variables.
 * load() drops the old catalogue before trying the new one, so a failed load leaves none
 * installed.
 */
#include "ToolkitTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace ToolkitTranslations {

namespace {

std::unique_ptr<QTranslator> installed;
QString installedLanguage;

}  // namespace

bool load(const QString& language) {
    installedLanguage.clear();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language.isEmpty() || language == QLatin1String("en")) return true;
    auto translator = std::make_unique<QTranslator>();
    // "qt_<language>" gathers the catalogues of every Qt module that has one.
    if (!translator->load(QStringLiteral("qt_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    // Qt stores only the pointer, so the object has to live on in `installed` until it is removed.
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    installedLanguage = language;
    return true;
}

QString loadedLanguage() { return installedLanguage; }

}  // namespace ToolkitTranslations
