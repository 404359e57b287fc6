#pragma once

#include "RemoteListener.h"
#include "RemoteRouting.h"

#include "CadenzoKit/PairingKeychain.h"
#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/RemoteMessage.h"
#include "CadenzoKit/RemoteState.h"
#include "Platform/Clock.h"
#include "Platform/WakeNotifier.h"
#include "Prompter/PhoneConnection.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

// What the remote server runs on; tests hand in fakes. Anything left empty is the system's.
struct RemoteServerServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<SecretStore> secrets;            // the keys of the paired phones
    RemoteListener::Factory makeListener;            // listeners on the network, advertised
    std::shared_ptr<WakeNotifier> wake;              // the computer woke from sleep
    std::function<QString()> computerName;           // empty: the fallback name
    std::function<void(const QString& line)> log;    // the remote log
    std::function<void()> installLog;                // points the channels' state lines at the log
};

// The computer's side of the phone remote. It advertises a service that only paired phones
// can connect to (TLS 1.2 with one pre-shared key per phone), runs one RemoteChannel per
// accepted connection, binds a channel to a paired phone when the phone says hello, hands the
// phone's commands to the command router and acknowledges them, answers script requests and
// pings, and pushes a snapshot to every bound phone whenever it changes. It restarts its
// listener after a failure, after the computer wakes, after a pairing and after a phone is
// forgotten, and pairs new phones through a second listener keyed by a six-digit code.
// Everything runs on the main thread.
class RemoteServer final : public PhoneConnection {
    Q_OBJECT

public:
    using Services = RemoteServerServices;

    // The keychain service under which the phones' keys are kept.
    static constexpr const char* kKeychainService = "com.quorvandel.cadenzo.remote";
    // Open channels of both listeners together whose handshake is done.
    static constexpr int kMaxChannels = 8;
    static constexpr double kStatePumpSeconds = 0.1;
    static constexpr double kRestartAfterFailureSeconds = 3.0;
    static constexpr double kRejectionWindowSeconds = 60.0;
    static constexpr int kRejectionWarning = 10;
    static constexpr double kRestartAfterPairingSeconds = 0.5;
    // A connection whose handshake has not ended by then is closed.
    static constexpr double kHandshakeSeconds = 5.0;
    // The name advertised when the computer has none.
    static constexpr const char* kFallbackName = "Mac";
    // How much of a phone's name (in UTF-16 code units) is kept and shown in a log line; of an
    // identifier a log line shows 8 characters.
    static constexpr qsizetype kNameLength = 64;

    // Reasons of a refused message.
    static constexpr const char* kRefusedUnpaired = "unpaired";
    static constexpr const char* kRefusedKey = "key";
    // A pairing request that comes when no code is showing (cancelled, expired, or already
    // used by another phone).
    static constexpr const char* kRefusedExpired = "expired";
    // The key of a new pairing could not be stored.
    static constexpr const char* kRefusedKeychain = "keychain";
    // An answer too large for one frame.
    static constexpr const char* kRefusedTooLarge = "tooLarge";

    struct Pairing {
        enum class Kind { showing, paired, off, failed };
        Kind kind = Kind::off;
        QString code;       // showing: six digits
        QDateTime expires;  // showing: when the code stops being valid
        QString name;       // paired: the phone's name

        static Pairing showing(QString code, QDateTime expires) { return {Kind::showing, std::move(code), std::move(expires), {}}; }
        static Pairing paired(QString name) { return {Kind::paired, {}, {}, std::move(name)}; }
        static Pairing off() { return {}; }
        static Pairing failed() { return {Kind::failed, {}, {}, {}}; }

        friend bool operator==(const Pairing& a, const Pairing& b);
    };

    RemoteServer(RemoteRouting& router, Services services = {}, QObject* parent = nullptr);
    ~RemoteServer() override;

    // "remote.enabled": the stored Boolean, true when absent or not a Boolean.
    static bool isEnabled();
    // "remote.macID": this computer's identifier towards phones, made and stored on first use.
    static QString macID();

    // Starts the main listener when the remote is enabled, none runs and a phone is paired.
    void start();
    // Drops the main listener and every channel of both listeners.
    void stop();
    // Deletes the phone's key, removes it from the paired phones and restarts the listener.
    void forget(const Phone& phone);

    // Opens a pairing with a new code, replacing one that is going on.
    void startPairing();
    // Ends a pairing that shows its code.
    void cancelPairing();

    const QList<Phone>& pairedPhones() const { return m_pairedPhones; }
    QList<Phone> connected() const override { return m_connected; }
    const Pairing& pairing() const { return m_pairing; }
    bool isListening() const { return m_isListening; }
    const std::optional<QString>& lastError() const { return m_lastError; }

    // Called after every rebuild of the connected phones.
    std::function<void()> onPhonesChanged;

    // The name both listeners are advertised under.
    QString advertisedName() const;

signals:
    void pairedPhonesChanged();
    void pairingChanged();
    void isListeningChanged();
    void lastErrorChanged();

private:
    // What a channel's handlers share with the server; outlives the channel's table entry.
    struct ChannelInfo {
        bool pairing = false;
        int pairingRound = 0;   // pairing: the pairing whose listener took the connection
        bool ready = false;
        bool timedOut = false;
        bool triedKey = false;  // the peer named a key identity before the channel closed
        QString endpoint;
        const RemoteChannel* key = nullptr;
        std::unique_ptr<Clock::Timer> deadline;
    };
    struct Entry {
        std::shared_ptr<RemoteChannel> channel;
        std::shared_ptr<ChannelInfo> info;
        std::optional<Phone> phone;
    };

    void accept(std::unique_ptr<RemoteConnection> connection, bool pairing);
    void handleListenerState(const RemoteListener* listener, RemoteListener::State state, const QString& error);
    void channelReady(const std::shared_ptr<ChannelInfo>& info);
    void channelClosed(const std::shared_ptr<ChannelInfo>& info, const std::optional<RemoteConnection::Error>& error);
    void handleMessage(const RemoteMessage& message, const std::shared_ptr<RemoteChannel>& channel, bool pairing);
    void bind(const RemoteMessage::Hello& hello, const std::shared_ptr<RemoteChannel>& channel);
    void runCommand(const RemoteMessage::Command& command, const std::shared_ptr<RemoteChannel>& channel);
    void completePairing(const RemoteMessage::PairRequest& request, const std::shared_ptr<RemoteChannel>& channel);
    void countFailedPairingAttempt(const std::shared_ptr<ChannelInfo>& info, const std::optional<RemoteConnection::Error>& error);
    void refreshConnected();
    void updateStatePump();
    void pumpTick();
    void pushState();
    void logRejection(const QString& endpoint, bool pairing);
    void restartAfterWake();
    // The restart that follows the pairing `round`. A pairing opened since then goes on.
    void restartAfterPairing(int round);
    // stop(), keeping the channels of the pairing that is open when `keepPairing`.
    void stop(bool keepPairing);
    // Sends an answer; one too large for a frame is replaced by a refusal.
    void answer(RemoteChannel& channel, const RemoteMessage& message);

    Entry* entryOf(const RemoteChannel* channel);
    void removeEntry(const RemoteChannel* channel);
    int readyChannels() const;
    void closePairingChannels();
    void write(const QString& line);
    // What a phone says of itself, as a log line shows it: escaped and bounded.
    static QString loggedName(const QString& name);
    // A phone's name as it is kept: bounded like the log line's, and never cut inside a character.
    static QString keptName(const QString& name);
    static QString loggedID(const QString& id);
    void later(double seconds, std::function<void()> job);

    void setPairedPhones(QList<Phone> phones);
    void setConnected(QList<Phone> phones, bool always);
    void setPairing(Pairing pairing);
    void setListening(bool listening);
    void setLastError(const QString& error);

    RemoteRouting& m_router;
    Services m_services;
    PairingKeychain m_keychain;

    QList<Phone> m_pairedPhones;
    QList<Phone> m_connected;
    Pairing m_pairing;
    bool m_isListening = false;
    std::optional<QString> m_lastError;

    std::unique_ptr<RemoteListener> m_listener;
    std::unique_ptr<RemoteListener> m_pairingListener;
    std::vector<Entry> m_channels;
    std::optional<RemoteState> m_lastState;
    std::unique_ptr<Clock::Timer> m_statePump;
    std::unique_ptr<Clock::Timer> m_pairingTimeout;
    int m_failedPairingAttempts = 0;
    // Counts the pairings opened; the pairing listener's channels carry the count of their own.
    int m_pairingRound = 0;
    // Oldest first; a flood of rejections drops the old ones from the front.
    std::deque<double> m_rejections;
    // The one-off jobs: restarts after a failure and after a pairing.
    std::list<std::unique_ptr<Clock::Timer>> m_jobs;
    // A timer whose action runs is kept until the next one has run: none is destroyed inside
    // its own action.
    std::unique_ptr<Clock::Timer> m_spentTimer;
};
