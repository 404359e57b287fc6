/*
 * Exercises saving, finding, listing and removing pairing keys, each filed under a service and an
 * account. One shared routine, checkKeychain, runs the same steps against an in-memory store and
 * against a private secret service, so both have to behave alike. It takes two keychains with
 * different service names over the same storage, and needs both to start empty. The remaining
 * tests cover what that routine can't reach: a store that refuses, items with missing attributes,
 * and a session bus that isn't there.
 */
#include "CadenzoKit/PairingKeychain.h"

#include "MemorySecretStore.h"
#include "PrivateSecretService.h"
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

// libsecret leaks a few bytes of GIO's asynchronous set-up for every item a search returns
// (inside secret_item_new_for_dbus_path, after the items themselves are released). Not ours to
// fix; kept out of the leak report of sanitizer builds. GLib has no frame pointers, so the
// suppression can only see that frame with the slow unwinder.
extern "C" const char* __lsan_default_suppressions() { return "leak:secret_item_new_for_dbus_path\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

const QString kService = QStringLiteral("com.quorvandel.cadenzo.remote");

// The fill byte tells keys apart, so a comparison shows which save a key came from; the size is
// varied to show that the length is kept.
SymmetricKey keyOf(char fill, int size = 32) { return SymmetricKey(QByteArray(size, fill)); }

// The keychain's behaviour, whatever the store: run against memory and, where one can be
// started, a real secret service.
void checkKeychain(const PairingKeychain& keychain, const PairingKeychain& otherService) {
    // Both services must hold nothing at this point: items left from an earlier step would fail
    // the listings below.
    EXPECT_TRUE(keychain.all().isEmpty());
    EXPECT_FALSE(keychain.key(QStringLiteral("phone-1")).has_value());

    ASSERT_TRUE(keychain.save(keyOf('\x01'), QStringLiteral("phone-1"), QStringLiteral("First")));
    // Saving again under the same account replaces both key and label; the listing below would
    // show three entries if it added an item instead.
    ASSERT_TRUE(keychain.save(keyOf('\x02'), QStringLiteral("phone-1"), QStringLiteral("Renamed")));
    ASSERT_TRUE(keychain.save(keyOf('\x03', 16), QStringLiteral("phone-2"), QStringLiteral("טלפון")));
    // The same account name under another service must neither overwrite the first keychain's
    // phone-1 nor turn up in its listing.
    ASSERT_TRUE(otherService.save(keyOf('\x09'), QStringLiteral("phone-1"), QStringLiteral("Elsewhere")));

    EXPECT_EQ(keychain.key(QStringLiteral("phone-1")), keyOf('\x02'));
    EXPECT_EQ(keychain.key(QStringLiteral("phone-2")), keyOf('\x03', 16));  // any length comes back as it was
    QList<PairingKeychain::Entry> entries = keychain.all();
    // The order of a listing is not part of what is checked here, so the entries are sorted by
    // account before they are compared.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.account < b.account; });
    EXPECT_EQ(entries, (QList<PairingKeychain::Entry>{{QStringLiteral("phone-1"), QStringLiteral("Renamed")},
                                                       {QStringLiteral("phone-2"), QStringLiteral("טלפון")}}));

    keychain.remove(QStringLiteral("phone-1"));
    // Removing an account that was never saved must leave the other entries alone.
    keychain.remove(QStringLiteral("never-paired"));
    EXPECT_FALSE(keychain.key(QStringLiteral("phone-1")).has_value());
    EXPECT_EQ(keychain.all().size(), 1);
    EXPECT_EQ(otherService.key(QStringLiteral("phone-1")), keyOf('\x09'));  // other services untouched
    // Clearing both services lets the in-memory test check that no record is left behind in the
    // store itself.
    keychain.remove(QStringLiteral("phone-2"));
    otherService.remove(QStringLiteral("phone-1"));
    EXPECT_TRUE(keychain.all().isEmpty());
}

}  // namespace

TEST(PairingKeychain, inMemory) {
    auto store = std::make_shared<MemorySecretStore>();
    checkKeychain(PairingKeychain(kService, store), PairingKeychain(QStringLiteral("other.service"), store));
    EXPECT_TRUE(store->records.empty());
}

TEST(PairingKeychain, refusedSaveIsAFailureAndKeepsTheOldKey) {
    auto store = std::make_shared<MemorySecretStore>();
    const PairingKeychain keychain(kService, store);
    ASSERT_TRUE(keychain.save(keyOf('\x01'), QStringLiteral("phone-1"), QStringLiteral("Phone")));
    // From here on the store turns down saves, while the key stored before can still be read.
    store->refuseStores = true;
    QString error;
    EXPECT_FALSE(keychain.save(keyOf('\x02'), QStringLiteral("phone-1"), QStringLiteral("Phone"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(keychain.key(QStringLiteral("phone-1")), keyOf('\x01'));
    // A refused save for a new account must not leave a partial entry that a later lookup would
    // find. It also passes no error pointer, which is optional.
    EXPECT_FALSE(keychain.save(keyOf('\x03'), QStringLiteral("phone-2"), QStringLiteral("New")));
    EXPECT_FALSE(keychain.key(QStringLiteral("phone-2")).has_value());
}

TEST(PairingKeychain, listingSkipsItemsWithoutAccountAndFallsBackToTheAccountAsLabel) {
    auto store = std::make_shared<MemorySecretStore>();
    // Raw records go in past the keychain's own save, which is how an item can lack a label or an
    // account. The fields are service, account, label and secret.
    store->addRaw({kService, QStringLiteral("no-label"), std::nullopt, QByteArray(32, 'a')});
    store->addRaw({kService, std::nullopt, QStringLiteral("no account"), QByteArray(32, 'b')});
    store->addRaw({kService, QStringLiteral("labelled"), QStringLiteral("Phone"), QByteArray(32, 'c')});
    const PairingKeychain keychain(kService, store);
    EXPECT_EQ(keychain.all(), (QList<PairingKeychain::Entry>{{QStringLiteral("no-label"), QStringLiteral("no-label")},
                                                             {QStringLiteral("labelled"), QStringLiteral("Phone")}}));
}

// Without a secret service the keychain fails; it never keeps keys anywhere else.
TEST(PairingKeychain, noSecretServiceMeansFailureNotAFallback) {
    // The bus address belongs to the whole process, so it is put back at the end for the tests
    // that run after this one.
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString folder = TestSupport::freshFolder(QStringLiteral("no-bus"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(folder) + "/missing-bus");
    const PairingKeychain keychain(kService);
    QString error;
    EXPECT_FALSE(keychain.save(keyOf('\x01'), QStringLiteral("phone-1"), QStringLiteral("Phone"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(keychain.key(QStringLiteral("phone-1")).has_value());
    EXPECT_TRUE(keychain.all().isEmpty());
    // qgetenv gives an empty value for an unset variable too, so an empty one is restored by
    // unsetting it.
    if (savedBus.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}


TEST(PairingKeychain, realSecretService) {
    PrivateSecretService service;
    if (!service.failure.isEmpty()) GTEST_SKIP() << "No secret service could be started: " << service.failure.toStdString();
    const PairingKeychain keychain(kService);
    QString error;
    // A probe save comes first so that a service that can't store reports its error text; it is
    // removed again because checkKeychain expects an empty keychain.
    ASSERT_TRUE(keychain.save(keyOf('\x07'), QStringLiteral("probe"), QStringLiteral("Probe"), &error)) << error.toStdString();
    keychain.remove(QStringLiteral("probe"));
    checkKeychain(keychain, PairingKeychain(QStringLiteral("com.quorvandel.cadenzo.other")));
}
