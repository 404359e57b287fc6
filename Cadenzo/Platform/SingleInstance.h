#pragma once

#include <QObject>
#include <QString>

#include <memory>

// At most one running copy of Cadenzo per user. The first copy claims the instance; a later
// copy fails to claim it, asks the first one to come forward, and quits before it loads or
// saves anything.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    ~SingleInstance() override = default;

    // True when this copy is now the one running copy; false when another copy runs.
    virtual bool claim() = 0;
    // Asks the running copy to come forward; true when it was reached.
    virtual bool activateOther() = 0;

signals:
    // The running copy is asked to come forward (re-creating its main window if need be).
    void activationRequested();

protected:
    explicit SingleInstance(QObject* parent = nullptr) : QObject(parent) {}
};

// The Linux implementation: a local socket named `name` in the user's private runtime folder
// (AppPaths::runtimeFolder()). A socket left behind by a copy that crashed is taken over.
std::unique_ptr<SingleInstance> makeSystemSingleInstance(const QString& name = QStringLiteral("instance.sock"));
