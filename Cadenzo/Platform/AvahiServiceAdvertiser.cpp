#include "Platform/AvahiQtPoll.h"
#include "Platform/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A DNS label holds at most 63 bytes; a longer name is cut at a character boundary.
std::string serviceName(const QString& name) {
    QString cut = name;
    while (cut.toUtf8().size() > 63) cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
    return cut.toUtf8().toStdString();
}

std::string alternativeName(const std::string& name) {
    std::unique_ptr<char, decltype(&avahi_free)> alternative(avahi_alternative_service_name(name.c_str()), &avahi_free);
    return alternative ? std::string(alternative.get()) : name + " #2";
}

QString errorText(int error) { return QString::fromUtf8(avahi_strerror(error)); }

class AvahiAdvertisement;

// The process's one connection to the Avahi daemon and the advertisements it keeps published.
// It connects when the first advertisement comes, waits for a daemon that is not running yet,
// connects again when the daemon goes away, and disconnects when the last advertisement goes.
class AvahiPublisher final : public QObject {
public:
    ~AvahiPublisher() override { freeClient(); }

    void add(AvahiAdvertisement* advertisement);
    void remove(AvahiAdvertisement* advertisement);

private:
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata);
    void connectClient();
    void freeClient();
    void reconnectSoon(int delayMs);
    void tellAll(const QString& error);

    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    std::vector<AvahiAdvertisement*> m_advertisements;
    QTimer* m_reconnect = nullptr;
};

class AvahiAdvertisement final : public ServiceAdvertiser::Advertisement {
public:
    AvahiAdvertisement(std::shared_ptr<AvahiPublisher> publisher, const ServiceAdvertiser::Service& service,
                       ServiceAdvertiser::ErrorHandler onError)
        : m_publisher(std::move(publisher)), m_service(service), m_onError(std::move(onError)) {
        m_name = serviceName(service.name);
        if (service.secondary) m_name = alternativeName(m_name);
    }

    ~AvahiAdvertisement() override {
        if (m_group) avahi_entry_group_free(m_group);
        m_publisher->remove(this);
    }

    QString publishedName() const override { return m_established ? QString::fromStdString(m_name) : QString(); }

    // The daemon runs: registers the service unless it is registered already.
    void publish(AvahiClient* client) {
        if (!m_group) {
            m_group = avahi_entry_group_new(client, &AvahiAdvertisement::groupChanged, this);
            if (!m_group) return fail(errorText(avahi_client_errno(client)));
        }
        if (avahi_entry_group_is_empty(m_group)) addService();
    }

    // The host name is being registered anew: the records go and come back once it runs.
    void withdraw() {
        m_established = false;
        if (m_group) avahi_entry_group_reset(m_group);
    }

    // The client went away and took the group with it.
    void forgetGroup() {
        m_established = false;
        m_group = nullptr;
    }

    // Told later, from the event loop: a handler may drop the advertisement. A problem that
    // lasts (a daemon that stays away while the client keeps trying) is told once.
    void fail(const QString& error) {
        if (!m_onError || error == m_lastError) return;
        m_lastError = error;
        QTimer::singleShot(0, &m_context, [handler = m_onError, error] { handler(error); });
    }

private:
    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<AvahiAdvertisement*>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->m_established = true;
            self->m_lastError.clear();
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another device on the network holds the name: the next alternative.
            self->m_established = false;
            self->m_name = alternativeName(self->m_name);
            avahi_entry_group_reset(group);
            self->m_group = group;
            self->addService();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->m_established = false;
            self->fail(errorText(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void addService() {
        // A name this host already uses locally is refused at once; the alternatives are tried
        // until one is free.
        for (int attempt = 0; attempt < 64; ++attempt) {
            AvahiStringList* txt = nullptr;
            for (auto entry = m_service.txt.crbegin(); entry != m_service.txt.crend(); ++entry)
                txt = avahi_string_list_add_pair(txt, entry->first.toUtf8().constData(), entry->second.toUtf8().constData());
            const int added = avahi_entry_group_add_service_strlst(
                m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), m_name.c_str(),
                m_service.type.toUtf8().constData(), nullptr, nullptr, m_service.port, txt);
            avahi_string_list_free(txt);
            if (added == AVAHI_ERR_COLLISION) {
                m_name = alternativeName(m_name);
                continue;
            }
            if (added < 0) return fail(errorText(added));
            if (const int committed = avahi_entry_group_commit(m_group); committed < 0) fail(errorText(committed));
            return;
        }
        fail(errorText(AVAHI_ERR_COLLISION));
    }

    std::shared_ptr<AvahiPublisher> m_publisher;
    ServiceAdvertiser::Service m_service;
    ServiceAdvertiser::ErrorHandler m_onError;
    std::string m_name;
    AvahiEntryGroup* m_group = nullptr;
    bool m_established = false;
    QString m_lastError;
    QObject m_context;
};

void AvahiPublisher::add(AvahiAdvertisement* advertisement) {
    m_advertisements.push_back(advertisement);
    if (!m_client) return connectClient();
    if (avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING) advertisement->publish(m_client);
}

void AvahiPublisher::remove(AvahiAdvertisement* advertisement) {
    std::erase(m_advertisements, advertisement);
    if (m_advertisements.empty()) freeClient();
}

void AvahiPublisher::connectClient() {
    if (m_client || m_advertisements.empty()) return;
    int error = 0;
    // The client calls back from inside avahi_client_new, before m_client is set.
    m_client = avahi_client_new(m_poll.api(), AVAHI_CLIENT_NO_FAIL, &AvahiPublisher::clientChanged, this, &error);
    if (!m_client) {
        // Without the system bus at all: told, and tried again later.
        tellAll(errorText(error));
        reconnectSoon(5000);
    }
}

void AvahiPublisher::freeClient() {
    if (m_reconnect) m_reconnect->stop();
    if (!m_client) return;
    for (AvahiAdvertisement* advertisement : m_advertisements) advertisement->forgetGroup();
    avahi_client_free(m_client);  // frees the groups too
    m_client = nullptr;
}

void AvahiPublisher::reconnectSoon(int delayMs) {
    if (!m_reconnect) {
        m_reconnect = new QTimer(this);
        m_reconnect->setSingleShot(true);
        connect(m_reconnect, &QTimer::timeout, this, [this] {
            freeClient();
            connectClient();
        });
    }
    m_reconnect->start(delayMs);
}

void AvahiPublisher::tellAll(const QString& error) {
    for (AvahiAdvertisement* advertisement : m_advertisements) advertisement->fail(error);
}

void AvahiPublisher::clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* self = static_cast<AvahiPublisher*>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        for (AvahiAdvertisement* advertisement : std::vector(self->m_advertisements)) advertisement->publish(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        for (AvahiAdvertisement* advertisement : self->m_advertisements) advertisement->withdraw();
        break;
    case AVAHI_CLIENT_CONNECTING:
        self->tellAll(QStringLiteral("The Avahi daemon is not running; the service is published once it runs."));
        break;
    case AVAHI_CLIENT_FAILURE: {
        const int error = avahi_client_errno(client);
        self->tellAll(errorText(error));
        // The daemon went away (or was restarted): a new client waits for it. Not from inside
        // the client's own callback.
        self->reconnectSoon(error == AVAHI_ERR_DISCONNECTED ? 0 : 5000);
        break;
    }
    }
}

class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    std::unique_ptr<Advertisement> advertise(const Service& service, ErrorHandler onError) override {
        auto advertisement = std::make_unique<AvahiAdvertisement>(m_publisher, service, std::move(onError));
        m_publisher->add(advertisement.get());
        return advertisement;
    }

private:
    std::shared_ptr<AvahiPublisher> m_publisher = std::make_shared<AvahiPublisher>();
};

}  // namespace

std::shared_ptr<ServiceAdvertiser> makeSystemServiceAdvertiser() { return std::make_shared<AvahiServiceAdvertiser>(); }
