// One running copy per user: a lock the kernel holds for the life of the claiming process, and a
// local socket beside it through which later copies ask that copy to come forward.
#include "SingleInstance.h"

#include "AppPaths.h"
#include "FileDescriptor.h"
#include "SocketFolder.h"
#include "SystemError.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kConnectTimeoutMs = 1000;
// A connection that has not sent its request by then is closed.
constexpr int kRequestTimeoutMs = 5000;
constexpr int kListenBacklog = 16;
// Accepting again after a failure other than an empty queue (out of descriptors).
constexpr int kAcceptRetryMs = 200;
const QByteArray kActivate = "activate\n";
const QByteArray kActivated = "activated\n";
constexpr qsizetype kLongestRequestBytes = 64;

class LocalSocketSingleInstance final : public SingleInstance {
public:
    explicit LocalSocketSingleInstance(const QString& name)
        : m_folder(AppPaths::runtimeFolder()), m_path(m_folder + QLatin1Char('/') + name),
          m_lockPath(m_folder + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".lock")) {}

    ~LocalSocketSingleInstance() override {
        m_notifier.reset();
        // The socket is this copy's own while it holds the lock; the lock goes last.
        if (m_listener.get() >= 0) ::unlink(QFile::encodeName(m_path).constData());
    }

    Claim claim() override {
        m_unguardedReason.clear();
        if (m_lock.get() >= 0) return Claim::claimed;
        // A folder that cannot hold every socket of ours, or that is not the user's own and
        // private, is not used: nobody could be found there, nor trusted.
        if (QString fault = SocketFolder::prepare(m_folder); !fault.isEmpty()) return unguarded(fault);
        if (QString fault = SocketFolder::addressFault(m_path); !fault.isEmpty()) return unguarded(fault);
        // Whoever holds the lock is the running copy, answering or not; the kernel lets go of it
        // only when that process ends, so a crashed copy's lock is free again.
        FileDescriptor lock(::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.get() < 0)
            return unguarded(QStringLiteral("the lock %1 cannot be opened: %2").arg(m_lockPath, SystemError::englishText(errno)));
        int locked;
        while ((locked = ::flock(lock.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
        if (locked != 0) {
            if (errno == EWOULDBLOCK) return Claim::otherCopyRuns;
            return unguarded(QStringLiteral("the lock %1 cannot be taken: %2").arg(m_lockPath, SystemError::englishText(errno)));
        }
        m_lock = std::move(lock);
        holdListenBackForTests();
        listen();
        return Claim::claimed;
    }

    QString unguardedReason() const override { return m_unguardedReason; }
    QString unreachableReason() const override { return m_unreachableReason; }

    Activation activateOther() override {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        if (!socket.waitForConnected(kConnectTimeoutMs)) return Activation::notReached;
        socket.write(kActivate);
        socket.flush();
        // Events run while the answer is awaited: the running copy may be in this very process.
        QEventLoop waiting;
        QTimer::singleShot(kAnswerTimeoutMs, &waiting, &QEventLoop::quit);
        QObject::connect(&socket, &QLocalSocket::readyRead, &waiting, [&] {
            if (socket.canReadLine() || socket.bytesAvailable() > kLongestRequestBytes) waiting.quit();
        });
        QObject::connect(&socket, &QLocalSocket::disconnected, &waiting, &QEventLoop::quit);
        waiting.exec();
        const bool answered = socket.canReadLine() && socket.readLine() == kActivated;
        socket.abort();
        return answered ? Activation::answered : Activation::notAnswered;
    }

private:
    Claim unguarded(const QString& why) {
        m_unguardedReason = why;
        return Claim::unguarded;
    }

    // The socket, made only by the lock's holder: a socket file already there is a crashed
    // copy's. Where it cannot be made, this copy keeps the claim; later copies end without
    // reaching it.
    void listen() {
        m_listener = SocketFolder::listen(m_path, kListenBacklog, m_unreachableReason);
        if (m_listener.get() < 0) return;
        ::fcntl(m_listener.get(), F_SETFL, ::fcntl(m_listener.get(), F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_listener.get()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { acceptRequests(); });
    }

    void acceptRequests() {
        for (;;) {
            const int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Out of descriptors, say: the queue waits a moment instead of waking us at once.
                    m_notifier->setEnabled(false);
                    QTimer::singleShot(kAcceptRetryMs, m_notifier.get(), [notifier = m_notifier.get()] { notifier->setEnabled(true); });
                }
                return;
            }
            auto* socket = new QLocalSocket(this);
            if (!socket->setSocketDescriptor(fd)) {
                ::close(fd);
                delete socket;
                continue;
            }
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
            if (socket->bytesAvailable() > 0) answer(socket);
        }
    }

    // The one request: come forward. It is answered once, after the handlers have run, and the
    // connection ends; anything else ends it at once.
    void answer(QLocalSocket* socket) {
        if (socket->bytesAvailable() > kLongestRequestBytes) {
            socket->abort();
            return;
        }
        if (!socket->canReadLine()) return;
        if (socket->readLine() != kActivate) {
            socket->abort();
            return;
        }
        emit activationRequested();
        socket->write(kActivated);
        socket->disconnectFromServer();
    }

    void holdListenBackForTests() {
#ifdef CADENZO_TEST_HOOKS
        // The program tests start another copy in between (builds with tests only).
        if (const int ms = qEnvironmentVariableIntValue("CADENZO_TEST_HOLD_LISTEN_MS"); ms > 0) {
            qInfo().noquote() << QStringLiteral("one copy: holding the listen back for %1 ms").arg(ms);
            QThread::msleep(ms);
        }
#endif
    }

    const QString m_folder;
    const QString m_path;
    const QString m_lockPath;
    QString m_unguardedReason;
    QString m_unreachableReason;
    FileDescriptor m_lock;
    FileDescriptor m_listener;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

std::unique_ptr<SingleInstance> makeSystemSingleInstance(const QString& name) {
    return std::make_unique<LocalSocketSingleInstance>(name);
}
