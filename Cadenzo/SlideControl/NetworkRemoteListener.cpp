/*
 * Binds a TLS-PSK listening socket to a DNS-SD advertisement and presents the pair as one
 * RemoteListener. The factory binds the port before it hands the listener out, so a failure comes
 * back at once as null with an error, and start() already has a port number to advertise. Accepted
 * connections pass through to onConnection, while states are posted to the event loop. A listener
 * serves one run: once started and cancelled, it does not start again.
 */
#include "NetworkRemoteListener.h"

#include "CadenzoKit/RemoteWire.h"
#include "CadenzoKit/TlsPskListener.h"

#include <QMetaObject>
#include <QObject>

namespace {

class NetworkRemoteListener final : public QObject, public RemoteListener {
public:
    NetworkRemoteListener(std::shared_ptr<ServiceAdvertiser> advertiser, std::function<void(const QString&)> log,
                          RemoteParameters parameters, Advertisement advertisement)
        : m_advertiser(std::move(advertiser)),
          m_log(std::move(log)),
          m_listener(std::move(parameters)),
          m_advertisement(std::move(advertisement)) {
        // The port is open from listen() on, so a connection can arrive before start(). It is then
        // destroyed with the unique_ptr, as it is when no handler is set.
        m_listener.onConnection = [this](std::unique_ptr<RemoteConnection> connection) {
            if (m_started && onConnection) onConnection(std::move(connection));
        };
        m_listener.onAcceptError = [this](const QString& error) { write(QStringLiteral("accept failed: ") + error); };
    }

    // Port 0 lets the system choose a free one, which start() reads back through port().
    bool listen(QString* error) {
        if (m_listener.listen(QHostAddress::Any, 0)) return true;
        if (error) *error = m_listener.errorString();
        return false;
    }

    void start() override {
        if (m_started) return;
        m_started = true;
        ServiceAdvertiser::Service service;
        service.name = m_advertisement.name;
        service.type = QString::fromLatin1(RemoteWire::serviceType);
        service.port = m_listener.port();
        service.txt = m_advertisement.txt;
        service.secondary = m_advertisement.secondary;
        // The returned handle has to be kept, since cancel() withdraws the advertisement by
        // resetting it. An advertising failure is just logged; ready is reported all the same.
        m_published = m_advertiser->advertise(service, [this](const QString& error) {
            write(QStringLiteral("advertising ") + m_advertisement.name + QStringLiteral(" failed: ") + error);
        });
        report(State::ready);
    }

    // Withdraws the advertisement before closing the port, so the service is not offered on a
    // closed port. A second call reports nothing.
    void cancel() override {
        if (m_cancelled) return;
        m_cancelled = true;
        m_published.reset();
        m_listener.close();
        report(State::cancelled);
    }

private:
    // Qt drops the posted call if this object is destroyed first. onState is looked up on
    // delivery, so a handler cleared in the meantime is not called.
    void report(State state) {
        QMetaObject::invokeMethod(this, [this, state] { if (onState) onState(state, QString()); }, Qt::QueuedConnection);
    }

    void write(const QString& line) {
        if (m_log) m_log(line);
    }

    std::shared_ptr<ServiceAdvertiser> m_advertiser;
    std::function<void(const QString&)> m_log;
    TlsPskListener m_listener;
    Advertisement m_advertisement;
    // Declared after m_advertiser and therefore destroyed before it.
    std::unique_ptr<ServiceAdvertiser::Advertisement> m_published;
    bool m_started = false;
    bool m_cancelled = false;
};

}  // namespace

RemoteListener::Factory makeNetworkRemoteListenerFactory(std::shared_ptr<ServiceAdvertiser> advertiser,
                                                         std::function<void(const QString& line)> log) {
    return [advertiser = std::move(advertiser), log = std::move(log)](RemoteParameters parameters,
                                                                      const RemoteListener::Advertisement& advertisement,
                                                                      QString* error) -> std::unique_ptr<RemoteListener> {
        // The advertiser and the log are copied into each listener, so one factory can make
        // several.
        auto listener = std::make_unique<NetworkRemoteListener>(advertiser, log, std::move(parameters), advertisement);
        if (!listener->listen(error)) return nullptr;
        return listener;
    };
}
