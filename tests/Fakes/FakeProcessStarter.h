#pragma once

#include "Platform/ProcessStarter.h"

#include <QList>

#include <functional>

// Records every start and answers as the test says; `onStart` runs in place of the program.
class FakeProcessStarter final : public ProcessStarter {
public:
    struct Start {
        QString program;
        QStringList arguments;
    };

    bool succeeds = true;
    QString failure = QStringLiteral("No such file or directory");
    std::function<void(const Start&)> onStart;
    QList<Start> starts;

    bool startDetached(const QString& program, const QStringList& arguments, QString* error) override {
        starts.append({program, arguments});
        if (!succeeds) {
            if (error) *error = failure;
            return false;
        }
        if (onStart) onStart(starts.last());
        return true;
    }
};
