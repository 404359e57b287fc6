// The remote pane over the remote server on fakes: listeners the test connects memory phones
// to, keys in memory and a fake clock.

#include "Settings/RemoteSettingsPane.h"
#include "Settings/IconLabel.h"

#include "../SlideControl/RemoteServerFixture.h"
#include "SettingsFakes.h"

#include "CadenzoKit/X25519PrivateKey.h"
#include "InterfaceKit/FontRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using Kind = RemoteServer::Pairing::Kind;
using Phone = RemoteServer::Phone;

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }
QString countdown(qint64 seconds) { return Localization::format(QStringLiteral("remote.settings.codeExpires %lld"), seconds); }

// Joins a remote server on fakes with the settings fakes. The pane reaches both through pointers
// and callbacks into this object, so the fixture is declared before the pane in each test. One
// known phone is paired unless the test passes another list.
struct RemotePaneFixture {
    RemoteServerFixture remote;
    SettingsFakes fakes;

    explicit RemotePaneFixture(const std::vector<PairedPhone>& paired = {kDana}) : remote(paired) {}

    SettingsEnvironment environment() {
        SettingsEnvironment e = fakes.environment();
        e.remote = [this] { return remote.server.get(); };
        // Both time sources are replaced by the server's clock. SettingsFakes has a clock of its
        // own that these tests do not advance, and a pane reading that one would show a countdown
        // that stands still while the server's code runs out.
        e.clock = remote.clock;
        e.now = [this] { return remote.clock->wallNow(); };
        return e;
    }
    // A phone that fails the handshake with the code: a wrong code.
    void wrongCode() {
        // The phone's end fails with a protocol error as soon as it starts, so no pairing request
        // is ever sent. The server counts this as one wrong attempt.
        remote.connect(QStringLiteral("pair"), true, [](MemoryRemoteConnection& end) { end.failOnStart({EPROTO, QStringLiteral("decrypt error")}); });
    }
};

}  // namespace

TEST(RemoteSettingsPane, theCodeReadsInTwoGroupsAndCountsTheSecondsLeftUpToWholeOnes) {
    EXPECT_EQ(RemoteSettingsPane::groupedCode(QStringLiteral("123456")), QStringLiteral("123 456"));
    const QDateTime now(QDate(2026, 1, 15), QTime(9, 30), Qt::UTC);
    struct Case { qint64 msLeft, seconds; };
    // Counted up: a timer that fires a moment late still shows the second it was meant for.
    const Case cases[] = {{120000, 120}, {119999, 120}, {119000, 119}, {118995, 119}, {1000, 1}, {1, 1}, {0, 0}, {-5000, 0}};
    // Milliseconds round up to the next whole second: 118995 left still reads 119, and a single
    // millisecond reads 1. A time already past is held at 0, so -5000 does not count on below
    // zero.
    for (const Case& c : cases) EXPECT_EQ(RemoteSettingsPane::secondsLeft(now.addMSecs(c.msLeft), now), c.seconds) << c.msLeft;
}

TEST(RemoteSettingsPane, aPairingShowsItsCodeLeftToRightWithACountdownUntilItExpires) {
    RemotePaneFixture f;
    // Set before the pane is built so that it takes on the right-to-left direction, against which
    // the code's own direction is then checked.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    RemoteSettingsPane pane(f.environment());
    pane.show();
    EXPECT_TRUE(pane.codeBox()->isHidden());
    EXPECT_EQ(pane.pairButton()->text(), text("remote.settings.pair"));

    pane.pairButton()->click();
    // The code differs from run to run, so the expected text is put together from what the server
    // reports.
    const RemoteServer::Pairing pairing = f.remote.server->pairing();
    ASSERT_EQ(pairing.kind, Kind::showing);
    EXPECT_FALSE(pane.codeBox()->isHidden());
    EXPECT_TRUE(pane.pairButton()->isHidden());
    EXPECT_EQ(pane.codeText()->text(), pairing.code.left(3) + QLatin1Char(' ') + pairing.code.mid(3));
    // The comparison above would accept a code of another length or with letters in it; this
    // pattern demands six digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{3} \\d{3}$")).match(pane.codeText()->text()).hasMatch());
    EXPECT_EQ(pane.codeText()->layoutDirection(), Qt::LeftToRight) << "in a Hebrew interface too";
    EXPECT_TRUE(pane.codeText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(pane.countdownText()->text(), countdown(120));
    f.remote.clock->advance(1);
    EXPECT_EQ(pane.countdownText()->text(), countdown(119)) << "the first tick";
    // After 1 and 118 seconds one of the 120 is left. The last advance reaches the expiry itself,
    // where the server, and not the pane, ends the pairing.
    f.remote.clock->advance(118);
    EXPECT_EQ(pane.countdownText()->text(), countdown(1));
    f.remote.clock->advance(1);
    settle();
    EXPECT_EQ(f.remote.server->pairing(), RemoteServer::Pairing::off());
    EXPECT_TRUE(pane.codeBox()->isHidden());
    EXPECT_FALSE(pane.pairButton()->isHidden()) << "an expired code gives way to the pair button";
    // The direction belongs to the whole application, so it goes back for the tests that follow.
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// The code is set at 34 design points like the application's other text (a design point is
// one device-independent pixel), in a face whose digits are all as wide, whatever face the
// desktop gives the rest of the pane.
TEST(RemoteSettingsPane, theCodeIsThirtyFourPointsWithDigitsOfEqualWidth) {
    const QFont desktop = QApplication::font();
    QApplication::setFont(FontRegistry::font(FontRegistry::Family::rubik, 13, 400));  // a face with proportional digits
    RemotePaneFixture f;
    RemoteSettingsPane pane(f.environment());
    pane.show();
    pane.pairButton()->click();
    const QFont font = pane.codeText()->font();
    // QFontInfo describes the font really in use, which can differ from the one requested. The
    // size is compared in pixels, as a size in points would vary with the screen's resolution.
    EXPECT_EQ(QFontInfo(font).pixelSize(), 34);
    EXPECT_GE(font.weight(), QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // Every other digit is measured against the width of 0. With unequal widths the code would
    // shift as its digits change.
    for (const QChar digit : QStringLiteral("123456789"))
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(u'0')) << digit.toLatin1();
    // The application font is shared by all tests in the process, so the saved one is put back.
    QApplication::setFont(desktop);
}

TEST(RemoteSettingsPane, cancelAndLeavingThePaneWithdrawTheCodeWhileOutcomesStay) {
    // Starting without phones makes the count at the end exact: the one row must be the phone
    // paired in this test.
    RemotePaneFixture f(kNoPhones);
    RemoteSettingsPane pane(f.environment());
    pane.show();
    pane.pairButton()->click();
    ASSERT_FALSE(pane.cancelButton()->isHidden());
    pane.cancelButton()->click();
    EXPECT_EQ(f.remote.server->pairing(), RemoteServer::Pairing::off());
    // Cancelling has to close the listener for pairing too. A pane that merely hid the code would
    // leave phones able to pair with it.
    EXPECT_EQ(f.remote.listeners.pairing(), nullptr);

    pane.pairButton()->click();
    pane.hide();
    EXPECT_EQ(f.remote.server->pairing(), RemoteServer::Pairing::off()) << "leaving the pane withdraws the code";
    pane.show();
    EXPECT_FALSE(pane.pairButton()->isHidden());

    // Five wrong codes end the pairing; the outcome stays across leaving.
    pane.pairButton()->click();
    // The fifth failure is the one that ends the pairing, and the assertion after the loop stops
    // the test if the server still accepts attempts.
    for (int i = 0; i < 5; ++i) f.wrongCode();
    ASSERT_EQ(f.remote.server->pairing(), RemoteServer::Pairing::failed());
    EXPECT_FALSE(pane.failedLabel()->isHidden());
    EXPECT_EQ(pane.pairButton()->text(), text("remote.settings.pair"));
    // Hiding withdrew a code that was still showing, but here the pairing is already over, so the
    // same step must leave its result alone.
    pane.hide();
    pane.show();
    EXPECT_FALSE(pane.failedLabel()->isHidden());

    // A phone that knows the code pairs, and joins the list at its end.
    pane.pairButton()->click();
    auto privateKey = X25519PrivateKey::generate();
    auto phone = f.remote.connect(QStringLiteral("pair"), true);
    // The request carries the phone's identity, its name and the raw public half of a fresh key
    // pair; the private half stays on the phone's side.
    phone->send(RemoteMessage::PairRequest{kEli.id, kEli.name, privateKey.publicKeyRawRepresentation()});
    settle();
    ASSERT_EQ(f.remote.server->pairing().kind, Kind::paired);
    EXPECT_FALSE(pane.pairedLabel()->isHidden());
    EXPECT_EQ(pane.pairedLabel()->text(), Localization::format(QStringLiteral("remote.settings.paired %@"), kEli.name));
    // The button offers another phone after a success, while after the failure above it kept its
    // first label. The failure note must go as well, so that one outcome shows at a time.
    EXPECT_EQ(pane.pairButton()->text(), text("remote.settings.pairAnother"));
    EXPECT_TRUE(pane.failedLabel()->isHidden());
    ASSERT_EQ(pane.phoneRows().size(), 1);
}

TEST(RemoteSettingsPane, theSwitchStartsAndStopsTheServerAndGatesOnlyPairing) {
    RemotePaneFixture f;
    RemoteSettingsPane pane(f.environment());
    EXPECT_TRUE(pane.enabledSwitch()->isChecked()) << "on when nothing is stored";
    f.remote.server->start();
    // The test starts the server itself. Unless a main listener exists first, finding none after
    // the click would prove nothing.
    ASSERT_NE(f.remote.listeners.main(), nullptr);
    pane.enabledSwitch()->click();
    EXPECT_FALSE(QSettings().value(RemoteSettingsPane::kEnabledKey).toBool());
    EXPECT_EQ(f.remote.listeners.main(), nullptr) << "the server stops at once";
    EXPECT_FALSE(pane.pairButton()->isEnabled());
    EXPECT_TRUE(pane.forgetButton(0)->isEnabled()) << "the phones stay usable";

    pane.enabledSwitch()->click();
    EXPECT_NE(f.remote.listeners.main(), nullptr);
    EXPECT_TRUE(pane.pairButton()->isEnabled());

    // Turning the remote off leaves a code that shows.
    pane.pairButton()->click();
    pane.enabledSwitch()->click();
    // Pairing has a listener apart from the main one, so stopping the server need not end it. The
    // cancel button has to stay, as it is the way to withdraw that code.
    EXPECT_EQ(f.remote.server->pairing().kind, Kind::showing);
    EXPECT_FALSE(pane.cancelButton()->isHidden());
}

TEST(RemoteSettingsPane, phonesAreListedWithTheirConnectionAndForgottenOnlyAfterConfirming) {
    {
        RemotePaneFixture none(kNoPhones);
        RemoteSettingsPane pane(none.environment());
        // The pane is never shown, so isVisible() would be false for everything in it.
        // isVisibleTo() answers whether the text would show if the pane did.
        EXPECT_TRUE(pane.noPhonesText()->isVisibleTo(&pane));
        EXPECT_TRUE(pane.phoneRows().isEmpty());
    }
    RemotePaneFixture f({kDana, kEli});
    f.remote.server->start();
    RemoteSettingsPane pane(f.environment());
    ASSERT_EQ(pane.phoneRows().size(), 2);
    EXPECT_FALSE(pane.noPhonesText()->isVisibleTo(&pane));
    EXPECT_EQ(pane.phoneRows()[0]->findChild<IconLabel*>()->text(), kDana.name);
    EXPECT_TRUE(pane.connectedMark(0)->isHidden());
    EXPECT_TRUE(pane.connectedMark(1)->isHidden());

    auto dana = f.remote.bound(kDana);
    // A connection marks the row that is already there and adds none. The rows may have been
    // rebuilt, so they are looked up again by index.
    ASSERT_EQ(pane.phoneRows().size(), 2);
    EXPECT_FALSE(pane.connectedMark(0)->isHidden());
    EXPECT_TRUE(pane.connectedMark(1)->isHidden()) << "paired but not connected";

    // The fake dialog replies with the answer it holds, so the answer is set before the click.
    f.fakes.dialogs.confirmAnswer = false;
    pane.forgetButton(1)->click();
    ASSERT_EQ(f.fakes.dialogs.confirmations.size(), 1);
    EXPECT_EQ(f.fakes.dialogs.confirmations[0].title, text("remote.settings.forget.title"));
    EXPECT_EQ(f.fakes.dialogs.confirmations[0].confirmLabel, text("remote.settings.forget"));
    EXPECT_EQ(f.remote.server->pairedPhones().size(), 2) << "cancelled: the phone stays";

    f.fakes.dialogs.confirmAnswer = true;
    pane.forgetButton(1)->click();
    settle();
    // Eli, at index 1, is the one forgotten. Checking the server's list and then the remaining row
    // shows that the button's index and the phone it removes belong together.
    EXPECT_EQ(f.remote.server->pairedPhones(), (QList<Phone>{{kDana.id, kDana.name}}));
    ASSERT_EQ(pane.phoneRows().size(), 1);
    EXPECT_EQ(pane.phoneRows()[0]->findChild<IconLabel*>()->text(), kDana.name);
}
