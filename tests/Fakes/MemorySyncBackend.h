#pragma once

#include "Sync/SyncBackend.h"

#include <QStringList>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// A sync server in memory that several clients share: the zone and its records, each with a
// change tag that every write replaces (as WebDAV's ETags do).
struct MemorySyncServer {
    struct Stored {
        std::optional<QByteArray> payload;
        std::optional<QDateTime> updatedAt;
        QByteArray tag;
    };

    bool zoneExists = false;
    std::map<QString, Stored> records;
    int nextTag = 1;
    // Makes the tag of each record written; none: a new one every time. A server may make it of
    // the file's size and its time in whole seconds, as nginx does, and so repeat it.
    std::function<QByteArray(const Stored&)> tagOf;

    QByteArray newTag() { return '"' + QByteArray::number(nextTag++) + '"'; }
    // Writes a record as another computer would; returns its tag. Makes the zone.
    QByteArray put(const QString& name, std::optional<QByteArray> payload, std::optional<QDateTime> updatedAt) {
        zoneExists = true;
        Stored stored{std::move(payload), std::move(updatedAt), {}};
        stored.tag = tagOf ? tagOf(stored) : newTag();
        records[name] = stored;
        return stored.tag;
    }
};

// The client side of MemorySyncServer, with the account as settable fields and failures on
// request. Every operation answers at once, except the account status while it is held. A save
// is not read back: the engine asks for it afterwards.
// `requests` lists what was asked: "status", "list", "fetch <name>", "save <name>",
// "read <name>" (read back after a save), "delete <name>", "zone".
class MemorySyncBackend final : public SyncBackend {
public:
    enum class Operation { status, list, fetch, save, read, remove, zone };

    explicit MemorySyncBackend(std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>())
        : server(std::move(server)) {}
    ~MemorySyncBackend() override { releaseAccountStatus(); }

    std::shared_ptr<MemorySyncServer> server;
    QString identity = QStringLiteral("tester at https://dav.example/cadenzo/");
    int status = available;
    std::optional<SyncError> statusError;
    // A failure for an operation on a record (empty name for the others), or none to go on.
    std::function<std::optional<SyncError>(Operation, const QString& name)> fail;
    QStringList requests;
    int cancels = 0;

    // While held, accountStatus() waits until released.
    void holdAccountStatus() { m_held = true; }
    void releaseAccountStatus() {
        m_held = false;
        const std::vector<std::coroutine_handle<>> waiting = std::exchange(m_waiting, {});
        for (const std::coroutine_handle<> handle : waiting) handle.resume();
    }
    int waitingForStatus() const { return int(m_waiting.size()); }

    static SyncError error(int code) { return SyncError::make(code, QStringLiteral("memory server error %1").arg(code)); }

    QString accountIdentity() const override { return identity; }

    QCoro::Task<SyncResult<int>> accountStatus() override {
        requests.append(QStringLiteral("status"));
        if (m_held) co_await Waiter{this};
        if (statusError) co_return *statusError;
        co_return status;
    }

    QCoro::Task<SyncResult<QList<SyncZoneEntry>>> listZone() override {
        requests.append(QStringLiteral("list"));
        if (auto failure = check(Operation::list, {})) co_return *failure;
        if (!server->zoneExists) co_return error(SyncCode::zoneNotFound);
        QList<SyncZoneEntry> entries;
        for (const auto& [name, stored] : server->records) entries.append({name, stored.tag});
        co_return entries;
    }

    QCoro::Task<SyncResult<SyncRecord>> fetchRecord(QString name) override {
        requests.append(QStringLiteral("fetch ") + name);
        if (auto failure = check(Operation::fetch, name)) co_return *failure;
        const auto found = server->records.find(name);
        if (found == server->records.end()) co_return error(SyncCode::unknownItem);
        co_return SyncRecord{name, found->second.tag, found->second.payload, found->second.updatedAt};
    }

    QCoro::Task<SyncResult<SyncSaved>> saveRecord(SyncRecord record) override {
        requests.append(QStringLiteral("save ") + record.name);
        if (auto failure = check(Operation::save, record.name)) co_return *failure;
        if (!server->zoneExists) co_return error(SyncCode::zoneNotFound);
        const auto found = server->records.find(record.name);
        if (record.systemFields.isEmpty()) {
            if (found != server->records.end()) co_return error(SyncCode::serverRecordChanged);
        } else if (found == server->records.end()) {
            co_return error(SyncCode::unknownItem);
        } else if (found->second.tag != record.systemFields) {
            co_return error(SyncCode::serverRecordChanged);
        }
        co_return SyncSaved{server->put(record.name, record.payload, record.updatedAt), false};
    }

    QCoro::Task<SyncResult<SyncReadBack>> readBack(SyncRecord record) override {
        requests.append(QStringLiteral("read ") + record.name);
        if (auto failure = check(Operation::read, record.name)) co_return *failure;
        const auto found = server->records.find(record.name);
        if (found == server->records.end()) co_return error(SyncCode::unknownItem);
        const MemorySyncServer::Stored& stored = found->second;
        if (stored.payload == record.payload && stored.updatedAt == record.updatedAt)
            co_return SyncReadBack{SyncReadBack::Kind::whole, stored.tag, std::nullopt};
        co_return SyncReadBack{SyncReadBack::Kind::other, stored.tag, SyncRecord{record.name, stored.tag, stored.payload, stored.updatedAt}};
    }

    QCoro::Task<std::optional<SyncError>> deleteRecord(QString name, QByteArray tag) override {
        requests.append(QStringLiteral("delete ") + name);
        if (auto failure = check(Operation::remove, name)) co_return failure;
        const auto found = server->records.find(name);
        if (found == server->records.end()) co_return std::nullopt;
        if (!tag.isEmpty() && found->second.tag != tag) co_return error(SyncCode::serverRecordChanged);
        server->records.erase(found);
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<SyncError>> saveZone() override {
        requests.append(QStringLiteral("zone"));
        if (auto failure = check(Operation::zone, {})) co_return failure;
        server->zoneExists = true;
        co_return std::nullopt;
    }

    void cancelAll() override { ++cancels; }

private:
    struct Waiter {
        MemorySyncBackend* backend;
        bool await_ready() const noexcept { return !backend->m_held; }
        void await_suspend(std::coroutine_handle<> handle) { backend->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };

    std::optional<SyncError> check(Operation operation, const QString& name) {
        return fail ? fail(operation, name) : std::nullopt;
    }

    bool m_held = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};
