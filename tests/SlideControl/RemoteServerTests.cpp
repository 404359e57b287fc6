// The remote server's message table, state pump, limits, log and restarts, on fakes.

#include "RemoteServerFixture.h"

#include "CadenzoKit/RemoteWire.h"
#include "CadenzoKit/X25519PrivateKey.h"

#include <QSettings>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using Kind = RemoteMessage::Kind;
using Phone = RemoteServer::Phone;

// The title makes the snapshot recognisable; a test then changes one field to give the pump
// something new to send.
RemoteState stateWithTitle(const QString& title) {
    RemoteState state;
    state.scriptTitle = title;
    state.speedSteps = {1.0, 2.0};
    return state;
}

}  // namespace

TEST(RemoteServerSettings, enabledUnlessStoredFalseAndOneMacIDKeptForGood) {
    struct Case { const char* name; std::optional<QVariant> stored; bool enabled; };
    // Only a stored false, as a bool or as the text "false", turns the remote off. Anything else
    // counts as on, even 0 and "off", so a value of an unexpected type does not disable it.
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"false as text", QVariant(QStringLiteral("false")), false},
        {"a number", QVariant(0), true},
        {"other text", QVariant(QStringLiteral("off")), true},
    };
    for (const Case& c : cases) {
        TestSupport::clearSettings();
        // The absent case writes nothing, so it tests the default itself.
        if (c.stored) QSettings().setValue(QStringLiteral("remote.enabled"), *c.stored);
        EXPECT_EQ(RemoteServer::isEnabled(), c.enabled) << c.name;
    }

    TestSupport::clearSettings();
    // The first call makes the id and stores it; later calls read it back. 36 characters is a UUID
    // without braces.
    const QString made = RemoteServer::macID();
    EXPECT_EQ(made.size(), 36);
    EXPECT_EQ(made, made.toUpper());
    EXPECT_FALSE(QUuid(made).isNull());
    EXPECT_EQ(RemoteServer::macID(), made);
    EXPECT_EQ(QSettings().value(QStringLiteral("remote.macID")).toString(), made);
    // A stored id is returned as it stands, even though this one is no UUID. Phones pair against
    // this id, so it must not be replaced once it exists.
    QSettings().setValue(QStringLiteral("remote.macID"), QStringLiteral("KEPT-ID"));
    EXPECT_EQ(RemoteServer::macID(), QStringLiteral("KEPT-ID"));
}

TEST(RemoteServer, listensOnlyWhenEnabledAndAPhoneIsPaired) {
    {
        // Each fixture has its own block and is gone before the next one is built. The constructor
        // clears the settings, so the false stored in the second block does not reach the third.
        RemoteServerFixture none(kNoPhones);
        none.server->start();
        EXPECT_EQ(none.logInstalls, 1);  // the log hook goes in whatever happens
        EXPECT_EQ(none.listeners.made, 0);
        EXPECT_TRUE(none.log.isEmpty());
    }
    {
        RemoteServerFixture off;
        QSettings().setValue(QStringLiteral("remote.enabled"), false);
        off.server->start();
        EXPECT_EQ(off.listeners.made, 0);
    }
    RemoteServerFixture on;
    on.server->start();
    // The second start() installs the log hook again, hence two installs, but neither makes
    // another listener nor starts the existing one twice.
    on.server->start();  // a listener exists: nothing changes
    EXPECT_EQ(on.listeners.made, 1);
    EXPECT_EQ(on.listeners.main()->starts, 1);
    EXPECT_EQ(on.logInstalls, 2);
}

TEST(RemoteServer, listenerCarriesTheKeysItCanReadAndIsAdvertisedWithTheMacID) {
    // An empty key makes the fixture put the account on its unreadable list: the store still lists
    // the phone, but looking up its secret returns nothing.
    PairedPhone keyless = kEli;
    keyless.key.clear();
    RemoteServerFixture fixture({kDana, keyless});
    fixture.server->start();
    FakeRemoteListener* listener = fixture.listeners.main();
    ASSERT_NE(listener, nullptr);
    // Every paired phone is named, the one without a readable key too.
    EXPECT_EQ(fixture.log, QStringList{QStringLiteral("listen for Dana's phone DANA0001, Eli ELI00002")});
    // Eli is left out of the listener's keys without keeping Dana's from being used.
    ASSERT_EQ(listener->parameters.keys.size(), 1u);
    EXPECT_EQ(listener->key(kDana.id), SymmetricKey(kDana.key));
    EXPECT_EQ(listener->parameters.tlsVersion, 0x0303);
    EXPECT_EQ(listener->advertisement.name, QStringLiteral("Studio PC"));
    EXPECT_FALSE(listener->advertisement.secondary);
    EXPECT_EQ(listener->advertisement.txt, (QList<std::pair<QString, QString>>{{QStringLiteral("id"), RemoteServer::macID()}}));

    // The name is asked for through a callback, so the change counts from the next call. An empty
    // name falls back to a fixed one.
    fixture.computerName.clear();
    EXPECT_EQ(fixture.server->advertisedName(), QStringLiteral("Mac"));
}

TEST(RemoteServer, listenerStatesFailuresAndTheRestartThreeSecondsLater) {
    RemoteServerFixture fixture;
    fixture.server->start();
    // The fake does not become ready by itself; the test reports each state the way a real
    // listener would.
    fixture.listeners.main()->report(RemoteListener::State::ready);
    EXPECT_TRUE(fixture.server->isListening());

    fixture.listeners.main()->report(RemoteListener::State::failed, QStringLiteral("Address in use"));
    EXPECT_FALSE(fixture.server->isListening());
    EXPECT_EQ(fixture.server->lastError(), QStringLiteral("Address in use"));
    EXPECT_EQ(fixture.listeners.main(), nullptr);
    // 2.9 seconds must not bring the new listener, and 0.1 more must, which pins the delay to
    // three seconds.
    fixture.clock->advance(2.9);
    EXPECT_EQ(fixture.listeners.made, 1);
    fixture.clock->advance(0.1);
    EXPECT_EQ(fixture.listeners.made, 2);
    ASSERT_NE(fixture.listeners.main(), nullptr);

    // Turned off meanwhile: the restart finds the remote disabled.
    fixture.listeners.main()->report(RemoteListener::State::failed, QStringLiteral("gone"));
    // Changed after the restart was scheduled: the setting is read when the timer fires, so the
    // count of listeners stays at 2.
    QSettings().setValue(QStringLiteral("remote.enabled"), false);
    fixture.clock->advance(3.0);
    EXPECT_EQ(fixture.listeners.made, 2);
    EXPECT_EQ(fixture.listeners.main(), nullptr);

    // A listener that cannot be made is not retried.
    QSettings().setValue(QStringLiteral("remote.enabled"), true);
    fixture.listeners.failNext = QStringLiteral("No free port");
    // With no listener left, start() tries again at once. Failing to make a listener sets the
    // error but schedules nothing, unlike a listener that fails after it was made.
    fixture.server->start();
    EXPECT_EQ(fixture.server->lastError(), QStringLiteral("No free port"));
    // Well past the three seconds a restart would take.
    fixture.clock->advance(10.0);
    EXPECT_EQ(fixture.listeners.main(), nullptr);
}

TEST(RemoteServer, helloBindsAPairedPhoneAndCommandsAreAcknowledgedThenTheStateFollows) {
    RemoteServerFixture fixture({kDana, kEli});
    fixture.router.state = stateWithTitle(QStringLiteral("Keynote"));
    // The fake router does not act on commands by itself. Changing its state inside handle() makes
    // the new snapshot exist before the server decides what to send after the ack.
    fixture.router.onHandle = [&](const RemoteCommand& command) {
        if (command == RemoteCommand(RemoteCommand::Play{})) fixture.router.state.isPlaying = true;
    };
    fixture.server->start();
    auto phone = fixture.bound(kDana);
    EXPECT_TRUE(fixture.logged(QStringLiteral("hello from Dana's phone DANA0001")));
    EXPECT_EQ(fixture.server->connected(), (QList<Phone>{{kDana.id, kDana.name}}));
    EXPECT_GE(fixture.phonesChanged, 1);
    // A hello is answered with the current snapshot at once, without waiting for the pump.
    ASSERT_EQ(phone->received().size(), 1u);
    EXPECT_EQ(phone->received()[0], RemoteMessage(RemoteMessage::State{fixture.router.state}));

    struct Step { const char* name; RemoteMessage sent; std::vector<Kind> answers; };
    fixture.router.script = std::pair(QStringLiteral("Talk"), QStringLiteral("Hello there"));
    // The order matters. The pump's first snapshot goes out even if nothing changed, and Play uses
    // it up; with Faster first, that step would be answered with a state as well.
    const Step steps[] = {
        {"a command that changes the state", RemoteMessage::Command{RemoteCommand::Play{}, 7}, {Kind::ack, Kind::state}},
        {"a command that changes nothing", RemoteMessage::Command{RemoteCommand::Faster{}, 8}, {Kind::ack}},
        {"a script request", RemoteMessage::Command{RemoteCommand::RequestScript{}, 9}, {Kind::ack, Kind::script}},
        {"a ping", RemoteMessage::Ping{42}, {Kind::pong}},
        {"a pairing request on the main listener", RemoteMessage::PairRequest{kEli.id, kEli.name, QByteArray(32, 'k')}, {}},
        {"a message only the computer sends", RemoteMessage::Ack{3}, {}},
    };
    for (const Step& step : steps) {
        phone->forget();
        phone->send(step.sent);
        settle();
        EXPECT_EQ(phone->kinds(), step.answers) << step.name;
    }
    // Play, Faster and the script request all reach the router. The ping, the pairing request and
    // the stray ack do not.
    ASSERT_EQ(fixture.router.handled.size(), 3u);
    EXPECT_EQ(fixture.router.handled[0], RemoteCommand(RemoteCommand::Play{}));

    // The answers carry the command's number, the script and the value pinged.
    phone->forget();
    // Above 2147483647, so the number would turn negative in a signed 32-bit integer.
    phone->send(RemoteMessage::Command{RemoteCommand::RequestScript{}, 4000000000u});
    // The largest unsigned 64-bit value. A detour through a signed integer or a double would not
    // bring it back unchanged.
    phone->send(RemoteMessage::Ping{18446744073709551615ull});
    settle();
    EXPECT_EQ(phone->received(), (std::vector<RemoteMessage>{RemoteMessage::Ack{4000000000u},
                                                             RemoteMessage::Script{QStringLiteral("Talk"), QStringLiteral("Hello there")},
                                                             RemoteMessage::Pong{18446744073709551615ull}}));
    // Without a script the request is still acknowledged, but no empty script message follows.
    fixture.router.script.reset();
    phone->forget();
    phone->send(RemoteMessage::Command{RemoteCommand::RequestScript{}, 10});
    settle();
    EXPECT_EQ(phone->kinds(), std::vector<Kind>{Kind::ack});
}

TEST(RemoteServer, anUnpairedHelloIsRefusedAndItsChannelStaysOpenButUnbound) {
    RemoteServerFixture fixture;
    fixture.server->start();
    const QString stranger = QStringLiteral("STRANGER-0000");
    // The fake listener lets the connection in under an identity that is not paired, so the
    // refusal has to come from the server's handling of the hello.
    auto phone = fixture.connect(stranger);
    phone->send(RemoteMessage::Hello{stranger, QStringLiteral("Stranger"), 1});
    // Not acknowledged and not passed on, because the channel is unbound. The ping behind it is
    // answered all the same.
    phone->send(RemoteMessage::Command{RemoteCommand::Play{}, 1});
    phone->send(RemoteMessage::Ping{5});
    settle();
    EXPECT_EQ(phone->received(), (std::vector<RemoteMessage>{RemoteMessage::Refused{QStringLiteral("unpaired")}, RemoteMessage::Pong{5}}));
    EXPECT_FALSE(phone->isClosed());
    EXPECT_TRUE(fixture.router.handled.empty());
    EXPECT_TRUE(fixture.server->connected().isEmpty());
    // The hello is logged although it was refused, with the id cut to its first eight characters.
    EXPECT_EQ(fixture.log.last(), QStringLiteral("hello from Stranger STRANGER"));
}

// What a phone names itself reaches remote.log as one line: control characters, line and
// paragraph separators and invisible format characters escaped, and a name bounded.
TEST(RemoteServer, phoneSuppliedTextIsEscapedAndBoundedInLogLines) {
    RemoteServerFixture fixture({kDana});
    fixture.server->start();
    auto dana = fixture.connect(kDana.id);
    // The text after the line break is shaped like a log line of its own. Written raw it would
    // look like a pairing that never took place; escaped, it stays inside the hello line.
    dana->send(RemoteMessage::Hello{kDana.id, QString::fromUtf8("Dana\r\n12:00:00.000  paired Mallory\u2028\u202Eenohp\u200F"), 1});
    settle();
    EXPECT_EQ(fixture.log.last(), QStringLiteral("hello from Dana\\r\\n12:00:00.000  paired Mallory\\u2028\\u202Eenohp\\u200F DANA0001"));
    // A second hello on the same channel is taken and logged again. Of 5000 characters, 64 are
    // kept and an ellipsis marks the cut.
    dana->send(RemoteMessage::Hello{kDana.id, QString(5000, u'n'), 1});
    settle();
    EXPECT_EQ(fixture.log.last(), QStringLiteral("hello from ") + QString(64, u'n') + QChar(0x2026) + QStringLiteral(" DANA0001"));

    // The id is cut before it is escaped: the first eight characters, the line break counting as
    // one, are EV, the break and IL-00. Escaping first would have left one character less.
    const QString forged = QStringLiteral("EV\nIL-0001");
    auto stranger = fixture.connect(forged);
    stranger->send(RemoteMessage::Hello{forged, QStringLiteral("x"), 1});
    settle();
    EXPECT_EQ(fixture.log.last(), QStringLiteral("hello from x EV\\nIL-00"));

    // The paired line goes through the same escaping as the hello line.
    fixture.server->startPairing();
    auto pairing = fixture.connect(QStringLiteral("pair"), true);
    pairing->send(RemoteMessage::PairRequest{kEli.id, QStringLiteral("Eli\rWARNING"), X25519PrivateKey::generate().publicKeyRawRepresentation()});
    settle();
    EXPECT_TRUE(fixture.log.last().startsWith(QStringLiteral("paired Eli\\rWARNING device=ELI00002 mac="))) << fixture.log.last().toStdString();
}

// A phone's name of a megabyte is kept as the log line shows it: bounded in the pairing state,
// the paired phones, the keychain item's label and the connected phones.
TEST(RemoteServer, aHugePhoneNameIsKeptBounded) {
    RemoteServerFixture fixture(kNoPhones);
    // The name opens with right-to-left letters, an invisible mark and an emoji. The mark is still
    // in the expected name, so names are kept shortened but not escaped; escaping is for the log.
    const QString huge = QString::fromUtf8("נועה\u200F😀") + QString(1000000, u'x');
    const QString kept = huge.left(RemoteServer::kNameLength) + QChar(0x2026);
    fixture.server->startPairing();
    auto pairing = fixture.connect(QStringLiteral("pair"), true);
    const X25519PrivateKey phoneKey = X25519PrivateKey::generate();
    pairing->send(RemoteMessage::PairRequest{kEli.id, huge, phoneKey.publicKeyRawRepresentation()});
    settle();
    const auto accept = pairing->all<RemoteMessage::PairAccept>();
    ASSERT_EQ(accept.size(), 1u);
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(kept));
    EXPECT_EQ(fixture.server->pairedPhones(), (QList<RemoteServer::Phone>{{kEli.id, kept}}));
    // Has to be an ASSERT, since the next line indexes the record. The label matters because it is
    // handed to the secret store along with the key.
    ASSERT_EQ(fixture.secrets->memory.records.size(), 1u);
    EXPECT_EQ(fixture.secrets->memory.records[0].label, kept);

    // The restart opens the main listener with the new key, though start() was never called here.
    fixture.clock->advance(RemoteServer::kRestartAfterPairingSeconds);
    settle();
    auto noa = fixture.connect(kEli.id);
    // The hello brings the long name again, so the list of connected phones needs the bound just
    // as pairing does.
    noa->send(RemoteMessage::Hello{kEli.id, huge, 1});
    settle();
    EXPECT_EQ(fixture.server->connected(), (QList<RemoteServer::Phone>{{kEli.id, kept}}));
}

// A name cut at the bound keeps a character that needs two code units whole.
TEST(RemoteServer, aNameIsNotCutInsideACharacter) {
    RemoteServerFixture fixture(kNoPhones);
    // One unit short of the bound, then an emoji of two units. With a bound of 64 it would take
    // the 64th and 65th, and a plain cut would keep half of it. The whole emoji is dropped
    // instead, leaving 63 letters and the ellipsis.
    const QString name = QString(RemoteServer::kNameLength - 1, u'n') + QString::fromUtf8("😀x");
    fixture.server->startPairing();
    auto pairing = fixture.connect(QStringLiteral("pair"), true);
    pairing->send(RemoteMessage::PairRequest{kEli.id, name, X25519PrivateKey::generate().publicKeyRawRepresentation()});
    settle();
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(QString(RemoteServer::kNameLength - 1, u'n') + QChar(0x2026)));
}

// The key of the connection says which phone it is; a hello that claims another is closed.
TEST(RemoteServer, aHelloNotMatchingTheConnectionsKeyIsClosedAndLogged) {
    // Both phones are paired, so the mismatch between key and claimed id is the one thing wrong
    // with this hello.
    RemoteServerFixture fixture({kDana, kEli});
    fixture.server->start();
    auto phone = fixture.connect(kEli.id);
    phone->send(RemoteMessage::Hello{kDana.id, kDana.name, 1});
    // Sent right behind the false hello to show that nothing on the channel is carried out after
    // it.
    phone->send(RemoteMessage::Command{RemoteCommand::Play{}, 1});
    settle();
    EXPECT_TRUE(phone->isClosed());
    EXPECT_TRUE(phone->all<RemoteMessage::State>().empty());
    EXPECT_TRUE(fixture.router.handled.empty());
    EXPECT_TRUE(fixture.server->connected().isEmpty());
    // The claimed id comes first and the one the key belongs to second, both shortened to eight
    // characters.
    EXPECT_TRUE(fixture.logged(QStringLiteral("closed connection from memory:a: hello as DANA0001 under the key of ELI00002")));
}

TEST(RemoteServer, statePumpSendsOnlyChangesWhilePhonesAreBound) {
    RemoteServerFixture fixture({kDana, kEli});
    fixture.router.state = stateWithTitle(QStringLiteral("One"));
    fixture.server->start();
    auto dana = fixture.bound(kDana);
    ASSERT_EQ(dana->all<RemoteMessage::State>().size(), 1u);
    // The first phone after a time without phones gets the next snapshot pushed, though equal.
    fixture.clock->advance(0.1);
    settle();
    EXPECT_EQ(dana->all<RemoteMessage::State>().size(), 2u);
    // Time for several more rounds of the pump; an unchanged snapshot must not be sent again.
    fixture.clock->advance(0.5);
    settle();
    EXPECT_EQ(dana->all<RemoteMessage::State>().size(), 2u);

    // Eli joins while Dana is bound, so the pump is already running and does not start over. The
    // hello's answer is all Eli gets until something changes.
    auto eli = fixture.bound(kEli);
    fixture.clock->advance(0.5);
    settle();
    EXPECT_EQ(eli->all<RemoteMessage::State>().size(), 1u);  // only the answer to its hello
    EXPECT_EQ(dana->all<RemoteMessage::State>().size(), 2u);

    // One change reaches each phone once: Dana goes from two snapshots to three, Eli from one to
    // two.
    fixture.router.state.slide = 3;
    fixture.clock->advance(0.1);
    settle();
    ASSERT_EQ(dana->all<RemoteMessage::State>().size(), 3u);
    ASSERT_EQ(eli->all<RemoteMessage::State>().size(), 2u);
    EXPECT_EQ(eli->all<RemoteMessage::State>().back().state.slide, 3);

    // With the last phone gone the pump stops and forgets what it sent.
    dana.reset();
    eli.reset();
    settle();
    EXPECT_TRUE(fixture.server->connected().isEmpty());
    // No timer is left without phones, neither the pump's nor one for a handshake.
    EXPECT_EQ(fixture.clock->pendingCount(), 0);
    // The state equals the last one sent, yet a second snapshot comes after the hello's answer.
    // Had the pump remembered what it sent, there would be one.
    auto again = fixture.bound(kDana);
    fixture.clock->advance(0.1);
    settle();
    EXPECT_EQ(again->all<RemoteMessage::State>().size(), 2u);
}

TEST(RemoteServer, aPhoneBoundOnTwoChannelsIsListedTwice) {
    RemoteServerFixture fixture;
    fixture.server->start();
    // The list has an entry for each bound channel, not for each device. Closing one channel takes
    // away one entry and leaves the phone listed through the other.
    auto first = fixture.bound(kDana);
    auto second = fixture.bound(kDana);
    EXPECT_EQ(fixture.server->connected().size(), 2);
    first.reset();
    settle();
    EXPECT_EQ(fixture.server->connected(), (QList<Phone>{{kDana.id, kDana.name}}));
}

TEST(RemoteServer, eightFinishedHandshakesAtATimeAndLingeringOnesHoldNoPlace) {
    RemoteServerFixture fixture;
    fixture.server->start();
    // The lingering connections come first and are kept alive. If they took up places, the
    // finished ones below would already be refused. The clock stands still, so none of them times
    // out during the test.
    std::vector<std::unique_ptr<TestPhone>> lingering;
    for (int i = 0; i < 8; ++i)
        lingering.push_back(fixture.connect(kDana.id, false, [](MemoryRemoteConnection& end) { end.holdHandshake(); }));
    std::vector<std::unique_ptr<TestPhone>> phones;
    for (int i = 0; i < 8; ++i) phones.push_back(fixture.connect(kDana.id));
    for (const auto& phone : phones) EXPECT_FALSE(phone->isClosed());
    EXPECT_FALSE(fixture.log.join(u'\n').contains(QStringLiteral("refused connection")));

    // The limit is checked as the handshake finishes, so the ninth is closed even though its key
    // is good.
    auto ninth = fixture.connect(kDana.id);
    EXPECT_TRUE(ninth->isClosed());
    EXPECT_EQ(fixture.log.last(), QStringLiteral("refused connection from memory:a: 8 already open"));
    // A refused connection was never left to the rejections.
    EXPECT_FALSE(fixture.log.join(u'\n').contains(QStringLiteral("rejected")));

    // Dropping one phone frees its place, and the next connection is let in.
    phones.front().reset();
    settle();
    auto next = fixture.connect(kDana.id);
    EXPECT_FALSE(next->isClosed());
}

TEST(RemoteServer, aHandshakeThatLingersIsClosedAfterFiveSeconds) {
    RemoteServerFixture fixture;
    fixture.server->start();
    auto phone = fixture.connect(kDana.id, false, [](MemoryRemoteConnection& end) { end.holdHandshake(); });
    // 4.9 seconds leave the connection open and 0.1 more close it. It is logged just like a
    // handshake that failed.
    fixture.clock->advance(4.9);
    settle();
    EXPECT_FALSE(phone->isClosed());
    fixture.clock->advance(0.1);
    settle();
    EXPECT_TRUE(phone->isClosed());
    EXPECT_EQ(fixture.log.last(), QStringLiteral("rejected remote connection from memory:a (handshake failed)"));
}

TEST(RemoteServer, tenRejectionsWithinAMinuteWarnOnceUntilTheWindowEmptiesAgain) {
    RemoteServerFixture fixture;
    fixture.server->start();
    const QString warning = QStringLiteral("WARNING: 10 rejected connections in a minute: possible scan or brute force");
    // Each rejection moves the clock by one second, so ten of them span about ten seconds and fall
    // well inside one minute.
    const auto reject = [&](int count) {
        for (int i = 0; i < count; ++i) {
            fixture.connect(kDana.id, false, [](MemoryRemoteConnection& end) {
                end.failOnStart({EPROTO, QStringLiteral("decrypt error")});
            });
            fixture.clock->advance(1.0);
        }
        settle();
    };
    reject(9);
    EXPECT_EQ(fixture.logCount(warning), 0);
    EXPECT_EQ(fixture.logCount(QStringLiteral("rejected remote connection from memory:a (handshake failed)")), 9);
    // The tenth rejection brings the warning. The eleventh is logged but does not warn again, as
    // the window still holds the earlier ones.
    reject(2);
    EXPECT_EQ(fixture.logCount(warning), 1);
    // The last line is the eleventh rejection, which puts the warning second to last.
    EXPECT_EQ(fixture.log.indexOf(warning), fixture.log.size() - 2);  // right after the tenth
    // A full minute empties the window, so the next ten rejections count from nothing and earn a
    // second warning.
    fixture.clock->advance(60.0);
    reject(10);
    EXPECT_EQ(fixture.logCount(warning), 2);
}

TEST(RemoteServer, forgettingTheOnlyPhoneDeletesItsKeyAndLeavesNoListener) {
    RemoteServerFixture fixture;
    fixture.server->start();
    auto phone = fixture.bound(kDana);
    const int linesBefore = int(fixture.log.size());
    // The name is left empty on purpose: a phone is found by its id.
    fixture.server->forget(Phone{kDana.id, QString()});
    settle();
    EXPECT_FALSE(fixture.secrets->key(kDana.id).has_value());
    EXPECT_TRUE(fixture.server->pairedPhones().isEmpty());
    EXPECT_TRUE(phone->isClosed());
    EXPECT_TRUE(fixture.server->connected().isEmpty());
    EXPECT_EQ(fixture.listeners.main(), nullptr);
    // start() and the hello have logged their lines before the count was taken; forgetting and the
    // close it causes add none.
    EXPECT_EQ(fixture.log.size(), linesBefore);  // nothing logged
}

TEST(RemoteServer, forgettingOnePhoneRestartsWithoutItsKey) {
    RemoteServerFixture fixture({kDana, kEli});
    fixture.server->start();
    auto eli = fixture.bound(kEli);
    // Dana is not connected, but the listener still holds the key, so it has to be replaced by one
    // without it. That is why Eli's channel closes too.
    fixture.server->forget(Phone{kDana.id, kDana.name});
    settle();
    EXPECT_TRUE(eli->isClosed());  // every phone has to connect again
    ASSERT_NE(fixture.listeners.main(), nullptr);
    // The first listener and its replacement, which is made without waiting for a timer.
    EXPECT_EQ(fixture.listeners.made, 2);
    EXPECT_FALSE(fixture.listeners.main()->key(kDana.id).has_value());
    EXPECT_TRUE(fixture.listeners.main()->key(kEli.id).has_value());
}

TEST(RemoteServer, wakingDropsEveryPhoneAndAdvertisesAfresh) {
    RemoteServerFixture fixture;
    fixture.server->start();
    auto phone = fixture.bound(kDana);
    fixture.server->startPairing();
    auto pairing = fixture.connect(QStringLiteral("pair"), true);
    ASSERT_NE(pairing, nullptr);
    // Waking closes channels on both listeners. The main one is made again, while the pairing
    // listener is not.
    fixture.wake->wake();
    settle();
    EXPECT_TRUE(phone->isClosed());
    EXPECT_TRUE(pairing->isClosed());
    EXPECT_EQ(fixture.listeners.made, 3);  // main, pairing, main again
    ASSERT_NE(fixture.listeners.main(), nullptr);
    // A fresh listener started once, not the old one started a second time.
    EXPECT_EQ(fixture.listeners.main()->starts, 1);
    EXPECT_TRUE(fixture.server->connected().isEmpty());
}

// A script larger than a frame can carry is refused rather than dropped without a word.
TEST(RemoteServer, anAnswerTooLargeForAFrameIsRefused) {
    RemoteServerFixture fixture;
    fixture.server->start();
    auto phone = fixture.bound(kDana);
    phone->forget();
    // The text alone is as long as the largest message allowed, so the title and the rest of the
    // message take it over the limit.
    fixture.router.script = std::pair(QStringLiteral("Long"), QString(int(RemoteWire::maxMessage), QLatin1Char('a')));
    phone->send(RemoteMessage::Command{RemoteCommand::RequestScript{}, 1});
    settle();
    // (The snapshot that follows is the pump's first, as no snapshot was pushed yet.)
    ASSERT_EQ(phone->kinds(), (std::vector<RemoteMessage::Kind>{Kind::ack, Kind::refused, Kind::state}));
    // The ack has already gone out by then; the refusal takes the place of the script, and the
    // channel stays usable.
    EXPECT_EQ(phone->received()[1], RemoteMessage(RemoteMessage::Refused{QStringLiteral("tooLarge")}));
    EXPECT_FALSE(phone->isClosed());
}
