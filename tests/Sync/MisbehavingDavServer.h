#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

// A WebDAV server of the test's own on a loopback port, served by the test thread's event loop,
// for the faults Apache cannot be made to show. It keeps the library's record files in memory
// and answers what library sync asks (PROPFIND of the folder, the zone or one record, GET, PUT
// with If-Match or If-None-Match, DELETE, MKCOL) as a WebDAV server would, with Basic
// authentication for one user, and misbehaves in the one way `fault` names.
class MisbehavingDavServer {
public:
    enum class Fault {
        none,
        cutBody,            // a GET of a record: 200, its tag and full Content-Length, half the body, then close
        cutChunked,         // a GET of a record: 200 chunked, half the body as one whole chunk, then close
        cutInChunk,         // the same, the chunk announced whole but only half of it sent
        endedEarly,         // a GET of a record or the zone's listing: chunked, half the body, then the last
                            // chunk (a proxy whose upstream broke off, ending the answer as if whole)
        notFoundOnGet,      // a GET of a record answers 404, though the listing names it
        forbiddenOnGet,     // a GET of a record answers 403
        foreignHref,        // the zone's listing also names `foreignName`, at another host's address
        trickle,            // every answer: its headers, then one byte of its body every `trickleMs`
        stallAfterHeaders,  // every answer: its headers, then nothing
        entityExpansion,    // the zone's listing declares one long entity and uses it many times
        putDiscarded,       // a PUT is answered as stored (201 or 204, with a new ETag), and nothing is stored
        refuseWrites,       // a PUT or DELETE is answered `refuseStatus` (507 no room, 403 not allowed …), nothing changes
        emptyListing,       // the zone's listing names no member (its storage not mounted, say)
        truncatePut,        // a PUT is answered as stored (with a new ETag), and only its first 100 bytes are kept
        putRetagged,        // a PUT is answered as stored (204 with a new ETag), and the copy there before stays,
                            // now under that tag (a new record is not stored)
        putRetaggedAnew,    // the same, but the copy there before stays under yet another new tag
        staleRead,          // a PUT is stored, and a GET of a record answers the copy there before its last PUT
                            // (a cache in front of the server that has not caught up)
        relaidOut,          // a PUT is stored with its JSON laid out anew (indented), so it is not read back as sent
    };

    struct File {
        QByteArray body;
        QByteArray tag;
    };
    // How the server tags a file it stores: with a number of its own each time; with the file's
    // size and its time in whole seconds, as nginx does, so two writes of one length within a
    // second get one tag; with one tag for every file, forever; or not at all (no ETag, no
    // getetag).
    enum class Tags { counter, sizeAndSeconds, constant, none };

    static inline const QString kUser = QStringLiteral("alice");
    static inline const QString kPassword = QStringLiteral("app-password-1");
    static constexpr const char* kFolderPath = "/dav/cadenzo/";
    static constexpr const char* kZonePath = "/dav/cadenzo/Library/";

    Fault fault = Fault::none;
    Tags tags = Tags::counter;
    std::function<double()> now;  // the server's clock in seconds, for Tags::sizeAndSeconds
    int refuseStatus = 507;
    int trickleMs = 10;
    QString foreignName;
    bool zoneExists = false;
    bool putAnswersTag = true;  // false: a PUT's answer has no ETag, as Apache's has not
    std::map<QString, File> records;  // by record name
    QStringList requests;             // "<verb> <path>", in the order they came
    // Records the zone's listing leaves out although they are served (a listing limit, a
    // caching proxy's stale listing).
    QSet<QString> leftOutOfListing;
    // Runs as each request arrives, before it is answered: another computer's doing at that moment.
    std::function<void(const QByteArray& verb, const QString& path)> beforeAnswer;
    // Asked as each request arrives: a status to answer it with (and an empty body) instead of
    // what the server would do, or 0 to go on.
    std::function<int(const QByteArray& verb, const QString& path)> answerWith;
    // Asked as each request arrives: true to answer it only when answerHeld() says so (or never,
    // not a byte); `held` counts such requests whose connection is still open, `closedHeld` those
    // whose connection closed unanswered.
    std::function<bool(const QByteArray& verb, const QString& path)> holdWhen;
    int held = 0;
    int closedHeld = 0;
    int bytesTrickled = 0;
    int headersSent = 0;

    MisbehavingDavServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_buffers.erase(socket);
                    if (m_holding.erase(socket) > 0) {
                        --held;
                        ++closedHeld;
                    }
                    socket->deleteLater();
                });
            }
        });
    }
    MisbehavingDavServer(const MisbehavingDavServer&) = delete;
    MisbehavingDavServer& operator=(const MisbehavingDavServer&) = delete;

    QString folderUrl() const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(kFolderPath)); }
    // Stops listening: the next connection is refused.
    void close() { m_server.close(); }
    // Goes away as a server switched off or cut off the network does: stops listening and drops
    // every connection, so that no request reaches it until comeBack().
    void goAway() {
        m_server.close();
        for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) socket->abort();
    }
    // Listens again, at the same address; false when the port could not be had again.
    bool comeBack() { return m_server.listen(QHostAddress::LocalHost, m_port); }

    // Writes a record as another computer would, with a new tag (as `tags` makes them);
    // returns the tag.
    QByteArray put(const QString& name, const QByteArray& body) {
        zoneExists = true;
        QByteArray tag;
        switch (tags) {
        case Tags::counter: tag = '"' + QByteArray::number(m_nextTag++) + '"'; break;
        case Tags::sizeAndSeconds:
            tag = '"' + QByteArray::number(qint64(std::floor(now())), 16) + '-' + QByteArray::number(body.size(), 16) + '"';
            break;
        case Tags::constant: tag = "\"same\""; break;
        case Tags::none: break;
        }
        records[name] = File{body, tag};
        return tag;
    }

    // Answers the requests held so far, as the server stands now.
    void answerHeld() {
        for (auto& [socket, request] : std::exchange(m_heldRequests, {})) {
            if (!socket || !m_holding.contains(socket.data())) continue;
            m_holding.erase(socket.data());
            --held;
            respond(socket.data(), request);
            read(socket.data());
        }
    }

private:
    struct Request {
        QByteArray verb;
        QString path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray tag;
    };

    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            Request request;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.verb = first.value(0);
            request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(first.value(1)));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < end + 4 + length) return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            requests.append(QString::fromLatin1(request.verb) + QLatin1Char(' ') + request.path);
            if (holdWhen && holdWhen(request.verb, request.path)) {
                m_holding.insert(socket);
                m_heldRequests.emplace_back(socket, request);
                ++held;
                return;
            }
            respond(socket, request);
            if (socket->state() != QAbstractSocket::ConnectedState) return;
        }
    }

    void respond(QTcpSocket* socket, const Request& request) {
        if (beforeAnswer) beforeAnswer(request.verb, request.path);
        const int status = answerWith ? answerWith(request.verb, request.path) : 0;
        send(socket, request, status ? Answer{status, {}, {}} : answer(request));
    }

    static QString recordName(const QString& path) {
        const QString zone = QLatin1String(kZonePath);
        if (!path.startsWith(zone) || !path.endsWith(QLatin1String(".json"))) return {};
        return path.mid(zone.size()).chopped(5);
    }

    static QByteArray response(const QString& href, const QByteArray& tag, bool collection) {
        return "<D:response><D:href>" + href.toUtf8() + "</D:href><D:propstat><D:prop>" +
               (tag.isEmpty() ? QByteArray() : "<D:getetag>" + tag + "</D:getetag>") +
               (collection ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>") +
               "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }

    QByteArray listing(const QString& path, bool members) const {
        QByteArray head = R"(<?xml version="1.0" encoding="utf-8"?>)";
        QByteArray filler;
        if (fault == Fault::entityExpansion && members) {
            head += "<!DOCTYPE D:multistatus [<!ENTITY big \"" + QByteArray(4000, 'x') + "\">]>";
            for (int i = 0; i < 1000; ++i) filler += "&big;";
        }
        QByteArray xml = head + R"(<D:multistatus xmlns:D="DAV:">)" + response(path, {}, true);
        if (members && fault != Fault::emptyListing) {
            for (const auto& [name, file] : records)
                if (!leftOutOfListing.contains(name)) xml += response(QLatin1String(kZonePath) + name + QStringLiteral(".json"), file.tag, false);
            if (fault == Fault::foreignHref)
                xml += response(QStringLiteral("http://other.invalid") + QLatin1String(kZonePath) + foreignName + QStringLiteral(".json"),
                                "\"foreign\"", false);
            if (!filler.isEmpty()) xml += "<D:response><D:href>" + filler + "</D:href></D:response>";
        }
        return xml + "</D:multistatus>";
    }

    Answer answer(const Request& request) {
        const QByteArray expected = "Basic " + (kUser + QLatin1Char(':') + kPassword).toUtf8().toBase64();
        if (request.headers.value("authorization") != expected) return {401, {}, {}};
        const QString folder = QLatin1String(kFolderPath), zone = QLatin1String(kZonePath);
        const QString name = recordName(request.path);
        const auto found = records.find(name);
        const bool exists = !name.isEmpty() && found != records.end();
        if (request.verb == "PROPFIND") {
            if (request.path == folder) return {207, listing(folder, false), {}};
            if (request.path == zone) return zoneExists ? Answer{207, listing(zone, request.headers.value("depth") == "1"), {}} : Answer{404, {}, {}};
            if (!exists) return {404, {}, {}};
            return {207, R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)" + response(request.path, found->second.tag, false) +
                             "</D:multistatus>", {}};
        }
        if (request.verb == "MKCOL") {
            if (request.path == folder) return {405, {}, {}};
            if (request.path != zone) return {409, {}, {}};
            if (zoneExists) return {405, {}, {}};
            zoneExists = true;
            return {201, {}, {}};
        }
        if (name.isEmpty()) return {404, {}, {}};
        if (request.verb == "GET") {
            if (!exists || fault == Fault::notFoundOnGet) return {404, {}, {}};
            if (fault == Fault::forbiddenOnGet) return {403, {}, {}};
            if (const auto before = m_before.find(name); fault == Fault::staleRead && before != m_before.end())
                return {200, before->second.body, before->second.tag};
            return {200, found->second.body, found->second.tag};
        }
        const QByteArray ifMatch = request.headers.value("if-match");
        if (!ifMatch.isEmpty() && (!exists || found->second.tag != ifMatch)) return {412, {}, {}};
        if (request.verb == "PUT") {
            if (!zoneExists) return {409, {}, {}};
            if (request.headers.value("if-none-match") == "*" && exists) return {412, {}, {}};
            if (fault == Fault::refuseWrites) return {refuseStatus, {}, {}};
            if (fault == Fault::putDiscarded) return {exists ? 204 : 201, {}, '"' + QByteArray::number(m_nextTag++) + '"'};
            if (fault == Fault::truncatePut) return {exists ? 204 : 201, {}, put(name, request.body.left(100))};
            if (fault == Fault::putRetagged || fault == Fault::putRetaggedAnew) {
                const QByteArray tag = '"' + QByteArray::number(m_nextTag++) + '"';
                if (exists) found->second.tag = fault == Fault::putRetagged ? tag : '"' + QByteArray::number(m_nextTag++) + '"';
                return {exists ? 204 : 201, {}, tag};
            }
            if (exists) m_before[name] = found->second;
            if (fault == Fault::relaidOut) return {exists ? 204 : 201, {}, put(name, QJsonDocument::fromJson(request.body).toJson())};
            return {exists ? 204 : 201, {}, put(name, request.body)};
        }
        if (request.verb == "DELETE") {
            if (!exists) return {404, {}, {}};
            if (fault == Fault::refuseWrites) return {refuseStatus, {}, {}};
            records.erase(found);
            return {204, {}, {}};
        }
        return {405, {}, {}};
    }

    void send(QTcpSocket* socket, const Request& request, const Answer& answer) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Length: " +
                          QByteArray::number(answer.body.size()) + "\r\n";
        if (!answer.tag.isEmpty() && (putAnswersTag || request.verb != "PUT")) head += "ETag: " + answer.tag + "\r\n";
        if (answer.status == 207) head += "Content-Type: application/xml; charset=utf-8\r\n";
        head += "\r\n";
        ++headersSent;
        const bool recordBody = request.verb == "GET" && answer.status == 200;
        const bool listingBody = request.verb == "PROPFIND" && request.path == QLatin1String(kZonePath) && answer.status == 207;
        const QByteArray half = answer.body.left(answer.body.size() / 2);
        switch (fault) {
        case Fault::cutBody:
            if (!recordBody) break;
            socket->write(head + half);
            socket->disconnectFromHost();
            return;
        case Fault::cutChunked:
        case Fault::cutInChunk:
        case Fault::endedEarly: {
            if (!recordBody && !(fault == Fault::endedEarly && listingBody)) break;
            QByteArray chunked = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nTransfer-Encoding: chunked\r\n";
            if (!answer.tag.isEmpty()) chunked += "ETag: " + answer.tag + "\r\n";
            chunked += "\r\n";
            if (fault == Fault::cutInChunk) chunked += QByteArray::number(answer.body.size(), 16) + "\r\n" + half;
            else chunked += QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n";
            if (fault == Fault::endedEarly) {
                socket->write(chunked + "0\r\n\r\n");
                return;
            }
            socket->write(chunked);
            socket->disconnectFromHost();
            return;
        }
        case Fault::trickle: {
            socket->write(head);
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, body = answer.body, sent = qsizetype(0)]() mutable {
                if (sent >= body.size()) return;
                socket->write(body.mid(sent++, 1));
                ++bytesTrickled;
            });
            timer->start(trickleMs);
            return;
        }
        case Fault::stallAfterHeaders:
            socket->write(head);
            return;
        default:
            break;
        }
        socket->write(head + answer.body);
    }

    std::map<QString, File> m_before;  // each record's copy before its last PUT
    std::map<QTcpSocket*, QByteArray> m_buffers;
    std::set<QTcpSocket*> m_holding;
    std::vector<std::pair<QPointer<QTcpSocket>, Request>> m_heldRequests;
    int m_nextTag = 1;
    quint16 m_port = 0;
    // Last, so it goes first: its connections end while everything they touch is still there.
    QTcpServer m_server;
};
