/*
 * Picks the helper program for speech recognition: an installed copy wins, a built copy is
 * considered only when running from the build tree, and otherwise an empty path is passed on.
 */
#include "AppPaths.h"
#include "SpeechRecognizer.h"

#include <QFileInfo>

QString speechHelperProgram() {
    if (const QString installed = AppPaths::companionProgram(QStringLiteral("cadenzo-sphinx")); !installed.isEmpty())
        return installed;
#ifdef CADENZO_SPHINX_HELPER_BUILT
    const QString built = QStringLiteral(CADENZO_SPHINX_HELPER_BUILT);
    if (AppPaths::runsFromBuildTree() && QFileInfo(built).isExecutable()) return built;
#endif
    return {};
}

std::shared_ptr<SpeechRecognition> systemSpeechRecognition() { return systemSpeechRecognition(speechHelperProgram()); }
