/*
 * Serves paired phones over pre-shared-key connections and keeps them supplied with the router's
 * state. start() gives the phones' keys to a listener, and accept() wraps each connection in a
 * channel with an entry in m_channels. A hello that fits the connection's key binds a phone to
 * that entry; from then on its commands run and state changes reach it. refreshConnected() derives
 * the connected list from the entries, and that list decides whether the state timer runs. Keys
 * are read in start(), so a change to the paired phones takes effect through stop() and start().
 */
#include "RemoteServer.h"

#include "NetworkRemoteListener.h"

#include "CadenzoKit/LogText.h"
#include "CadenzoKit/RemoteLog.h"
#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/RemoteWire.h"
#include "CadenzoKit/X25519PrivateKey.h"
#include "Platform/ComputerName.h"
#include "Platform/ServiceAdvertiser.h"

#include <QMetaObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cerrno>

namespace {

const QString kEnabledKey = QStringLiteral("remote.enabled");
const QString kMacIDKey = QStringLiteral("remote.macID");

// Fills in just the services the caller left empty. The log has to come before makeListener,
// because the default factory takes a copy of it at that moment.
RemoteServerServices withDefaults(RemoteServerServices services) {
    if (!services.clock) services.clock = systemClock();
    if (!services.secrets) services.secrets = makeSystemSecretStore(SecretKind::pairingKey);
    if (!services.log) services.log = [](const QString& line) { RemoteLog::write(line); };
    if (!services.installLog) services.installLog = [] { RemoteLog::install(); };
    if (!services.makeListener) services.makeListener = makeNetworkRemoteListenerFactory(makeSystemServiceAdvertiser(), services.log);
    if (!services.wake) services.wake = makeSystemWakeNotifier();
    if (!services.computerName) services.computerName = [] { return ComputerName::current(); };
    return services;
}

// Lets go of a listener once control is back in the event loop: it may be the one whose
// report is being handled.
void release(std::unique_ptr<RemoteListener>& listener, QObject* context) {
    if (!listener) return;
    // The queued lambda does nothing but own the listener, which is destroyed when Qt discards the
    // lambda. With the handlers cleared first, the cancelled report that may still be queued goes
    // nowhere.
    std::shared_ptr<RemoteListener> dying(std::move(listener));
    dying->onConnection = nullptr;
    dying->onState = nullptr;
    QMetaObject::invokeMethod(context, [dying] {}, Qt::QueuedConnection);
}

}  // namespace

// Compares just the fields that count for the kind, so two failed values are equal whatever else
// they hold. setPairing() relies on this to decide whether to signal.
bool operator==(const RemoteServer::Pairing& a, const RemoteServer::Pairing& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case RemoteServer::Pairing::Kind::showing: return a.code == b.code && a.expires == b.expires;
    case RemoteServer::Pairing::Kind::paired: return a.name == b.name;
    case RemoteServer::Pairing::Kind::off:
    case RemoteServer::Pairing::Kind::failed: return true;
    }
    return true;
}

// m_keychain uses m_services.secrets, so m_services has to be declared before it in the class:
// members are initialised in that order, whatever this list says.
RemoteServer::RemoteServer(RemoteRouting& router, Services services, QObject* parent)
    : PhoneConnection(parent),
      m_router(router),
      m_services(withDefaults(std::move(services))),
      m_keychain(QString::fromLatin1(kKeychainService), m_services.secrets) {
    // The stored phones must be in the list before start(), which opens no listener while it is
    // empty.
    for (const PairingKeychain::Entry& entry : m_keychain.all()) m_pairedPhones.append(Phone{entry.account, entry.label});
    connect(m_services.wake.get(), &WakeNotifier::woke, this, &RemoteServer::restartAfterWake);
}

RemoteServer::~RemoteServer() {
    // Nothing the channels or listeners report from here on reaches this server.
    for (Entry& entry : m_channels) entry.channel->cancel();
    if (m_listener) m_listener->cancel();
    if (m_pairingListener) m_pairingListener->cancel();
}

// --- settings and names ---

bool RemoteServer::isEnabled() {
    const QVariant value = QSettings().value(kEnabledKey);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // A settings file keeps a Boolean as its text.
    if (value.typeId() == QMetaType::QString) {
        // Just the exact text "false" switches the remote off. A missing key or any other text,
        // "0" included, leaves it on.
        if (value.toString() == QStringLiteral("false")) return false;
    }
    return true;
}

// Made on the first call and stored, so later runs advertise the same identifier.
QString RemoteServer::macID() {
    QSettings settings;
    const QString stored = settings.value(kMacIDKey).toString();
    if (!stored.isEmpty()) return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.setValue(kMacIDKey, made);
    return made;
}

QString RemoteServer::advertisedName() const {
    const QString name = m_services.computerName ? m_services.computerName() : QString();
    return name.isEmpty() ? QString::fromLatin1(kFallbackName) : name;
}

// --- the main listener ---

void RemoteServer::start() {
    m_services.installLog();
    // Calling start() again while a listener exists changes nothing. Without a paired phone there
    // is no key a handshake could succeed with, so no port is opened.
    if (!isEnabled() || m_listener || m_pairedPhones.isEmpty()) return;

    QStringList listed;
    for (const Phone& phone : m_pairedPhones) listed.append(loggedName(phone.name) + QLatin1Char(' ') + loggedID(phone.id));
    write(QStringLiteral("listen for ") + listed.join(QStringLiteral(", ")));

    std::map<QString, SymmetricKey> keys;
    for (const Phone& phone : m_pairedPhones) {
        // A phone whose key cannot be read stays listed, and its handshakes fail.
        if (std::optional<SymmetricKey> key = m_keychain.key(phone.id)) keys[phone.id] = std::move(*key);
    }
    QString error;
    RemoteListener::Advertisement advertisement{advertisedName(), {{QStringLiteral("id"), macID()}}, false};
    std::unique_ptr<RemoteListener> listener =
        m_services.makeListener(RemoteSecurity::parameters(std::move(keys)), advertisement, &error);
    if (!listener) {
        setLastError(error);
        return;
    }
    // Used for comparison and not dereferenced: it tells handleListenerState() which listener a
    // report came from.
    const RemoteListener* raw = listener.get();
    listener->onConnection = [this](std::unique_ptr<RemoteConnection> connection) { accept(std::move(connection), false); };
    listener->onState = [this, raw](RemoteListener::State state, const QString& failure) { handleListenerState(raw, state, failure); };
    // Stored before it starts, because a report from a listener that is not m_listener is ignored.
    m_listener = std::move(listener);
    m_listener->start();
}

void RemoteServer::handleListenerState(const RemoteListener* listener, RemoteListener::State state, const QString& error) {
    if (listener != m_listener.get()) return;  // a report of a listener already replaced
    switch (state) {
    case RemoteListener::State::ready:
        setListening(true);
        break;
    case RemoteListener::State::cancelled:
        setListening(false);
        break;
    case RemoteListener::State::failed:
        setLastError(error);
        setListening(false);
        m_listener->cancel();
        // Leaves m_listener null. Otherwise the delayed start() would find a listener and return
        // at once.
        release(m_listener, this);
        // start() decides whether the listener comes back.
        later(kRestartAfterFailureSeconds, [this] { start(); });
        break;
    }
}

void RemoteServer::stop() { stop(false); }

// Closes the main listener and the channels. With `keepPairing`, channels of the current pairing
// round survive, so the main listener can be rebuilt while a phone is still pairing; those of
// earlier rounds are closed either way.
void RemoteServer::stop(bool keepPairing) {
    if (m_listener) {
        m_listener->cancel();
        release(m_listener, this);
    }
    // release() has cleared the listener's handlers, so its cancelled report will not do this.
    setListening(false);
    // The entries leave m_channels before any is cancelled, so a close reported from within
    // cancel() cannot change the list being walked.
    std::vector<Entry> channels;
    std::erase_if(m_channels, [&](Entry& entry) {
        if (keepPairing && entry.info->pairing && entry.info->pairingRound == m_pairingRound) return false;
        channels.push_back(std::move(entry));
        return true;
    });
    for (Entry& entry : channels) entry.channel->cancel();
    setConnected({}, true);
    updateStatePump();
}

// The running listener still holds the keys it was given, so it has to be replaced before the
// forgotten key stops working. This disconnects the other phones too. If it was the last phone,
// start() opens nothing.
void RemoteServer::forget(const Phone& phone) {
    m_keychain.remove(phone.id);
    // Editing a copy keeps `phone` valid even if it refers into m_pairedPhones.
    QList<Phone> phones = m_pairedPhones;
    phones.removeIf([&](const Phone& paired) { return paired.id == phone.id; });
    setPairedPhones(std::move(phones));
    stop();
    start();
}

// Closes pairing channels as well, since the plain stop() keeps none.
void RemoteServer::restartAfterWake() {
    stop();
    start();
}

// --- channels ---

void RemoteServer::accept(std::unique_ptr<RemoteConnection> connection, bool pairing) {
    // Counts finished handshakes of both listeners. Connections still in their handshake are not
    // counted, which is why channelReady() tests again.
    const int open = readyChannels();
    if (open >= kMaxChannels) {
        write(QStringLiteral("refused connection from ") + connection->endpointText() + QStringLiteral(": ") +
              QString::number(open) + QStringLiteral(" already open"));
        connection->cancel();
        return;
    }
    std::shared_ptr<RemoteChannel> channel = RemoteChannel::create(std::move(connection));
    // Shared by the entry and the handlers, so the details of a connection can still be read after
    // its entry is gone.
    auto info = std::make_shared<ChannelInfo>();
    info->pairing = pairing;
    info->pairingRound = m_pairingRound;
    info->endpoint = channel->connection().endpointText();
    info->key = channel.get();
    m_channels.push_back(Entry{channel, info, std::nullopt});

    // The handlers are stored in the channel itself; a strong pointer to it in them would form a
    // cycle and keep it alive for good.
    QPointer<RemoteServer> self(this);
    std::weak_ptr<RemoteChannel> weak = channel;
    channel->onReady = [self, info] {
        // Set before channelReady() runs, which counts this channel among the ready ones.
        info->ready = true;
        if (self) self->channelReady(info);
    };
    channel->onMessage = [self, weak, info](const RemoteMessage& message) {
        std::shared_ptr<RemoteChannel> open = weak.lock();
        if (self && open) self->handleMessage(message, open, info->pairing);
    };
    channel->onClose = [self, weak, info](const std::optional<RemoteConnection::Error>& error) {
        // Taken while the connection is still at hand, because channelClosed() receives just the
        // info.
        if (std::shared_ptr<RemoteChannel> closed = weak.lock()) info->triedKey = closed->connection().peerTriedKey();
        if (self) self->channelClosed(info, error);
    };
    // A connection that lingers in its handshake is closed; it holds no place for long.
    info->deadline = m_services.clock->schedule(kHandshakeSeconds, [weak, lingering = std::weak_ptr<ChannelInfo>(info)] {
        // The info owns this timer, so the timer holds it weakly to avoid a cycle.
        const std::shared_ptr<ChannelInfo> info = lingering.lock();
        if (!info || info->ready) return;
        // Marked before cancel(), so that the close it causes can be told from one the other side
        // brought about.
        info->timedOut = true;
        if (std::shared_ptr<RemoteChannel> open = weak.lock()) open->cancel();
    });
    // Comes last: the entry and the handlers must be in place before the channel can report
    // anything.
    channel->start();
}

void RemoteServer::channelReady(const std::shared_ptr<ChannelInfo>& info) {
    info->deadline.reset();
    Entry* entry = entryOf(info->key);
    // The entry may be gone already, for example after stop().
    if (!entry) return;
    // Only finished handshakes hold a place, so the place is checked again now.
    const int open = readyChannels() - 1;
    // The count above leaves this channel out: with two others ready, readyChannels() gives 3 and
    // `open` is 2. Several handshakes may have been let in at once, and those that finish after
    // the places are taken are closed here.
    if (open < kMaxChannels) return;
    write(QStringLiteral("refused connection from ") + info->endpoint + QStringLiteral(": ") + QString::number(open) +
          QStringLiteral(" already open"));
    entry->channel->cancel();
    removeEntry(info->key);
}

void RemoteServer::channelClosed(const std::shared_ptr<ChannelInfo>& info, const std::optional<RemoteConnection::Error>& error) {
    info->deadline.reset();
    // A close before ready is a failed handshake, one that ran into the deadline included. Later
    // closes are ordinary and are not logged as rejections.
    if (!info->ready) {
        logRejection(info->endpoint, info->pairing);
        if (info->pairing) countFailedPairingAttempt(info, error);
    }
    removeEntry(info->key);
    refreshConnected();
}

// The listener a channel came through decides what it may ask: a hello counts on the main one, a
// pairing request on the pairing one. Commands also need a phone bound by an earlier hello, while
// a ping is answered on either.
void RemoteServer::handleMessage(const RemoteMessage& message, const std::shared_ptr<RemoteChannel>& channel, bool pairing) {
    switch (message.kind()) {
    case RemoteMessage::Kind::hello:
        if (!pairing) bind(*message.as<RemoteMessage::Hello>(), channel);
        break;
    case RemoteMessage::Kind::pairRequest:
        if (pairing) completePairing(*message.as<RemoteMessage::PairRequest>(), channel);
        break;
    case RemoteMessage::Kind::command:
        if (const Entry* entry = entryOf(channel.get()); !pairing && entry && entry->phone)
            runCommand(*message.as<RemoteMessage::Command>(), channel);
        break;
    case RemoteMessage::Kind::ping:
        answer(*channel, RemoteMessage::Pong{message.as<RemoteMessage::Ping>()->value});
        break;
    case RemoteMessage::Kind::pairAccept:
    case RemoteMessage::Kind::ack:
    case RemoteMessage::Kind::state:
    case RemoteMessage::Kind::pong:
    case RemoteMessage::Kind::refused:
    case RemoteMessage::Kind::script:
        break;
    }
}

void RemoteServer::bind(const RemoteMessage::Hello& hello, const std::shared_ptr<RemoteChannel>& channel) {
    write(QStringLiteral("hello from ") + loggedName(hello.name) + QLatin1Char(' ') + loggedID(hello.deviceID));
    // The key of the connection proves who the phone is; a hello naming another device is a
    // phone pretending to be that one.
    const QString identity = channel->connection().peerIdentity();
    if (identity != hello.deviceID) {
        write(QStringLiteral("closed connection from ") + channel->connection().endpointText() + QStringLiteral(": hello as ") +
              loggedID(hello.deviceID) + QStringLiteral(" under the key of ") + loggedID(identity));
        channel->cancel();
        removeEntry(channel.get());
        refreshConnected();
        return;
    }
    const bool paired = std::any_of(m_pairedPhones.cbegin(), m_pairedPhones.cend(),
                                    [&](const Phone& phone) { return phone.id == hello.deviceID; });
    if (!paired) {
        // The channel stays open but has no phone in its entry, so its commands are ignored and no
        // state is pushed to it.
        answer(*channel, RemoteMessage::Refused{QString::fromLatin1(kRefusedUnpaired)});
        return;
    }
    if (Entry* entry = entryOf(channel.get())) entry->phone = Phone{hello.deviceID, keptName(hello.name)};
    refreshConnected();
    // Sent directly, because pushState() skips a state equal to the last one and would leave a
    // newly bound phone with nothing to show.
    answer(*channel, RemoteMessage::State{m_router.remoteState()});
}

// The command runs before its acknowledgement goes out. A script request is also answered with the
// text, if there is one. The closing pushState() shows the effect to the connected phones without
// waiting for the next tick.
void RemoteServer::runCommand(const RemoteMessage::Command& command, const std::shared_ptr<RemoteChannel>& channel) {
    m_router.handle(command.command);
    answer(*channel, RemoteMessage::Ack{command.id});
    if (command.command == RemoteCommand(RemoteCommand::RequestScript{})) {
        if (const std::optional<std::pair<QString, QString>> payload = m_router.scriptPayload())
            answer(*channel, RemoteMessage::Script{payload->first, payload->second});
    }
    pushState();
}

void RemoteServer::refreshConnected() {
    QList<Phone> phones;
    for (const Entry& entry : m_channels) {
        if (entry.phone) phones.append(*entry.phone);
    }
    // Signals just when the list differs, whereas onPhonesChanged below is called each time.
    setConnected(std::move(phones), false);
    if (onPhonesChanged) onPhonesChanged();
    updateStatePump();
}

// The timer runs while a phone is connected, and further calls leave a running one alone.
// Forgetting the last state makes the first push after a pause go out even if nothing changed.
void RemoteServer::updateStatePump() {
    if (m_connected.isEmpty()) {
        m_statePump.reset();
        m_lastState.reset();
        return;
    }
    if (!m_statePump) m_statePump = m_services.clock->schedule(kStatePumpSeconds, [this] { pumpTick(); });
}

void RemoteServer::pumpTick() {
    // The timer being handled is parked here, so that replacing m_statePump does not destroy it
    // during its own callback. The next one is armed before the push, so whatever the push sets
    // off can still stop it.
    m_spentTimer = std::move(m_statePump);
    m_statePump = m_services.clock->schedule(kStatePumpSeconds, [this] { pumpTick(); });
    pushState();
}

void RemoteServer::pushState() {
    RemoteState state = m_router.remoteState();
    // Ticks without a change send nothing. The comparison is with the last state pushed, not with
    // what a single phone received.
    if (m_lastState && *m_lastState == state) return;
    m_lastState = std::move(state);
    const RemoteMessage message = RemoteMessage::State{*m_lastState};
    for (const Entry& entry : m_channels) {
        if (entry.phone) answer(*entry.channel, message);
    }
}

void RemoteServer::answer(RemoteChannel& channel, const RemoteMessage& message) {
    // A frame carries at most RemoteWire::maxMessage bytes; a phone told nothing would wait.
    if (!channel.send(message)) channel.send(RemoteMessage::Refused{QString::fromLatin1(kRefusedTooLarge)});
}

void RemoteServer::logRejection(const QString& endpoint, bool pairing) {
    // m_rejections holds times, oldest first, and those that have left the window are dropped from
    // the front.
    const double now = m_services.clock->now();
    while (!m_rejections.empty() && now - m_rejections.front() >= kRejectionWindowSeconds) m_rejections.pop_front();
    m_rejections.push_back(now);
    write(QStringLiteral("rejected ") + (pairing ? QStringLiteral("pairing") : QStringLiteral("remote")) +
          QStringLiteral(" connection from ") + endpoint + QStringLiteral(" (handshake failed)"));
    // Equality makes the warning appear as the count reaches the limit and not again for each
    // further rejection. It can return once older times have dropped out and the count climbs
    // back.
    if (m_rejections.size() == std::size_t(kRejectionWarning))
        write(QStringLiteral("WARNING: 10 rejected connections in a minute: possible scan or brute force"));
}

// --- helpers ---

QString RemoteServer::loggedName(const QString& name) { return LogText::escaped(name, kNameLength); }

QString RemoteServer::keptName(const QString& name) {
    if (name.size() <= kNameLength) return name;
    // Lengths are in UTF-16 units. If the last unit kept would be the first half of a surrogate
    // pair, the cut moves one unit back so that no half character remains. With the ellipsis, the
    // result is at most kNameLength + 1 units long.
    const qsizetype length = name[kNameLength - 1].isHighSurrogate() ? kNameLength - 1 : kNameLength;
    return name.left(length) + QChar(0x2026);
}

// The start of an identifier is enough to tell phones apart in the log: "0A1B2C3D-4E5F" is written
// as "0A1B2C3D".
QString RemoteServer::loggedID(const QString& id) { return LogText::escaped(id.left(8)); }

// The pointer leads into m_channels, so do not use it after an entry has been added or removed.
// Null means the channel has no entry any more.
RemoteServer::Entry* RemoteServer::entryOf(const RemoteChannel* channel) {
    const auto found = std::find_if(m_channels.begin(), m_channels.end(),
                                    [channel](const Entry& entry) { return entry.channel.get() == channel; });
    return found == m_channels.end() ? nullptr : &*found;
}

void RemoteServer::removeEntry(const RemoteChannel* channel) {
    std::erase_if(m_channels, [channel](const Entry& entry) { return entry.channel.get() == channel; });
}

int RemoteServer::readyChannels() const {
    return int(std::count_if(m_channels.cbegin(), m_channels.cend(), [](const Entry& entry) { return entry.info->ready; }));
}

void RemoteServer::write(const QString& line) { m_services.log(line); }

void RemoteServer::later(double seconds, std::function<void()> job) {
    // The empty slot is made first so that the job can find its own place. This needs a container
    // whose iterators stay valid while other jobs come and go.
    const auto slot = m_jobs.insert(m_jobs.end(), nullptr);
    *slot = m_services.clock->schedule(seconds, [this, slot, job = std::move(job)] {
        // Moving the timer out before erasing the slot keeps the running callback, and `job`
        // inside it, alive until the job is done.
        m_spentTimer = std::move(*slot);
        m_jobs.erase(slot);
        job();
    });
}

void RemoteServer::setPairedPhones(QList<Phone> phones) {
    m_pairedPhones = std::move(phones);
    emit pairedPhonesChanged();  // an edit of the list always tells
}

// `always` is for stop(), which signals even if no phone was connected.
void RemoteServer::setConnected(QList<Phone> phones, bool always) {
    if (!always && phones == m_connected) return;
    m_connected = std::move(phones);
    emit connectedChanged();
}

void RemoteServer::setPairing(Pairing pairing) {
    if (pairing == m_pairing) return;
    m_pairing = std::move(pairing);
    emit pairingChanged();
}

// As in the other setters, the value is stored before the signal, so a slot that reads it back
// sees the new one.
void RemoteServer::setListening(bool listening) {
    if (listening == m_isListening) return;
    m_isListening = listening;
    emit isListeningChanged();
}

void RemoteServer::setLastError(const QString& error) {
    // The same failure twice in a row signals once.
    if (m_lastError == error) return;
    m_lastError = error;
    emit lastErrorChanged();
}
