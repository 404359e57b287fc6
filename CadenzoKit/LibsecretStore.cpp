// GLib headers first: they use "signals" as a name, which Qt's headers turn into a keyword.
#include <libsecret/secret.h>

#include "CadenzoKit/SecretStore.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Items carry the attributes "service" and "account" under their kind's schema.
SecretSchema schemaNamed(const char* name) {
    // SECRET_SCHEMA_NONE makes the schema's name part of the match, so an item of one kind is not
    // found under the other even with the same service and account. The entry with the null name
    // ends the attribute list. Only the pointer `name` is kept, so the text must outlive the
    // schema; both callers pass literals.
    return {
        name,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
}
// Stored items are matched by this name: with another one, the keys already kept would no longer
// be found.
const SecretSchema kPairingKeySchema = schemaNamed("com.quorvandel.cadenzo.PairingKey");
const SecretSchema kSyncPasswordSchema = schemaNamed("com.quorvandel.cadenzo.SyncPassword");

struct HashTableDeleter { void operator()(GHashTable* table) const { g_hash_table_unref(table); } };
struct ErrorDeleter { void operator()(GError* error) const { g_error_free(error); } };
struct ValueDeleter { void operator()(SecretValue* value) const { secret_value_unref(value); } };
struct ListDeleter { void operator()(GList* list) const { g_list_free_full(list, g_object_unref); } };
struct StringDeleter { void operator()(gchar* text) const { g_free(text); } };

using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;
using ErrorHandle = std::unique_ptr<GError, ErrorDeleter>;

// A null `account` leaves that attribute out, which widens a search to every account of the
// service. The table gets its own copies and frees them through g_free, because the toUtf8()
// buffers end with their statement.
Attributes attributes(const QString& service, const QString* account) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.toUtf8().constData()));
    if (account) g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account->toUtf8().constData()));
    return table;
}

// The text looked up still belongs to the table, hence the copy into a QString; an absent
// attribute gives nullopt, an empty one an empty string.
std::optional<QString> attribute(GHashTable* table, const char* name) {
    const auto* value = static_cast<const gchar*>(g_hash_table_lookup(table, name));
    if (!value) return std::nullopt;
    return QString::fromUtf8(value);
}

// Writes go to m_schema alone, while lookups, listings and removals also cover m_former when there
// is one. A secret is moved out of the former schema when it is next stored or looked up, so no
// separate migration step is needed.
class LibsecretStore final : public SecretStore {
public:
    // `former`: the schema earlier versions kept these secrets under, or none.
    LibsecretStore(const SecretSchema* schema, const SecretSchema* former) : m_schema(schema), m_former(former) {}

    bool store(const QString& service, const QString& account, const QString& label, const QByteArray& secret,
               QString* error) override {
        if (!storeIn(m_schema, service, account, label, secret, error)) return false;
        // Comes after the new copy is stored, so a failed save leaves the former one readable.
        if (m_former) clearIn(m_former, service, account);
        return true;
    }

    std::optional<QByteArray> lookup(const QString& service, const QString& account) override {
        std::optional<QByteArray> secret = lookupIn(m_schema, service, account);
        if (secret || !m_former) return secret;
        secret = lookupIn(m_former, service, account);
        if (!secret) return std::nullopt;
        // Kept the way an earlier version did: moved under its own schema, with its label.
        const std::vector<Item> kept = searchIn(m_former, service, &account);
        const QString label = !kept.empty() && kept.front().label ? *kept.front().label : account;
        // A failed move is not an error for the caller: the secret is returned anyway, the former
        // item stays, and the next lookup tries again.
        if (storeIn(m_schema, service, account, label, *secret, nullptr)) clearIn(m_former, service, account);
        return secret;
    }

    // An account present under both schemas, for instance after a clear that failed, is listed
    // twice, the current entry first.
    std::vector<Item> items(const QString& service) override {
        std::vector<Item> result = searchIn(m_schema, service, nullptr);
        if (m_former) {
            std::vector<Item> former = searchIn(m_former, service, nullptr);
            result.insert(result.end(), std::make_move_iterator(former.begin()), std::make_move_iterator(former.end()));
        }
        return result;
    }

    void remove(const QString& service, const QString& account) override {
        clearIn(m_schema, service, account);
        // A copy left here would be found by the next lookup and moved back under m_schema.
        if (m_former) clearIn(m_former, service, account);
    }

private:
    static bool storeIn(const SecretSchema* schema, const QString& service, const QString& account, const QString& label,
                        const QByteArray& secret, QString* error) {
        const Attributes table = attributes(service, &account);
        // The size is passed along, so a secret with zero bytes in it is kept whole.
        std::unique_ptr<SecretValue, ValueDeleter> value(
            secret_value_new(secret.constData(), secret.size(), "application/octet-stream"));
        GError* raw = nullptr;
        // The Secret Service replaces an item with the same attributes in place.
        const gboolean stored = secret_password_storev_binary_sync(schema, table.get(), SECRET_COLLECTION_DEFAULT,
                                                                   label.toUtf8().constData(), value.get(), nullptr, &raw);
        ErrorHandle failure(raw);
        if (stored && !failure) return true;
        // `error` may be null, as in the move made by lookup; a refusal without a GError gets a
        // fixed text.
        if (error)
            *error = failure ? QString::fromUtf8(failure->message) : QStringLiteral("The secret service refused to store the key.");
        return false;
    }

    static std::optional<QByteArray> lookupIn(const SecretSchema* schema, const QString& service, const QString& account) {
        const Attributes table = attributes(service, &account);
        GError* raw = nullptr;
        std::unique_ptr<SecretValue, ValueDeleter> value(secret_password_lookupv_binary_sync(schema, table.get(), nullptr, &raw));
        ErrorHandle failure(raw);
        // A failed call and a missing item look the same to the caller: both give nullopt.
        if (failure || !value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (!bytes) return std::nullopt;
        // Copies the bytes, which belong to `value` and go when it does.
        return QByteArray(bytes, static_cast<qsizetype>(length));
    }

    // The items of the service (and of the account, when given), in the store's order.
    static std::vector<Item> searchIn(const SecretSchema* schema, const QString& service, const QString* account) {
        const Attributes table = attributes(service, account);
        GError* raw = nullptr;
#if defined(__SANITIZE_ADDRESS__)
        // libsecret loses a few bytes of its own in a search (in the asynchronous set-up of
        // the items it loads), which the leak checker would lay at this call; everything it
        // hands over is freed here.
        const __lsan::ScopedDisabler librarysOwnLoss;
#endif
        // SECRET_SEARCH_ALL asks for every match rather than the first. The flag for loading
        // secrets is not set, as only attributes and labels are read here.
        std::unique_ptr<GList, ListDeleter> found(
            secret_password_searchv_sync(schema, table.get(), SECRET_SEARCH_ALL, nullptr, &raw));
        ErrorHandle failure(raw);
        std::vector<Item> result;
        if (failure) return result;
        for (GList* node = found.get(); node; node = node->next) {
            auto* item = static_cast<SecretRetrievable*>(node->data);
            const Attributes itemAttributes(secret_retrievable_get_attributes(item));
            const std::unique_ptr<gchar, StringDeleter> label(secret_retrievable_get_label(item));
            Item entry;
            // Stays unset for an item without the attribute; PairingKeychain::all leaves such
            // entries out.
            if (itemAttributes) entry.account = attribute(itemAttributes.get(), "account");
            if (label) entry.label = QString::fromUtf8(label.get());
            result.push_back(std::move(entry));
        }
        return result;
    }

    static void clearIn(const SecretSchema* schema, const QString& service, const QString& account) {
        const Attributes table = attributes(service, &account);
        GError* raw = nullptr;
        secret_password_clearv_sync(schema, table.get(), nullptr, &raw);
        // Taken over only to be freed: a failed clear is not reported.
        ErrorHandle failure(raw);
    }

    const SecretSchema* m_schema;
    // Null when the kind has no earlier schema; neither pointer is owned.
    const SecretSchema* m_former;
};

}  // namespace

std::shared_ptr<SecretStore> makeSystemSecretStore(SecretKind kind) {
    switch (kind) {
    case SecretKind::pairingKey:
        return std::make_shared<LibsecretStore>(&kPairingKeySchema, nullptr);
    case SecretKind::syncPassword:
        // Versions before the sync password had a schema of its own kept it among the pairing keys.
        return std::make_shared<LibsecretStore>(&kSyncPasswordSchema, &kPairingKeySchema);
    }
    return nullptr;
}
