#include "Platform/GlobalShortcuts.h"

#include "FakeGlobalShortcuts.h"
#include "TestSupport.h"

#include <QSettings>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace {

const KeyCombination kStartStop{Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier};
const KeyCombination kNextCue{Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier};
const KeyCombination kRecorded{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier};

class GlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::clearSettings(); }
};

}  // namespace

TEST_F(GlobalShortcutsTest, combinationsPersistPerNameAndResetToTheDefault) {
    {
        FakeGlobalShortcuts shortcuts;
        shortcuts.declare(QStringLiteral("startStop"), kStartStop);
        shortcuts.declare(QStringLiteral("nextCue"), kNextCue);
        EXPECT_EQ(shortcuts.combination(QStringLiteral("nextCue")), kNextCue);
        shortcuts.setCombination(QStringLiteral("nextCue"), kRecorded);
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

TEST(KeyCombination, storageRoundTripsAndRejectsJunk) {
    for (const KeyCombination& c : {kStartStop, kNextCue, KeyCombination{Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier},
                                    KeyCombination{Qt::Key_Minus, Qt::ControlModifier | Qt::AltModifier},
                                    KeyCombination{Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier}})
        EXPECT_EQ(KeyCombination::fromStorage(c.storageText()), c) << c.storageText().toStdString();
    EXPECT_FALSE(KeyCombination::fromStorage(QString()).has_value());
    EXPECT_FALSE(KeyCombination::fromStorage(QStringLiteral("Ctrl+Alt+K, Ctrl+X")).has_value());
}

namespace {

// Presses and releases a combination through XTest on a connection of its own.
class XTestKeyboard {
public:
    XTestKeyboard() : m_connection(xcb_connect(nullptr, nullptr)), m_symbols(xcb_key_symbols_alloc(m_connection)) {}
    ~XTestKeyboard() {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    void type(std::initializer_list<xcb_keysym_t> keysyms) {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t keysym : keysyms) {
            xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, keysym);
            ASSERT_NE(found, nullptr);
            codes.push_back(found[0]);
            free(found);
        }
        for (xcb_keycode_t code : codes) xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
    }
    void press(xcb_keysym_t keysym, bool down) {
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, keysym);
        xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, found[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(found);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_key_symbols_t* m_symbols;
};

constexpr xcb_keysym_t kControl = 0xffe3, kAlt = 0xffe9, kReturn = 0xff0d, kK = 'k';

}  // namespace

TEST_F(GlobalShortcutsTest, x11GrabFiresOnceOnKeyUpAndFollowsARecordedCombination) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set): the X11 hotkey test needs Xvfb";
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
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(fired, 0) << "fired on key-down";
    keyboard.press(kReturn, false);
    keyboard.press(kAlt, false);
    keyboard.press(kControl, false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fired > 0; }, 2000));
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

TEST_F(GlobalShortcutsTest, x11CombinationHeldByAnotherProgramIsReportedTaken) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set): the X11 hotkey test needs Xvfb";
    // Another program holds Ctrl+Alt+J on the root window (a window manager's binding). Keys of
    // their own, so the test can run beside the other X11 tests on the same server.
    const KeyCombination held{Qt::Key_J, Qt::ControlModifier | Qt::AltModifier};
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
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    QStringList changed;
    QObject::connect(shortcuts.get(), &GlobalShortcuts::combinationChanged, [&](const QString& name) { changed.append(name); });
    shortcuts->setCombination(QStringLiteral("startStop"), unheld);
    EXPECT_FALSE(shortcuts->isTaken(QStringLiteral("nextCue")));
    EXPECT_TRUE(changed.contains(QStringLiteral("nextCue")));
    xcb_disconnect(other);
}
