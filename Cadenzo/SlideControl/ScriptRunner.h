#pragma once

#include "Platform/AppleScriptHost.h"

#include <QCoroTask>
#include <QString>

// Runs the scripts of the presentation sources. Called on the main thread; the caller waits
// without blocking it and resumes on the main thread.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    // Runs the script `text` and returns its result. `app` is the display name of the program
    // the script talks to; it names that program in a notPermitted error. Throws DeckError.
    virtual QCoro::Task<AppleEventDescriptor> run(QString text, QString app) = 0;
};
