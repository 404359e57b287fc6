#pragma once

#include <QObject>
#include <QString>

#include <memory>

// At most one running copy of Cadenzo per user. The first copy claims the instance; a later
// copy finds the first one, asks it to come forward, and quits before it loads or saves
// anything. A copy that is alive keeps its claim however long it does not answer (hung, stopped
// or busy): only a copy that has ended gives it up. Where the guard cannot be set up (its folder
// cannot be made or is not the user's own and private), this copy runs unguarded rather than
// quit in favour of a copy that nobody can know of.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        claimed,         // this copy is now the one running copy
        otherCopyRuns,   // another copy holds the claim
        unguarded,       // the guard could not be set up: see unguardedReason()
    };

    // What came of asking the running copy to come forward.
    enum class Activation {
        answered,     // it came forward and said so
        notAnswered,  // the request reached it, but no answer came within kAnswerTimeoutMs
        notReached,   // nothing listens for it (it could not open its socket)
    };

    // How long a later copy waits for the running copy's answer.
    static constexpr int kAnswerTimeoutMs = 3000;

    ~SingleInstance() override = default;

    virtual Claim claim() = 0;
    // Why the last claim() ended unguarded; empty otherwise.
    virtual QString unguardedReason() const { return {}; }
    // Why other copies cannot reach this one, which holds the claim all the same (its socket
    // could not be made); empty when they can or no claim is held.
    virtual QString unreachableReason() const { return {}; }
    // Asks the running copy to come forward and waits for its answer, letting events run
    // meanwhile.
    virtual Activation activateOther() = 0;

signals:
    // The running copy is asked to come forward (re-creating its main window if need be). The
    // request is answered once the connected handlers have run.
    void activationRequested();

protected:
    explicit SingleInstance(QObject* parent = nullptr) : QObject(parent) {}
};

// The Linux implementation: a lock on "<name without .sock>.lock", which the kernel holds for
// the claiming process until it ends, and a local socket `name` beside it on which the claiming
// copy hears requests, in the user's private runtime folder (AppPaths::runtimeFolder(), prepared
// by SocketFolder::prepare()). A socket left behind by a copy that crashed is taken over with its
// lock.
std::unique_ptr<SingleInstance> makeSystemSingleInstance(const QString& name = QStringLiteral("instance.sock"));
