#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Starts another program that lives on by itself: it is not this process's child to wait for,
// and it keeps running when this process ends (as a new copy of Cadenzo does on a relaunch).
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;

    // Runs `program` with `arguments` (each handed over as one argument, never through a
    // shell), in this process's environment and working folder. True once the program has been
    // started; false with a readable reason in `error` when it could not be.
    virtual bool startDetached(const QString& program, const QStringList& arguments, QString* error) = 0;
};

// Linux: QProcess::startDetached, which reports a program that cannot be executed.
std::unique_ptr<ProcessStarter> makeSystemProcessStarter();
