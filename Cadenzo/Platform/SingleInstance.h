#pragma once

#include <QObject>
#include <QString>

#include <memory>

// At most one running copy of Cadenzo per user. The first copy claims the instance; a later
// copy finds the first one, asks it to come forward, and quits before it loads or saves
// anything. Only a copy that answers counts as running: where the guard cannot be set up (its
// folder cannot be made, its socket cannot be bound) and nobody answers, this copy runs
// unguarded rather than quit in favour of a copy that does not exist.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        claimed,         // this copy is now the one running copy
        otherCopyRuns,   // another copy answered
        unguarded,       // nobody answered, but the guard could not be set up: see unguardedReason()
    };

    ~SingleInstance() override = default;

    virtual Claim claim() = 0;
    // Why the last claim() ended unguarded; empty otherwise.
    virtual QString unguardedReason() const { return {}; }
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
