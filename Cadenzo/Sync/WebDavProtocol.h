#pragma once

#include "SyncBackend.h"
#include "SyncTypes.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

// The pure parts of library sync over WebDAV (RFC 4918): the addresses, the record files, the
// listing a PROPFIND answers and what each answer means as a sync error code.
//
// The zone is the collection "Library/" inside the folder the user names; each record is the
// file "<record name>.json" in it, a JSON object {"recordType": "Script", "updatedAt": <date
// with milliseconds>, "payload": <the script's JSON object>}. A record's change tag is its
// ETag. Apache marks a tag weak during the second after a write although it names the same
// copy, so tags are kept and compared without the weak marker.
namespace WebDavProtocol {

enum class Operation { accountCheck, listZone, fetchRecord, createRecord, updateRecord, deleteRecord, createZone };

inline constexpr qint64 kMaxListingBytes = 64LL * 1024 * 1024;
inline constexpr qint64 kMaxRecordBytes = 16LL * 1024 * 1024;

// The folder the user typed, as a URL ending in "/"; an invalid URL when the text is not an
// absolute http or https address without user name, password, query or fragment.
QUrl folderUrl(const QString& text);
// None when the folder may carry a password: https, or http to this computer only (loopback).
// Otherwise the reason in the interface language.
std::optional<QString> folderProblem(const QUrl& folder);
QUrl zoneUrl(const QUrl& folder);
QUrl recordUrl(const QUrl& folder, const QString& name);

// Record names are what the server may put into a file name here and no more: 1 to 64 ASCII
// letters, digits and hyphens.
bool isValidRecordName(QStringView name);

// A tag without its weak marker and surrounding blanks; empty when it is not a quoted tag.
QByteArray normalizeTag(QByteArrayView tag);

// The members "<name>.json" of the collection `zone` with their tags (empty for a member the
// server gives none), in the order of the answer. An address counts only when, resolved against
// `zone`, it lies directly inside it on the same host (scheme, host and port); anything else
// (the collection itself, folders, other files, addresses elsewhere) is left out. None when the answer is not
// a WebDAV multistatus document, or declares a document type: WebDAV needs none, and its
// entities could make a short answer expand to any size.
std::optional<QList<SyncZoneEntry>> parseListing(const QByteArray& xml, const QUrl& zone);

QByteArray encodeRecordFile(const SyncRecord& record);
// The record a file holds; a field that is missing or unreadable is left out. None when the
// file is no JSON object at all (an answer cut short is never one).
std::optional<SyncRecord> decodeRecordFile(const QString& name, const QByteArray& tag, const QByteArray& bytes);

// Whether an answer Qt ended is shorter than the server's whole answer, by what the transfer
// tells: a success status (an error status needs no body) whose transfer ended in a network
// error (a connection closed before the last chunk), or whose body is not as long as its
// Content-Length said (Qt at times ends an answer whose connection closed early without an
// error). A compressed body is unpacked on arrival: its length says nothing.
bool isCutShort(int status, QNetworkReply::NetworkError error, std::optional<qint64> contentLength, bool compressed,
                qint64 bodySize);
// Whether `bytes` stop before the JSON object or array they begin is closed: inside a string,
// or with a bracket still open. A chunked answer has no length to compare with, and Qt does not
// always report a connection closed before its last chunk: what came is then seen to be cut
// short by its own form. False for anything that does not begin a JSON object or array.
bool jsonEndsEarly(QByteArrayView bytes);
// The same for an XML document: it stops before its root element is closed.
bool xmlEndsEarly(const QByteArray& bytes);

// The sync error code of an HTTP status that is not a success for `operation`.
int codeForStatus(int status, Operation operation);
// The code of a request that got no HTTP answer.
int codeForNetworkError(QNetworkReply::NetworkError error);

// The PROPFIND body asking for the tag and the resource type.
QByteArray propfindBody();

}  // namespace WebDavProtocol
