// The Cadenzo program. Until the application shell exists it only reads the script library
// and reports how many scripts it read and which files it skipped.
#include "Platform/Localization.h"
#include "Scripts/JSONScriptStore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Cadenzo"));
    QCoreApplication::setApplicationName(QStringLiteral("Cadenzo"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    JSONScriptStore store;
    try {
        const JSONScriptStore::Loaded loaded = store.load();
        out << Localization::format(QStringLiteral("scripts.read %lld %@"), qint64(loaded.scripts.size()), store.directory())
            << Qt::endl;
        for (const QString& name : loaded.skippedFiles) {
            out << Localization::format(QStringLiteral("scripts.skipped %@"), name) << Qt::endl;
        }
    } catch (const ScriptStoreError& error) {
        err << Localization::format(QStringLiteral("scripts.folderFailed %@"), error.description()) << Qt::endl;
        return 1;
    }
    return 0;
}
