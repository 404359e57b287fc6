#pragma once

#include "SyncAccount.h"
#include "SyncBackend.h"
#include "WebDavProtocol.h"

#include "Platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Library sync over a WebDAV server (Nextcloud, ownCloud, Apache mod_dav, most NAS boxes), on
// Qt Network. The account comes from the account store when the status is asked for and after
// accountChanged(); every request carries it as Basic authentication over https (or http to
// this computer). A password the server refuses (401) is removed from the store, so the
// account is signed out until the user enters another. Creates are sent with
// "If-None-Match: *", replacements and deletions with "If-Match: <tag>"; redirects are not
// followed. A server that does not give the tag of a copy it has just stored is asked for the
// copy, whose tag counts only when it is the copy sent.
//
// Only a whole answer counts: one that ended in a network error, is not as long as its
// Content-Length, is a record file or a listing without a length to compare with (chunked)
// that stops before its document is closed, is larger than sync reads, or did not end within
// kRequestDeadlineSeconds (on the given clock; the server may keep sending a byte now and then)
// is a failure of its request ("broke off", "did not answer in time"), never an empty record or
// listing. A whole answer whose document is not a record or listing is that, not a broken-off
// answer. A saved record counts as read back when the copy the server then serves is the file
// that was sent, byte for byte. Main thread only.
class WebDavBackend final : public QObject, public SyncBackend {
    Q_OBJECT

public:
    // A request that receives nothing for this long ends (Qt's transfer time-out)…
    static constexpr int kTransferTimeoutMs = 30000;
    // …and every request ends by this time after it was sent, whatever it received.
    static constexpr double kRequestDeadlineSeconds = 60;
    // Apache refuses "If-Match" during the second after a write (its tag is weak then): a
    // replacement refused although the server still holds the copy it names is sent again
    // after this pause, up to kWeakTagRetries times.
    static constexpr double kWeakTagPauseSeconds = 1.1;
    static constexpr int kWeakTagRetries = 3;

    WebDavBackend(std::shared_ptr<SyncAccountStore> accounts, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~WebDavBackend() override;

    QString accountIdentity() const override;
    QCoro::Task<SyncResult<int>> accountStatus() override;
    QCoro::Task<SyncResult<QList<SyncZoneEntry>>> listZone() override;
    QCoro::Task<SyncResult<SyncRecord>> fetchRecord(QString name) override;
    QCoro::Task<SyncResult<SyncSaved>> saveRecord(SyncRecord record) override;
    QCoro::Task<SyncResult<SyncReadBack>> readBack(SyncRecord record) override;
    QCoro::Task<std::optional<SyncError>> deleteRecord(QString name, QByteArray tag) override;
    QCoro::Task<std::optional<SyncError>> saveZone() override;
    void cancelAll() override;
    // Reads the account and its password again.
    void accountChanged() override;
    // How many requests were sent so far, and the bytes of their bodies and of the bodies of
    // their answers.
    int requestsSent() const { return m_requests; }
    // How many of them have not ended yet.
    int requestsUnderWay() const { return int(m_inFlight.size()); }
    qint64 bodyBytesSent() const { return m_bytesSent; }
    qint64 bodyBytesReceived() const { return m_bytesReceived; }

private:
    // Why an answer that began does not count.
    enum class Broken { no, tooLarge, timedOut, cutShort };
    struct Answer {
        int status = 0;  // the HTTP status; 0 when no whole answer came
        Broken broken = Broken::no;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
        QByteArray body;
        QByteArray tag;  // the ETag header, normalised
        // The body is as long as the answer said it is: nothing of it is missing, whatever it holds.
        bool lengthChecked = false;
    };
    // An answer whose document stops before its end.
    static Answer cutShort() {
        Answer answer;
        answer.broken = Broken::cutShort;
        return answer;
    }

    QCoro::Task<Answer> request(QByteArray verb, QUrl url, QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers,
                                qint64 maxBytes);
    SyncError failure(const Answer& answer, WebDavProtocol::Operation operation, const QByteArray& verb, const QUrl& url) const;
    // Whether the collection at `url` exists after a MKCOL of it answered `status`: made (201),
    // found (405), or refused because another computer made it at that moment (Apache answers
    // 403 then), which a listing of it tells.
    QCoro::Task<bool> collectionIsThere(int status, QUrl url);
    void loadAccount();
    void passwordRefused(const QByteArray& authorization);

    std::shared_ptr<SyncAccountStore> m_accounts;
    std::shared_ptr<Clock> m_clock;
    QNetworkAccessManager* m_network;
    SyncAccount m_account;
    QUrl m_folder;
    QByteArray m_authorization;  // "Basic …"; empty without a password
    QSet<QNetworkReply*> m_inFlight;
    int m_requests = 0;
    qint64 m_bytesSent = 0;
    qint64 m_bytesReceived = 0;
};
