/*
 * Turns what the user typed and what a server answered into values sync can use, without sending
 * anything itself. An address goes from folderUrl through zoneUrl to recordUrl, each resolved
 * against the one before, so the trailing slash set at the start carries the rest. For answers,
 * isCutShort, jsonEndsEarly and xmlEndsEarly tell a broken-off body from a whole one, while
 * parseListing and decodeRecordFile read the content. The functions share no changing state and
 * depend on each other only through their arguments.
 */
#include "WebDavProtocol.h"

#include "ScriptPayload.h"

#include "Platform/Localization.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

namespace WebDavProtocol {
namespace {

const QString kDav = QStringLiteral("DAV:");

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The scheme's default port is filled in first, so https without a port and https with port 443
// are one origin. Taking the default from one side is enough, because differing schemes fail
// anyway.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

}  // namespace

QUrl folderUrl(const QString& text) {
    QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    // Resolving a relative address drops whatever follows the last slash: "Library/" against
    // /dav/music would give /dav/Library/, but against /dav/music/ it gives /dav/music/Library/.
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path);
    return url;
}

std::optional<QString> folderProblem(const QUrl& folder) {
    if (!folder.isValid()) return Localization::text(QStringLiteral("sync.account.badAddress"));
    if (folder.scheme().toLower() == QLatin1String("https") || isLoopback(folder.host())) return std::nullopt;
    return Localization::text(QStringLiteral("sync.account.needsHttps"));
}

QUrl zoneUrl(const QUrl& folder) { return folder.resolved(QUrl(QStringLiteral("Library/"))); }

// The name is parsed as part of a relative address without escaping, so it must satisfy
// isValidRecordName; a slash, colon or question mark in it would change where the address points.
QUrl recordUrl(const QUrl& folder, const QString& name) {
    return zoneUrl(folder).resolved(QUrl(name + QStringLiteral(".json")));
}

bool isValidRecordName(QStringView name) {
    if (name.isEmpty() || name.size() > 64) return false;
    // Explicit ranges, because QChar's own letter tests also accept letters of other alphabets.
    // Slash, dot and percent fail too, which keeps a name to one path segment.
    for (const QChar c : name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
    return true;
}

QByteArray normalizeTag(QByteArrayView tag) {
    QByteArrayView text = tag.trimmed();
    if (text.startsWith("W/")) text = text.sliced(2);
    // The quotes stay part of the tag: W/"a1" becomes "a1", quotes included. The length test keeps
    // a lone quote from counting as both ends and makes the slice below valid.
    if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"')) return {};
    if (text.sliced(1, text.size() - 2).contains('"')) return {};
    return text.toByteArray();
}

std::optional<QList<SyncZoneEntry>> parseListing(const QByteArray& xml, const QUrl& zone) {
    QXmlStreamReader reader(xml);
    QList<SyncZoneEntry> entries;
    bool multistatus = false;
    // Inside one <response>: its address, and the tag of a propstat whose status is 200.
    QString href;
    // A response may hold several propstat blocks, and in each the status can follow the
    // properties it judges. The values wait in the prop variables until the block ends and shows
    // whether they count.
    QByteArray tag, propTag;
    bool collection = false, propCollection = false;
    QString status;
    // Paths are compared decoded, so a server that escapes characters differently still matches.
    // The final slash keeps a sibling such as Library2 from passing as the zone.
    QString zonePath = zone.path(QUrl::FullyDecoded);
    if (!zonePath.endsWith(QLatin1Char('/'))) zonePath += QLatin1Char('/');
    while (!reader.atEnd()) {
        reader.readNext();
        // The document type comes before the first element, so nothing has been expanded yet.
        if (reader.isDTD()) return std::nullopt;
        // Matching the namespace instead of the prefix leaves the server free to write D:, d: or
        // no prefix at all.
        if (reader.isStartElement() && reader.namespaceUri() == kDav) {
            const QStringView name = reader.name();
            if (name == u"multistatus") {
                multistatus = true;
            } else if (name == u"response") {
                href.clear();
                tag.clear();
                collection = false;
            } else if (name == u"propstat") {
                propTag.clear();
                propCollection = false;
                status.clear();
            } else if (name == u"href") {
                href = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (name == u"getetag") {
                propTag = normalizeTag(reader.readElementText(QXmlStreamReader::SkipChildElements).toUtf8());
            } else if (name == u"collection") {
                propCollection = true;
            } else if (name == u"status") {
                status = reader.readElementText(QXmlStreamReader::SkipChildElements);
            }
        } else if (reader.isEndElement() && reader.namespaceUri() == kDav) {
            const QStringView name = reader.name();
            if (name == u"propstat") {
                // A block with another status, such as 404, names properties the server could not
                // give, so it adds nothing.
                if (status.contains(QLatin1String(" 200 "))) {
                    if (!propTag.isEmpty()) tag = propTag;
                    collection = collection || propCollection;
                }
            } else if (name == u"response") {
                // Servers may send a full URL or only a path; resolving against the zone handles
                // both.
                const QUrl address = zone.resolved(QUrl(href));
                if (collection || !sameOrigin(address, zone)) continue;
                const QString path = address.path(QUrl::FullyDecoded);
                if (!path.startsWith(zonePath)) continue;
                // In the zone /dav/Library/ the path /dav/Library/ab-1.json leaves ab-1.json,
                // hence the name ab-1. For a deeper path the rest still holds a slash, which
                // isValidRecordName refuses.
                const QString file = path.mid(zonePath.size());
                if (!file.endsWith(QLatin1String(".json"))) continue;
                const QString recordName = file.chopped(5);
                if (!isValidRecordName(recordName)) continue;
                entries.append({recordName, tag});
            }
        }
    }
    // Entries gathered before an XML error are dropped, so a damaged listing never looks like a
    // shorter zone. A multistatus without members gives an empty list, not none.
    if (reader.hasError() || !multistatus) return std::nullopt;
    return entries;
}

// QJsonObject keeps its keys sorted and the output is compact, so the spacing and key order of the
// payload do not affect the bytes. A date that cannot be formatted, or a payload that is no JSON
// object, is left out without an error.
QByteArray encodeRecordFile(const SyncRecord& record) {
    QJsonObject object{{QStringLiteral("recordType"), QStringLiteral("Script")}};
    if (record.updatedAt) {
        if (const std::optional<QString> date = ScriptPayload::formatDate(*record.updatedAt))
            object.insert(QStringLiteral("updatedAt"), *date);
    }
    if (record.payload) {
        const QJsonDocument payload = QJsonDocument::fromJson(*record.payload);
        if (payload.isObject()) object.insert(QStringLiteral("payload"), payload.object());
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The recordType is not looked at. The payload is written out again compactly, so its bytes may
// differ from those in the file although the content is the same.
std::optional<SyncRecord> decodeRecordFile(const QString& name, const QByteArray& tag, const QByteArray& bytes) {
    SyncRecord record{name, tag, std::nullopt, std::nullopt};
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (const QJsonValue date = object.value(QStringLiteral("updatedAt")); date.isString())
        record.updatedAt = ScriptPayload::parseDate(date.toString());
    if (const QJsonValue payload = object.value(QStringLiteral("payload")); payload.isObject())
        record.payload = QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
    return record;
}

bool isCutShort(int status, QNetworkReply::NetworkError error, std::optional<qint64> contentLength, bool compressed,
                qint64 bodySize) {
    // Qt sets a network error for statuses from 400 up as well, so without this test first a plain
    // refusal would pass for a broken transfer.
    if (status <= 0 || status >= 400) return false;  // no answer at all, or an error status
    if (error != QNetworkReply::NoError) return true;
    // With a Content-Length of 1000, a body of 640 bytes is cut short; if it came compressed, the
    // two numbers are not compared.
    return contentLength && !compressed && bodySize != *contentLength;
}

bool jsonEndsEarly(QByteArrayView bytes) {
    const QByteArrayView text = bytes.trimmed();
    if (text.isEmpty() || (text.front() != '{' && text.front() != '[')) return false;
    // Kinds of bracket are not matched, since a wrong pairing is the decoder's concern and not a
    // missing end. The first character is a bracket, so the depth is at least 1 until the return
    // below.
    int depth = 0;
    // Brackets inside strings do not count and an escaped quote does not end a string: {"a":"x\"}"
    // finishes with depth 1, so it ends early.
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return false;  // closed; whatever follows is for the decoder
        }
    }
    return true;
}

bool xmlEndsEarly(const QByteArray& bytes) {
    // The reader would call an empty body a premature end too, so it is answered beforehand.
    if (bytes.trimmed().isEmpty()) return false;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isDTD()) return false;  // refused before anything is expanded
    }
    // Other errors, such as mismatched tags, mean a malformed document and not a short one.
    return reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

int codeForStatus(int status, Operation operation) {
    switch (status) {
    case 401: return SyncCode::notAuthenticated;
    case 403: return SyncCode::permissionFailure;
    case 404:
    case 410:  // gone: not there, as far as sync is concerned
        // A create cannot fail because its own file is missing, so there a 404 points to the
        // collection; for a fetch, update or deletion it means the record.
        switch (operation) {
        case Operation::listZone:
        case Operation::createRecord:
        case Operation::createZone: return SyncCode::zoneNotFound;
        case Operation::fetchRecord:
        case Operation::updateRecord:
        case Operation::deleteRecord: return SyncCode::unknownItem;
        case Operation::accountCheck: return SyncCode::serverRejectedRequest;
        }
        break;
    case 409:
        // A conflict on a write is a missing parent collection (RFC 4918, 9.7.1).
        if (operation == Operation::createRecord || operation == Operation::updateRecord) return SyncCode::zoneNotFound;
        return SyncCode::serverRejectedRequest;
    // The precondition sent with a write did not hold, for instance because a create found a file
    // already there.
    case 412: return SyncCode::serverRecordChanged;
    case 423: return SyncCode::zoneBusy;
    case 429: return SyncCode::requestRateLimited;
    case 507: return SyncCode::quotaExceeded;
    default: break;
    }
    // 507 is caught above, so a full account is not mistaken for an outage; 500, 502 and 503 end
    // here.
    if (status >= 500) return SyncCode::serviceUnavailable;
    return SyncCode::serverRejectedRequest;
}

int codeForNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        // In these cases no connection came about at all, unlike one that failed under way.
        return SyncCode::networkUnavailable;
    default:
        // Cut connections, time-outs, TLS failures and the rest: the next refresh tries again.
        return SyncCode::networkFailure;
    }
}

// parseListing needs both properties: the tag for the entry, and the resource type to leave
// folders out.
QByteArray propfindBody() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>");
}

}  // namespace WebDavProtocol
