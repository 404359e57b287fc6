#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into an orderly quit of the event loop, so a session logging out or
// a Ctrl-C in a terminal ends the program through its normal shutdown (which writes every
// script). The signal handler only writes one byte to a pipe; the main thread reads it and
// quits. One per process, created on the main thread after the application object.
class QuitOnSignal final : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

    // Whether the handlers are in place.
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    // A signal arrived; emitted on the main thread just before the event loop is told to quit.
    void received(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
