/*
 * Tests global keyboard shortcuts at two levels. The first tests use a fake backend whose key
 * releases are simulated by calls, and check storage, defaults, reset and recording. The rest run
 * the system backend against a real X server, where one connection injects keys or competes for
 * grabs while the backend holds its own. Each test declares names with default combinations before
 * it reads, changes or triggers them. Settings are the state that carries over between shortcut
 * objects, so they are cleared before each fixture test.
 */
#include "Platform/GlobalShortcuts.h"

#include "FakeGlobalShortcuts.h"
#include "OwnXServer.h"
#include "TestSupport.h"
#include "XTestKeyboard.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Both defaults and the recorded combination use Ctrl+Alt and differ only in the key, so a wrong
// firing points to a stale or mixed-up key.
const KeyCombination kStartStop{Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier};
const KeyCombination kNextCue{Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier};
const KeyCombination kRecorded{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier};

// Starts each test with empty settings; a combination saved by an earlier test would otherwise
// replace the default passed to declare.
class GlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::clearSettings(); }
};

}  // namespace

TEST_F(GlobalShortcutsTest, combinationsPersistPerNameAndResetToTheDefault) {
    {
        // The inner scope destroys this object before the next one is made, so the second can only
        // learn the changes from the settings.
        FakeGlobalShortcuts shortcuts;
        shortcuts.declare(QStringLiteral("startStop"), kStartStop);
        shortcuts.declare(QStringLiteral("nextCue"), kNextCue);
        EXPECT_EQ(shortcuts.combination(QStringLiteral("nextCue")), kNextCue);
        shortcuts.setCombination(QStringLiteral("nextCue"), kRecorded);
        // A cleared combination has to be stored as cleared. If it were merely removed, the next
        // declare would bring back Ctrl+Alt+Return and the check for no value below would fail.
        shortcuts.setCombination(QStringLiteral("startStop"), std::nullopt);
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("hotkeys.nextCue")).toString(), QStringLiteral("Ctrl+Alt+K"));

    FakeGlobalShortcuts shortcuts;  // a later launch
    shortcuts.declare(QStringLiteral("startStop"), kStartStop);
    shortcuts.declare(QStringLiteral("nextCue"), kNextCue);
    EXPECT_EQ(shortcuts.combination(QStringLiteral("nextCue")), kRecorded);
    EXPECT_FALSE(shortcuts.combination(QStringLiteral("startStop")).has_value());
    EXPECT_EQ(shortcuts.displayText(QStringLiteral("startStop")), QString());

    int fired = 0;
    shortcuts.onKeyUp(QStringLiteral("nextCue"), [&] { ++fired; });
    shortcuts.release(kNextCue);  // the default no longer triggers it
    EXPECT_EQ(fired, 0);
    shortcuts.release(kRecorded);
    EXPECT_EQ(fired, 1);

    // Reset restores both the replaced and the cleared combination, and keeps the handler
    // registered earlier: the next release of Ctrl+Alt+] raises the count from 1 to 2.
    shortcuts.reset(shortcuts.names());
    EXPECT_EQ(shortcuts.combination(QStringLiteral("nextCue")), kNextCue);
    EXPECT_EQ(shortcuts.combination(QStringLiteral("startStop")), kStartStop);
    EXPECT_EQ(shortcuts.displayText(QStringLiteral("startStop")), QStringLiteral("Ctrl+Alt+Return"));
    shortcuts.release(kNextCue);
    EXPECT_EQ(fired, 2);

    shortcuts.setRecording(true);  // keys go to the recorder while it waits
    shortcuts.release(kNextCue);
    EXPECT_EQ(fired, 2);
}

// What storageText writes, fromStorage must read back as an equal combination, including keys
// whose text is a symbol or a name rather than a letter.
TEST(KeyCombination, storageRoundTripsAndRejectsJunk) {
    for (const KeyCombination& c : {kStartStop, kNextCue, KeyCombination{Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier},
                                    KeyCombination{Qt::Key_Minus, Qt::ControlModifier | Qt::AltModifier},
                                    KeyCombination{Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier}})
        EXPECT_EQ(KeyCombination::fromStorage(c.storageText()), c) << c.storageText().toStdString();
    EXPECT_FALSE(KeyCombination::fromStorage(QString()).has_value());
    // This is valid text for a sequence of two chords, but a combination holds a single key with
    // its modifiers, so it is refused rather than cut to the first chord.
    EXPECT_FALSE(KeyCombination::fromStorage(QStringLiteral("Ctrl+Alt+K, Ctrl+X")).has_value());
}

// Key grabs belong to the whole X server, and XTest's key presses reach every client on it: each
// X11 test runs again in a process on an X server of its own (OwnXServer), where no other test
// and no running Cadenzo holds, takes or presses the same keys.
namespace {

constexpr xcb_keysym_t kControl = XTestKeyboard::kControl, kAlt = XTestKeyboard::kAlt, kReturn = XTestKeyboard::kReturn, kK = 'k';

}  // namespace

// Checks the timing of a firing, then that recording moves the grab from the old keys to the new
// ones.
TEST_F(GlobalShortcutsTest, x11GrabFiresOnceOnKeyUpAndFollowsARecordedCombination) {
    const OwnXServer run = OwnXServer::start();
    // The parent process only passes on the child's outcome and returns; everything after this
    // block runs in the child, on its private server. A skip is looked at first so that it is not
    // reported as a failure.
    if (!run.inChild) {
        if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        return;
    }
    QStringList logged;
    auto shortcuts = makeSystemGlobalShortcuts([&](const QString& line) { logged.append(line); });
    if (!shortcuts->isAvailable()) GTEST_SKIP() << "cannot connect to the X server: " << logged.join(' ').toStdString();
    shortcuts->declare(QStringLiteral("startStop"), kStartStop);
    int fired = 0;
    shortcuts->onKeyUp(QStringLiteral("startStop"), [&] { ++fired; });

    XTestKeyboard keyboard;
    keyboard.press(kControl, true);
    keyboard.press(kAlt, true);
    keyboard.press(kReturn, true);
    // A condition that never holds makes this a fixed 100 ms wait, time enough for a wrong firing
    // on key-down to show.
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(fired, 0) << "fired on key-down";
    keyboard.press(kReturn, false);
    keyboard.press(kAlt, false);
    keyboard.press(kControl, false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fired > 0; }, 2000));
    // The wait above ends at the first firing, so a further 100 ms lets a duplicate arrive before
    // the count is compared with 1.
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(fired, 1);

    shortcuts->setCombination(QStringLiteral("startStop"), kRecorded);
    keyboard.type({kControl, kAlt, kReturn});
    TestSupport::waitUntil([] { return false; }, 200);
    EXPECT_EQ(fired, 1) << "the default still fires after another combination was recorded";
    keyboard.type({kControl, kAlt, kK});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fired == 2; }, 2000));
    EXPECT_TRUE(logged.isEmpty()) << logged.join(' ').toStdString();
}

namespace {

// Whether another client can grab `keysym` with Control+Alt on the root window now: the X server
// refuses while our own grab holds it. Any grab made is released again.
bool otherClientCanGrab(xcb_keysym_t keysym) {
    // A separate connection makes this a different client to the server; a client's own grabs
    // never refuse it.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint16_t mask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    // The checked request waits for the server's verdict: no error means the grab was granted, an
    // access error means another client has the key.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 1, root, mask, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool granted = error == nullptr;
    free(error);
    // Ungrabbing affects only this client's grabs, so it is harmless after a refusal and leaves
    // the shortcut's own grab in place.
    xcb_ungrab_key(connection, codes[0], root, mask);
    free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return granted;
}

}  // namespace

// Probes from a second client before, during and after recording: refused, granted, refused. The
// probe comes straight after each call, so the grab must have changed on the server by the time
// setRecording returns.
TEST_F(GlobalShortcutsTest, x11GrabsAreReleasedWhileARecorderWaitsForKeys) {
    const OwnXServer run = OwnXServer::start();
    if (!run.inChild) {
        if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        return;
    }
    auto shortcuts = makeSystemGlobalShortcuts();
    if (!shortcuts->isAvailable()) GTEST_SKIP() << "cannot connect to the X server";
    // A combination no other program grabs, so only ours can refuse the other client.
    constexpr xcb_keysym_t kY = 'y';
    shortcuts->declare(QStringLiteral("startStop"), KeyCombination{Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_FALSE(otherClientCanGrab(kY)) << "our grab should hold the combination";
    // A recorder must receive the combination in force itself, so nothing may grab it meanwhile.
    shortcuts->setRecording(true);
    EXPECT_TRUE(otherClientCanGrab(kY));
    shortcuts->setRecording(false);
    EXPECT_FALSE(otherClientCanGrab(kY));
}

// Lets a competing client grab first, then checks that the refusal is reported for that name alone
// and is lifted by a later attempt.
TEST_F(GlobalShortcutsTest, x11CombinationHeldByAnotherProgramIsReportedTaken) {
    const OwnXServer run = OwnXServer::start();
    if (!run.inChild) {
        if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        return;
    }
    // Another program holds Ctrl+Alt+J on the root window (a window manager's binding).
    const KeyCombination held{Qt::Key_J, Qt::ControlModifier | Qt::AltModifier};
    // The control case: a free combination must not be marked as taken along with the held one.
    const KeyCombination unheld{Qt::Key_H, Qt::ControlModifier | Qt::AltModifier};
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other)) GTEST_SKIP() << "cannot connect to the X server";
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t('j'));
    ASSERT_NE(codes, nullptr);
    const xcb_keycode_t code = codes[0];
    free(codes);
    xcb_key_symbols_free(symbols);
    // Waiting for the answer here puts the rival grab in place before the shortcuts are declared,
    // as the server grants a key to whoever asks first.
    free(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));

    QStringList logged;
    auto shortcuts = makeSystemGlobalShortcuts([&](const QString& line) { logged.append(line); });
    if (!shortcuts->isAvailable()) GTEST_SKIP() << "cannot connect to the X server";
    shortcuts->declare(QStringLiteral("startStop"), unheld);
    shortcuts->declare(QStringLiteral("nextCue"), held);
    EXPECT_TRUE(shortcuts->isTaken(QStringLiteral("nextCue")));
    EXPECT_FALSE(shortcuts->isTaken(QStringLiteral("startStop")));
    EXPECT_EQ(logged.size(), 1);

    // Once the other program lets go, the next attempt gets it.
    xcb_ungrab_key(other, code, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    // The ungrab has no reply of its own. Requests on one connection are handled in order, so a
    // reply to this later one proves the key is free.
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    QStringList changed;
    QObject::connect(shortcuts.get(), &GlobalShortcuts::combinationChanged, [&](const QString& name) { changed.append(name); });
    // Sets startStop to the combination it already has; that is enough for the refused nextCue to
    // be tried again and its change announced.
    shortcuts->setCombination(QStringLiteral("startStop"), unheld);
    EXPECT_FALSE(shortcuts->isTaken(QStringLiteral("nextCue")));
    EXPECT_TRUE(changed.contains(QStringLiteral("nextCue")));
    xcb_disconnect(other);
}
