/*
 * Holds secrets in one vector that is searched from the front, matching on service and account
 * together. Writing through store() keeps one record per pair, while addRaw() appends unchecked,
 * so a test can set up duplicates or records without an account. Such a record without an account
 * equals no account string: lookup() and remove() pass over it, but items() still lists it.
 */
#pragma once

#include "CadenzoKit/SecretStore.h"

#include <algorithm>

// A secret store in memory. `refuseStores` makes every store fail as a locked or absent
// keyring would; `addRaw` puts in an item as another program might have left it.
class MemorySecretStore final : public SecretStore {
public:
    struct Record {
        QString service;
        std::optional<QString> account;
        std::optional<QString> label;
        QByteArray secret;
    };

    bool refuseStores = false;
    std::vector<Record> records;

    void addRaw(Record record) { records.push_back(std::move(record)); }

    bool store(const QString& service, const QString& account, const QString& label, const QByteArray& secret,
               QString* error) override {
        if (refuseStores) {
            if (error) *error = QStringLiteral("The keyring is locked.");
            return false;
        }
        // A match keeps its place and gets a new label and secret. Of two raw duplicates only the
        // first is changed, which is also the one lookup() returns.
        for (Record& record : records) {
            if (record.service == service && record.account == account) {
                record.label = label;
                record.secret = secret;
                return true;
            }
        }
        records.push_back(Record{service, account, label, secret});
        return true;
    }

    std::optional<QByteArray> lookup(const QString& service, const QString& account) override {
        for (const Record& record : records)
            if (record.service == service && record.account == account) return record.secret;
        return std::nullopt;
    }

    std::vector<Item> items(const QString& service) override {
        std::vector<Item> result;
        for (const Record& record : records)
            if (record.service == service) result.push_back(Item{record.account, record.label});
        return result;
    }

    void remove(const QString& service, const QString& account) override {
        // Erases all matches, raw duplicates included; with no match the range is empty and
        // nothing changes.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const Record& r) { return r.service == service && r.account == account; }),
                      records.end());
    }
};
