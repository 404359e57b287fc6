/*
 * Talks to a WebDAV server for sync: checks the account, lists the zone, reads, writes and deletes
 * record files, and makes the collections they lie in. These coroutines send through request,
 * which yields an Answer, and turn a refused one into a SyncError with failure. WebDavProtocol
 * supplies the addresses, bodies, tags and parsing. The login is shared state: loadAccount fills
 * m_authorization, an empty one means that no account can be used, and accountStatus reloads it
 * before asking. Replies under way are kept in m_inFlight so that cancelAll can abort them.
 */
#include "WebDavBackend.h"

#include "Platform/Localization.h"

#include <QCoroNetworkReply>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <openssl/crypto.h>

using WebDavProtocol::Operation;

namespace {

const QByteArray kPropfind = QByteArrayLiteral("PROPFIND");
const QByteArray kGet = QByteArrayLiteral("GET");
const QByteArray kPut = QByteArrayLiteral("PUT");
const QByteArray kDelete = QByteArrayLiteral("DELETE");
const QByteArray kMkcol = QByteArrayLiteral("MKCOL");

bool isSuccess(int status) { return status >= 200 && status < 300; }

SyncError localizedError(int code, const char* key, const QString& description) {
    return SyncError{code, Localization::text(QString::fromLatin1(key)), description};
}

// "Basic …" for the user and password; the copies made on the way are wiped.
QByteArray basicAuthorization(const QString& user, QString& password) {
    QByteArray pair = user.toUtf8() + ':' + password.toUtf8();
    const QByteArray authorization = QByteArrayLiteral("Basic ") + pair.toBase64();
    OPENSSL_cleanse(pair.data(), static_cast<std::size_t>(pair.size()));
    // The caller's string is blanked, so a caller that needs the password again must read it from
    // the store again.
    password.fill(QChar(u' '));
    return authorization;
}

void wipe(QByteArray& secret) {
    OPENSSL_cleanse(secret.data(), static_cast<std::size_t>(secret.size()));
    secret.clear();
}

// For log lines: the address without anything secret (there never is a user part, but keep
// it that way).
QString shown(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo); }

}  // namespace

WebDavBackend::WebDavBackend(std::shared_ptr<SyncAccountStore> accounts, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_accounts(std::move(accounts)), m_clock(std::move(clock)), m_network(new QNetworkAccessManager(this)) {
    // A redirect is not followed: its 3xx status comes back as the answer, and the callers treat
    // it as a failure.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Limits how long a transfer may stand still; the limit on the whole request is the deadline
    // set in request.
    m_network->setTransferTimeout(kTransferTimeoutMs);
    loadAccount();
}

WebDavBackend::~WebDavBackend() {
    cancelAll();
    wipe(m_authorization);
}

// Leaves m_authorization empty when the account is not set up or has no stored password.
// accountIdentity and accountStatus take that as having no account, even though m_account and
// m_folder are filled.
void WebDavBackend::loadAccount() {
    wipe(m_authorization);
    m_account = m_accounts->account();
    m_folder = WebDavProtocol::folderUrl(m_account.server);
    if (!m_account.isSetUp()) return;
    if (std::optional<QString> password = m_accounts->password()) m_authorization = basicAuthorization(m_account.userName, *password);
}

// Handles a 401 for the login that was sent, which need not be the current one by the time the
// answer comes.
void WebDavBackend::passwordRefused(const QByteArray& authorization) {
    // Another password was stored since this one was sent: that one has not been refused.
    if (authorization.isEmpty() || authorization != m_authorization) return;
    if (std::optional<QString> stored = m_accounts->password()) {
        // The store may hold a newer password than the one loaded here. It is forgotten only when
        // it gives the refused login: if A was refused and the store now holds B, B stays and the
        // reload below takes it up.
        QByteArray current = basicAuthorization(m_account.userName, *stored);
        if (current == m_authorization) m_accounts->forgetPassword();
        wipe(current);
    }
    loadAccount();
}

void WebDavBackend::accountChanged() { loadAccount(); }

QString WebDavBackend::accountIdentity() const { return m_authorization.isEmpty() ? QString() : m_account.identity(); }

void WebDavBackend::cancelAll() {
    // Iterates over a copy: abort() can finish a reply at once, which resumes request, and that
    // removes the reply from m_inFlight during the loop.
    const QSet<QNetworkReply*> replies = m_inFlight;
    for (QNetworkReply* reply : replies) reply->abort();
}

// Sends one request and waits for its end, whatever that is: trouble is reported in the Answer,
// not thrown. The parameters are taken by value because the coroutine still uses them after it has
// been suspended. An answer of more than maxBytes is given up.
QCoro::Task<WebDavBackend::Answer> WebDavBackend::request(QByteArray verb, QUrl url, QByteArray body,
                                                          QList<std::pair<QByteArray, QByteArray>> headers, qint64 maxBytes) {
    QNetworkRequest request(url);
    // Kept for the whole request: loadAccount may replace m_authorization during the wait, and
    // passwordRefused must be told which login the server saw.
    const QByteArray authorization = m_authorization;
    request.setRawHeader("Authorization", authorization);
    // Sync has to see what the server holds now, so no cached answer will do.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Only PROPFIND and PUT are sent with a body here, XML for the first and JSON for the second;
    // GET, DELETE and MKCOL get no content type.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, verb == kPropfind ? QByteArrayLiteral("application/xml; charset=utf-8")
                                                                                : QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    ++m_requests;
    m_bytesSent += body.size();
    QNetworkReply* reply = m_network->sendCustomRequest(request, verb, body);
    m_inFlight.insert(reply);
    Answer answer;
    // Aborted from the event loop, never inside the callback that decided it.
    const auto abortAs = [reply, &answer](Broken why) {
        // The first reason stands. If the deadline passes after the answer was found too large, it
        // stays tooLarge and no second abort is queued.
        if (answer.broken != Broken::no) return;
        answer.broken = why;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [maxBytes, abortAs](qint64 received, qint64) {
        // An answer of exactly maxBytes still passes.
        if (received > maxBytes) abortAs(Broken::tooLarge);
    });
    // Covers the request from start to end. A server that sends a few bytes now and then would
    // never trip the transfer time-out, but it trips this one.
    std::unique_ptr<Clock::Timer> deadline = m_clock->schedule(kRequestDeadlineSeconds, [abortAs] { abortAs(Broken::timedOut); });
    co_await reply;
    // Stops the deadline, whose callback refers to `answer` and `reply`; it must not fire once
    // this coroutine is done with them.
    deadline.reset();
    // An aborted reply may still say it finished once more (its transfer's own end, already on
    // its way): nothing may then resume this request, which will be gone.
    QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    // This callback too holds a reference to `answer`, which lives only as long as the coroutine.
    QObject::disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
    m_inFlight.remove(reply);
    // Without an HTTP answer the attribute is missing and this gives 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.errorText = reply->errorString();
    answer.tag = WebDavProtocol::normalizeTag(reply->rawHeader("ETag"));
    if (answer.broken == Broken::no) {
        // An abort by cancelAll also arrives as OperationCanceledError with no reason set, so it
        // is reported as a time-out too.
        if (answer.error == QNetworkReply::TimeoutError || answer.error == QNetworkReply::OperationCanceledError) {
            answer.broken = Broken::timedOut;  // Qt's transfer time-out: nothing came for a while
        } else {
            answer.body = reply->readAll();
            m_bytesReceived += answer.body.size();
            const QVariant header = reply->header(QNetworkRequest::ContentLengthHeader);
            const std::optional<qint64> length = header.isValid() ? std::optional<qint64>(header.toLongLong()) : std::nullopt;
            // With a content encoding, the length in the header counts the packed bytes while
            // readAll may give unpacked ones, so the two cannot be compared: 1,000 bytes sent may
            // be 5,000 read.
            const bool packed = !reply->rawHeader("Content-Encoding").isEmpty();
            if (WebDavProtocol::isCutShort(status, answer.error, length, packed, answer.body.size())) answer.broken = Broken::cutShort;
            // True only when the body could be measured against a stated length. Otherwise the
            // callers look at the text itself to see whether it ends early.
            answer.lengthChecked = length && !packed;
        }
    }
    // A broken answer gets status 0 even if the server began with 200, so callers that test only
    // the status never take part of a body for the whole.
    answer.status = answer.broken == Broken::no ? status : 0;
    if (answer.broken != Broken::no) answer.body.clear();
    // Deleted later, since this code may be running inside the reply's own finished signal.
    reply->deleteLater();
    if (answer.status == 401) passwordRefused(authorization);
    co_return answer;
}

// Goes from the least answer to the most: one given up or broken off, then none at all, then an
// HTTP status. The statuses with a text of their own come before the general mapping, which would
// otherwise decide them.
SyncError WebDavBackend::failure(const Answer& answer, Operation operation, const QByteArray& verb, const QUrl& url) const {
    const QString request = QString::fromLatin1(verb) + QLatin1Char(' ') + shown(url);
    switch (answer.broken) {
    case Broken::tooLarge:
        return SyncError::make(SyncCode::serverRejectedRequest, request + QStringLiteral(": the answer is larger than sync reads"));
    case Broken::timedOut:
        return localizedError(SyncCode::networkFailure, "sync.error.timeout", request + QStringLiteral(": no whole answer in time"));
    case Broken::cutShort:
        return localizedError(SyncCode::networkFailure, "sync.error.incomplete", request + QStringLiteral(": the answer broke off"));
    case Broken::no:
        break;
    }
    // Not given up by request, yet without an HTTP status: the network error is all there is to go
    // by.
    if (answer.status == 0)
        return SyncError::make(WebDavProtocol::codeForNetworkError(answer.error),
                               request + QStringLiteral(": no answer (") + answer.errorText + QLatin1Char(')'));
    const QString status = request + QStringLiteral(": HTTP ") + QString::number(answer.status);
    // A collection cannot be made where the collection above it is missing (RFC 4918, 9.3.1).
    if (operation == Operation::createZone && answer.status == 409)
        return localizedError(SyncCode::serverRejectedRequest, "sync.error.noParentFolder", status);
    // Refused to read, which the user is told apart from a write refused.
    if (operation == Operation::fetchRecord && answer.status == 403)
        return localizedError(SyncCode::permissionFailure, "sync.error.readPermission", status);
    const int code = WebDavProtocol::codeForStatus(answer.status, operation);
    // A server error about one script file is that file's, not the server away.
    if (code == SyncCode::serviceUnavailable) {
        // Only the user's text differs. The code stays serviceUnavailable, so
        // SyncCode::isTransient still holds and the request may be tried again.
        if (operation == Operation::fetchRecord) return localizedError(code, "sync.error.unreadableRecord", status);
        if (operation == Operation::createRecord || operation == Operation::updateRecord || operation == Operation::deleteRecord)
            return localizedError(code, "sync.error.unwritableRecord", status);
    }
    return SyncError::make(code, status);
}

QCoro::Task<SyncResult<int>> WebDavBackend::accountStatus() {
    // Picks up an account or password stored since the last load, before anything is sent with the
    // old one.
    loadAccount();
    if (m_authorization.isEmpty()) co_return int(noAccount);
    // An address that cannot serve is reported without asking the network.
    if (const std::optional<QString> problem = WebDavProtocol::folderProblem(m_folder))
        co_return SyncError::make(SyncCode::serverRejectedRequest, *problem);
    // Depth 0 asks about the folder itself and not its contents, which is enough to learn whether
    // the login and address work.
    QCoro::Task<Answer> asking = request(kPropfind, m_folder, WebDavProtocol::propfindBody(), {{"Depth", "0"}},
                                         WebDavProtocol::kMaxListingBytes);
    const Answer answer = co_await asking;
    if (answer.status == 207 || answer.status == 404) co_return int(available);  // a missing folder is made with the zone
    if (answer.status == 403) co_return int(restricted);
    if (answer.status >= 500 || answer.status == 429) co_return int(temporarilyUnavailable);
    // What is left, such as 401 or no answer, is an error rather than a state of the account. For
    // a 401, request has already called passwordRefused.
    co_return failure(answer, Operation::accountCheck, kPropfind, m_folder);
}

QCoro::Task<SyncResult<QList<SyncZoneEntry>>> WebDavBackend::listZone() {
    const QUrl zone = WebDavProtocol::zoneUrl(m_folder);
    // Depth 1 covers the zone and its direct members, so one request lists the records.
    QCoro::Task<Answer> asking = request(kPropfind, zone, WebDavProtocol::propfindBody(), {{"Depth", "1"}},
                                         WebDavProtocol::kMaxListingBytes);
    const Answer answer = co_await asking;
    if (answer.status != 207) co_return failure(answer, Operation::listZone, kPropfind, zone);
    std::optional<QList<SyncZoneEntry>> entries = WebDavProtocol::parseListing(answer.body, zone);
    // A listing that does not parse has two meanings. If its length was never checked and the XML
    // stops early, the transfer broke off, which is a network failure; otherwise the server sent
    // something else, and the request counts as rejected.
    if (!entries && !answer.lengthChecked && WebDavProtocol::xmlEndsEarly(answer.body))
        co_return failure(cutShort(), Operation::listZone, kPropfind, zone);
    if (!entries)
        co_return SyncError::make(SyncCode::serverRejectedRequest,
                                  QStringLiteral("PROPFIND ") + shown(zone) + QStringLiteral(": the answer is no WebDAV listing"));
    co_return *entries;
}

QCoro::Task<SyncResult<SyncRecord>> WebDavBackend::fetchRecord(QString name) {
    // Checked before an address is built from the name.
    if (!WebDavProtocol::isValidRecordName(name))
        co_return SyncError::make(SyncCode::unknownItem, QStringLiteral("no record may be named \"%1\"").arg(name));
    const QUrl url = WebDavProtocol::recordUrl(m_folder, name);
    QCoro::Task<Answer> asking = request(kGet, url, {}, {}, WebDavProtocol::kMaxRecordBytes);
    const Answer answer = co_await asking;
    if (answer.status != 200) co_return failure(answer, Operation::fetchRecord, kGet, url);
    std::optional<SyncRecord> record = WebDavProtocol::decodeRecordFile(name, answer.tag, answer.body);
    // The same distinction as in listZone: an unmeasured body that stops early is a broken
    // transfer, any other that does not decode is an unreadable record.
    if (!record && !answer.lengthChecked && WebDavProtocol::jsonEndsEarly(answer.body))
        co_return failure(cutShort(), Operation::fetchRecord, kGet, url);
    if (!record)
        co_return localizedError(SyncCode::serverRejectedRequest, "sync.error.unreadableRecord",
                                 QStringLiteral("GET ") + shown(url) + QStringLiteral(": the answer is no record file"));
    co_return *record;
}

// Writes the record only if the server's copy is still the one it was made from. On success the
// result carries the new tag, or an empty SyncSaved when the tag could not be learned.
QCoro::Task<SyncResult<SyncSaved>> WebDavBackend::saveRecord(SyncRecord record) {
    if (!WebDavProtocol::isValidRecordName(record.name))
        co_return SyncError::make(SyncCode::serverRejectedRequest, QStringLiteral("no record may be named \"%1\"").arg(record.name));
    const QUrl url = WebDavProtocol::recordUrl(m_folder, record.name);
    const QByteArray body = WebDavProtocol::encodeRecordFile(record);
    const QByteArray tag = WebDavProtocol::normalizeTag(record.systemFields);
    // No tag means the server never had the record. "If-None-Match: *" then refuses the PUT if any
    // copy exists, while "If-Match" with the tag replaces only the copy that has it. Without
    // these, a copy from another computer could be overwritten unseen.
    const bool create = tag.isEmpty();
    const Operation operation = create ? Operation::createRecord : Operation::updateRecord;
    // Ends by a return inside. If kWeakTagRetries were 2, attempts 0, 1 and 2 could each send the
    // PUT, and a third 412 would be final.
    for (int attempt = 0;; ++attempt) {
        QCoro::Task<Answer> putting = request(kPut, url, body,
                                              {create ? std::pair{QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*")}
                                                      : std::pair{QByteArrayLiteral("If-Match"), tag}},
                                              WebDavProtocol::kMaxRecordBytes);
        const Answer answer = co_await putting;
        if (isSuccess(answer.status)) {
            if (!answer.tag.isEmpty()) co_return SyncSaved{answer.tag, false};
            // The server did not say which tag it gave: the copy it holds now tells, if it is ours.
            QCoro::Task<Answer> reading = request(kGet, url, {}, {}, WebDavProtocol::kMaxRecordBytes);
            const Answer stored = co_await reading;
            // The bytes must equal those sent: another computer may have written between the PUT
            // and this GET, and its tag must not be taken for the tag of this save.
            if (stored.status == 200 && stored.body == body) co_return SyncSaved{stored.tag, true};
            co_return SyncSaved{};
        }
        // Only a 412 on an update is looked into. On a create it means that a copy exists already,
        // and waiting would not change that.
        if (answer.status != 412 || create || attempt >= kWeakTagRetries) co_return failure(answer, operation, kPut, url);
        // Refused: either the copy changed, or it is the one named and only its tag is weak.
        QCoro::Task<Answer> reading = request(kPropfind, url, WebDavProtocol::propfindBody(), {{"Depth", "0"}},
                                              WebDavProtocol::kMaxListingBytes);
        const Answer current = co_await reading;
        // Refused because there is no copy at all (a precondition on nothing fails, RFC 9110).
        if (current.status == 404) co_return failure(current, operation, kPut, url);
        std::optional<QList<SyncZoneEntry>> listed;
        if (current.status == 207) listed = WebDavProtocol::parseListing(current.body, WebDavProtocol::zoneUrl(m_folder));
        // Anything but one entry with the same tag means the copy changed or cannot be judged, so
        // the first refusal is what gets reported.
        if (!listed || listed->size() != 1 || listed->first().tag != tag) co_return failure(answer, operation, kPut, url);
        // If-Match needs a strong tag, and a weak one never matches. The copy is unchanged, so the
        // same PUT is sent again after a pause, when the server may count the tag as strong.
        co_await m_clock->sleep(kWeakTagPauseSeconds);
    }
}

// Reads the server's copy of a record and says how it compares with `record`: the same bytes
// (whole), a different record that decodes (other, with that copy), or content that is no record
// (notWhole).
QCoro::Task<SyncResult<SyncReadBack>> WebDavBackend::readBack(SyncRecord record) {
    if (!WebDavProtocol::isValidRecordName(record.name))
        co_return SyncError::make(SyncCode::unknownItem, QStringLiteral("no record may be named \"%1\"").arg(record.name));
    const QUrl url = WebDavProtocol::recordUrl(m_folder, record.name);
    QCoro::Task<Answer> asking = request(kGet, url, {}, {}, WebDavProtocol::kMaxRecordBytes);
    const Answer answer = co_await asking;
    if (answer.status != 200) co_return failure(answer, Operation::fetchRecord, kGet, url);
    // Relies on encodeRecordFile giving the same bytes for the same record each time, since
    // saveRecord sent its output.
    const QByteArray sent = WebDavProtocol::encodeRecordFile(record);
    if (answer.body == sent) co_return SyncReadBack{SyncReadBack::Kind::whole, answer.tag, std::nullopt};
    std::optional<SyncRecord> copy = WebDavProtocol::decodeRecordFile(record.name, answer.tag, answer.body);
    if (!copy && !answer.lengthChecked && WebDavProtocol::jsonEndsEarly(answer.body))
        co_return failure(cutShort(), Operation::fetchRecord, kGet, url);
    if (!copy) co_return SyncReadBack{SyncReadBack::Kind::notWhole, answer.tag, std::nullopt};
    co_return SyncReadBack{SyncReadBack::Kind::other, answer.tag, std::move(copy)};
}

QCoro::Task<std::optional<SyncError>> WebDavBackend::deleteRecord(QString name, QByteArray tag) {
    if (!WebDavProtocol::isValidRecordName(name)) co_return std::nullopt;  // nothing of that name can be there
    const QUrl url = WebDavProtocol::recordUrl(m_folder, name);
    const QByteArray normalized = WebDavProtocol::normalizeTag(tag);
    QList<std::pair<QByteArray, QByteArray>> headers;
    // With a tag, only the copy that has it is deleted, and a newer one is refused with 412.
    // Without a tag the deletion is unconditional.
    if (!normalized.isEmpty()) headers.append({QByteArrayLiteral("If-Match"), normalized});
    QCoro::Task<Answer> deleting = request(kDelete, url, {}, headers, WebDavProtocol::kMaxRecordBytes);
    const Answer answer = co_await deleting;
    // 404 and 410 mean that the record is gone already, which is what was wanted, so repeating a
    // deletion does no harm.
    if (isSuccess(answer.status) || answer.status == 404 || answer.status == 410) co_return std::nullopt;
    co_return failure(answer, Operation::deleteRecord, kDelete, url);
}

// Tells from the status of a MKCOL whether the collection now exists. 201 says it was made, and
// 405 is the answer for an address where something exists already. For other statuses the server
// is asked directly, and only a 207 counts as yes.
QCoro::Task<bool> WebDavBackend::collectionIsThere(int status, QUrl url) {
    if (status == 201 || status == 405) co_return true;
    // 409: its parent is missing; 0: no answer at all.
    if (status == 409 || status == 0) co_return false;
    QCoro::Task<Answer> asking = request(kPropfind, url, WebDavProtocol::propfindBody(), {{"Depth", "0"}},
                                         WebDavProtocol::kMaxRecordBytes);
    const Answer answer = co_await asking;
    co_return answer.status == 207;
}

// Tries the zone first, so the usual case takes one request, and makes the folder only after a
// 409. No more than that one level is made: if the folder's own parent is missing, its 409 becomes
// the error about the missing parent folder.
QCoro::Task<std::optional<SyncError>> WebDavBackend::saveZone() {
    const QUrl zone = WebDavProtocol::zoneUrl(m_folder);
    QCoro::Task<Answer> making = request(kMkcol, zone, {}, {}, WebDavProtocol::kMaxRecordBytes);
    Answer answer = co_await making;
    if (co_await collectionIsThere(answer.status, zone)) co_return std::nullopt;
    if (answer.status != 409) co_return failure(answer, Operation::createZone, kMkcol, zone);
    // The folder itself is missing: make it, then the zone in it.
    QCoro::Task<Answer> makingFolder = request(kMkcol, m_folder, {}, {}, WebDavProtocol::kMaxRecordBytes);
    const Answer folder = co_await makingFolder;
    // Reports the folder's address and status here, not the zone's, since the folder is what could
    // not be made.
    if (!co_await collectionIsThere(folder.status, m_folder)) co_return failure(folder, Operation::createZone, kMkcol, m_folder);
    QCoro::Task<Answer> again = request(kMkcol, zone, {}, {}, WebDavProtocol::kMaxRecordBytes);
    answer = co_await again;
    // Another computer may have made the zone in the meantime; its 405 counts as success here too.
    if (co_await collectionIsThere(answer.status, zone)) co_return std::nullopt;
    co_return failure(answer, Operation::createZone, kMkcol, zone);
}
