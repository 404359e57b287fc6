/*
 * Carries a signal from its handler to the event loop through a pipe: onSignal() writes the signal
 * number, the notifier wakes readSignal(), and that announces it and quits.
 */
#include "QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};

void onSignal(int signal) {
    // The handler can interrupt code that is about to read errno, so the value that write() may
    // change is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    if (gPipe[0] >= 0) return;  // one per process
    // Without O_NONBLOCK the loop in readSignal() would block once the pipe is empty, and a full
    // pipe would block the handler.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    if (!m_notifier) return;
    // The handlers go first, so that none can write to a closed descriptor.
    for (const int signal : kSignals) ::signal(signal, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void QuitOnSignal::readSignal() {
    unsigned char byte = 0;
    bool any = false;
    int last = 0;
    while (::read(gPipe[0], &byte, 1) == 1) {
        any = true;
        last = byte;
    }
    if (!any) return;
    emit received(last);
    QCoreApplication::quit();
}
