/*
 * Launches a program that runs on independently of this one, and tells whether it could be
 * started.
 */
#include "ProcessStarter.h"

#include <QProcess>

namespace {

class QtProcessStarter final : public ProcessStarter {
public:
    bool startDetached(const QString& program, const QStringList& arguments, QString* error) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (process.startDetached()) return true;
        // The text is optional: `error` may be null, and it is left untouched on success.
        if (error) *error = process.errorString();
        return false;
    }
};

}  // namespace

std::unique_ptr<ProcessStarter> makeSystemProcessStarter() { return std::make_unique<QtProcessStarter>(); }
