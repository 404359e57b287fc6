/*
 * Serves small in-memory repositories over HTTP on a free loopback port, driven by the Qt event
 * loop of the thread that created it. A connection's bytes are gathered by read() until the header
 * is complete; the target is then recorded, answer() looks it up in the repositories, and
 * respond() writes the reply, keeps the connection open or parks the answer. Lookups happen per
 * request, so a test can change a repository at any time and the next request sees it. Connections
 * kept back wait for releaseHeld().
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QCryptographicHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <optional>
#include <memory>
#include <utility>

// A stand-in for the model hub's two endpoints on 127.0.0.1: the tree listing
// "/api/models/<repo>/tree/main[/<folder>]?recursive=1" and the file path
// "/<repo>/resolve/main/<path>". Each repository is a small set of files; a file's answer can be
// bent (another status, a truncated or held body) to show how the store copes.
class HubStub {
public:
    // Tests fill this by position, for example {200, body, 3000, true}, so the order of the fields
    // matters.
    struct Answer {
        int status = 200;
        QByteArray body;
        // A value above the body's size makes the client see a transfer cut short once the
        // connection closes.
        qint64 contentLength = -1;  // announced length; -1: the body's own
        bool hold = false;          // send headers and the body, then keep the connection open
        bool deferred = false;      // answer only when releaseHeld() is called
    };
    struct File {
        QByteArray content;
        bool lfs = false;
        std::optional<QString> oid{};    // lfs oid as listed; default: the real SHA-256
        // Changes the entry's own size alone; the size inside the lfs object stays that of the
        // content. As a JSON value it can also be something other than a number.
        std::optional<QJsonValue> size{};  // listed size; default: the content's length
        std::optional<Answer> answer{};  // default: 200 with the content
    };
    struct Repository {
        QList<std::pair<QString, File>> files;  // in listing order
        QJsonArray extraEntries;                // further listing entries (folders, hostile ones)
        std::optional<Answer> listing;          // default: the listing made from the files
    };

    QHash<QString, Repository> repositories;
    QList<QByteArray> requests;  // every request target, in order
    // Called after the target is recorded and before the answer is looked up, so it can still
    // change what this very request receives.
    std::function<void(const QByteArray& target)> onRequest;

    HubStub() {
        // No port is given, so the system picks a free one and address() reports it.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Ends every held answer by closing its connection.
    void releaseHeld() {
        // The list is emptied before answering, so respond() never appends to the list being
        // walked.
        const auto deferred = std::exchange(m_deferred, {});
        for (const auto& [socket, answer] : deferred)
            if (socket) {
                Answer now = answer;
                // Without this, respond() would park the answer again.
                now.deferred = false;
                respond(socket, now);
            }
        for (const auto& socket : m_held)
            if (socket) socket->disconnectFromHost();
        m_held.clear();
    }

    // Compares the raw target, query included, as the client sent it.
    int count(const QByteArray& target) const { return static_cast<int>(requests.count(target)); }

    static QString sha256(const QByteArray& content) {
        return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    }

private:
    void read(QTcpSocket* socket) {
        // A request can arrive in several pieces, so its bytes are kept per socket until the blank
        // line that ends the header.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // This ends the life of the buffer reference above; the request line was copied out
        // before.
        m_buffers.remove(socket);
        const QByteArray target = requestLine.value(1);
        requests.append(target);
        if (onRequest) onRequest(target);
        respond(socket, answer(target));
    }

    Answer answer(const QByteArray& target) const {
        const QString path = QUrl::fromPercentEncoding(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
        static const QString listingPrefix = QStringLiteral("/api/models/");
        if (path.startsWith(listingPrefix)) {
            const QString rest = path.mid(listingPrefix.size());
            // For "test/small/tree/main" the index is 10, which leaves "test/small" as the
            // repository's key.
            const qsizetype tree = rest.indexOf(QStringLiteral("/tree/main"));
            const auto repository = repositories.constFind(rest.left(tree));
            if (tree < 0 || repository == repositories.constEnd()) return {404, "Repository not found"};
            if (repository->listing) return *repository->listing;
            return {200, QJsonDocument(listing(*repository)).toJson()};
        }
        const qsizetype resolve = path.indexOf(QStringLiteral("/resolve/main/"));
        if (resolve > 0) {
            const auto repository = repositories.constFind(path.mid(1, resolve - 1));
            // 14 is the length of "/resolve/main/". In "/test/small/resolve/main/config.json" it
            // starts at 11, so the key is "test/small" and the file "config.json".
            const QString file = path.mid(resolve + 14);
            if (repository != repositories.constEnd())
                for (const auto& [name, entry] : repository->files)
                    if (name == file) return entry.answer ? *entry.answer : Answer{200, entry.content};
        }
        return {404, "Entry not found"};
    }

    static QJsonArray listing(const Repository& repository) {
        QJsonArray entries;
        for (const auto& [name, file] : repository.files) {
            QJsonObject entry{{"type", "file"}, {"path", name}, {"oid", "0000"}};
            entry.insert("size", file.size ? *file.size : QJsonValue(static_cast<double>(file.content.size())));
            if (file.lfs)
                entry.insert("lfs", QJsonObject{{"oid", file.oid ? *file.oid : sha256(file.content)},
                                                {"size", static_cast<double>(file.content.size())}});
            entries.append(entry);
        }
        for (const auto& extra : repository.extraEntries) entries.append(extra);
        return entries;
    }

    void respond(QTcpSocket* socket, const Answer& answer) {
        if (answer.deferred) {
            // Nothing has been written yet, so the client goes on waiting for the status line.
            m_deferred.append({socket, answer});
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Stub\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        head += "Content-Length: " +
                QByteArray::number(answer.contentLength >= 0 ? answer.contentLength : answer.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + answer.body);
        socket->flush();
        if (answer.hold) m_held.append(socket);
        else socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    // Sockets delete themselves on disconnection, so guarded pointers turn null when the client
    // leaves first.
    QList<QPointer<QTcpSocket>> m_held;
    QList<std::pair<QPointer<QTcpSocket>, Answer>> m_deferred;
};
