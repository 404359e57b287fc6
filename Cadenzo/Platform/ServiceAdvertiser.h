#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// Publishes DNS-SD services on the local network, so that other devices find them by type.
// Main thread only; every callback comes on the main thread.
class ServiceAdvertiser {
public:
    struct Service {
        QString name;   // the instance name people see, e.g. the computer's name
        QString type;   // e.g. "_cadenzo._tcp"
        quint16 port = 0;
        QList<std::pair<QString, QString>> txt;  // key = value entries of the TXT record
        // A second service of the same name and type beside another one of this program.
        // Where the platform cannot hold both under one name, this one takes the platform's
        // alternative form of the name from the start, so the first keeps the plain name.
        bool secondary = false;
    };

    // One published service. Destroying it withdraws the service.
    class Advertisement {
    public:
        virtual ~Advertisement() = default;
        // The name it is published under now (after any renaming for a conflict on the
        // network); empty while it is not published.
        virtual QString publishedName() const = 0;
    };

    using ErrorHandler = std::function<void(const QString& error)>;

    virtual ~ServiceAdvertiser() = default;

    // Starts publishing. The service is kept published while the advertisement lives: when the
    // publishing service goes away and comes back, it is published again. Problems (no
    // publishing service running, a record refused) are told to `onError` as they happen.
    virtual std::unique_ptr<Advertisement> advertise(const Service& service, ErrorHandler onError) = 0;
};

// Linux: multicast DNS through the Avahi daemon (the Avahi client library on the system bus).
std::shared_ptr<ServiceAdvertiser> makeSystemServiceAdvertiser();
