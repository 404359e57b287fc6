// Pairing: the second listener, keyed by a six-digit code, on which a new phone and this
// computer agree on the phone's long-term key.
#include "RemoteServer.h"

#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/RemoteSecurityError.h"
#include "CadenzoKit/RemoteWire.h"
#include "CadenzoKit/X25519PrivateKey.h"

#include <QMetaObject>

#include <cerrno>

void RemoteServer::startPairing() {
    cancelPairing();
    ++m_pairingRound;
    const QString code = RemoteSecurity::newPairingCode();
    m_failedPairingAttempts = 0;
    RemoteParameters parameters =
        RemoteSecurity::parameters({{QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(code)}});
    // Both listeners go by the computer's name; this one is the second of the two.
    const RemoteListener::Advertisement advertisement{
        advertisedName(), {{QStringLiteral("id"), macID()}, {QString::fromLatin1(RemoteWire::pairingKey), QStringLiteral("1")}}, true};
    QString error;
    std::unique_ptr<RemoteListener> listener = m_services.makeListener(std::move(parameters), advertisement, &error);
    if (!listener) {
        setLastError(error);
        setPairing(Pairing::failed());
        return;
    }
    // A failure of the pairing listener is neither reported nor retried.
    listener->onConnection = [this](std::unique_ptr<RemoteConnection> connection) { accept(std::move(connection), true); };
    m_pairingListener = std::move(listener);
    m_pairingListener->start();
    setPairing(Pairing::showing(code, m_services.clock->wallNow().addMSecs(qint64(RemoteSecurity::pairingCodeLifetime * 1000))));
    m_pairingTimeout = m_services.clock->schedule(RemoteSecurity::pairingCodeLifetime, [this] {
        m_spentTimer = std::move(m_pairingTimeout);
        if (m_pairing.kind == Pairing::Kind::showing) cancelPairing();
    });
}

void RemoteServer::cancelPairing() {
    m_pairingTimeout.reset();
    if (m_pairingListener) {
        m_pairingListener->cancel();
        std::shared_ptr<RemoteListener> dying(std::move(m_pairingListener));
        dying->onConnection = nullptr;
        QMetaObject::invokeMethod(this, [dying] {}, Qt::QueuedConnection);
    }
    // A phone that has the code but has not paired yet pairs no more.
    closePairingChannels();
    if (m_pairing.kind == Pairing::Kind::showing) setPairing(Pairing::off());
}

void RemoteServer::closePairingChannels() {
    std::vector<std::shared_ptr<RemoteChannel>> closing;
    for (const Entry& entry : m_channels) {
        if (entry.info->pairing) closing.push_back(entry.channel);
    }
    std::erase_if(m_channels, [](const Entry& entry) { return entry.info->pairing; });
    for (const auto& channel : closing) channel->cancel();
}

void RemoteServer::completePairing(const RemoteMessage::PairRequest& request, const std::shared_ptr<RemoteChannel>& channel) {
    if (!entryOf(channel.get())) return;  // closed since the request came
    // One phone per code, and only while the code is showing.
    if (m_pairing.kind != Pairing::Kind::showing) {
        answer(*channel, RemoteMessage::Refused{QString::fromLatin1(kRefusedExpired)});
        return;
    }
    const X25519PrivateKey privateKey = X25519PrivateKey::generate();
    const QString mac = macID();
    SymmetricKey key;
    try {
        key = RemoteSecurity::longTermKey(privateKey, request.publicKey, mac, request.deviceID);
    } catch (const RemoteSecurityError&) {
        answer(*channel, RemoteMessage::Refused{QString::fromLatin1(kRefusedKey)});
        return;
    }
    const QString name = keptName(request.name);
    QString error;
    if (!m_keychain.save(key, request.deviceID, name, &error)) {
        // Listed without a key, the phone could never connect: the pairing fails instead.
        write(QStringLiteral("pairing ") + loggedName(request.name) + QStringLiteral(" device=") + loggedID(request.deviceID) +
              QStringLiteral(" failed: the key was not stored"));
        setLastError(error);
        answer(*channel, RemoteMessage::Refused{QString::fromLatin1(kRefusedKeychain)});
        cancelPairing();
        setPairing(Pairing::failed());
        return;
    }
    write(QStringLiteral("paired ") + loggedName(request.name) + QStringLiteral(" device=") + loggedID(request.deviceID) +
          QStringLiteral(" mac=") + loggedID(mac));
    QList<Phone> phones = m_pairedPhones;
    phones.removeIf([&](const Phone& phone) { return phone.id == request.deviceID; });
    phones.append(Phone{request.deviceID, name});
    setPairedPhones(std::move(phones));
    answer(*channel, RemoteMessage::PairAccept{mac, advertisedName(), privateKey.publicKeyRawRepresentation()});
    setPairing(Pairing::paired(name));
    later(kRestartAfterPairingSeconds, [this, round = m_pairingRound] { restartAfterPairing(round); });
}

void RemoteServer::restartAfterPairing(int round) {
    // A pairing opened in the meantime keeps its code, its listener and the phones that have
    // come in with its code; everything else restarts.
    const bool newerPairing = round != m_pairingRound;
    if (!newerPairing) cancelPairing();
    stop(newerPairing);
    start();
}

void RemoteServer::countFailedPairingAttempt(const std::shared_ptr<ChannelInfo>& info, const std::optional<RemoteConnection::Error>& error) {
    // A wrong code fails the handshake once the phone has tried the key it made of it. A
    // connection that ended before trying a key (silent, dropped for a newcomer, gone before
    // its ClientHello or before its key) guessed no code, and one that lingered until it was
    // closed, or one this side closed, counts nothing either. Only the pairing that is showing
    // can fail.
    if (!error || !info->triedKey || info->timedOut || error->code == ETIMEDOUT) return;
    if (m_pairing.kind != Pairing::Kind::showing) return;
    if (++m_failedPairingAttempts < RemoteSecurity::pairingAttempts) return;
    cancelPairing();
    setPairing(Pairing::failed());
}
