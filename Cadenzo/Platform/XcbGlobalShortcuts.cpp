// Global shortcuts on X11 through XCB: key grabs on the root window of our own connection.
#include "GlobalShortcuts.h"
#include "XcbConnection.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// A key grab matches the exact modifier state, so Caps Lock or Num Lock (usually Mod2) would
// defeat a single grab. Each combination is therefore grabbed with neither, either and both.
constexpr uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers maskFor() can set. Masking an event's state with them drops the lock and mouse
// button bits before it is compared with a grab.
constexpr uint16_t kRelevantMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Letters must be tested first, since their Qt codes also lie in the printable range below, which
// would pass them on as capitals. Printable ASCII has the same value in Qt and X; function keys
// count up from F1, so F5 is 0xffbe + 4 = 0xffc2. A result of 0 means the key cannot be grabbed.
xcb_keysym_t keysymFor(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<xcb_keysym_t>(key - Qt::Key_A + 'a');
    if (key >= 0x20 && key <= 0x7e) return static_cast<xcb_keysym_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<xcb_keysym_t>(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    default: return 0;
    }
}

// Alt and Meta are taken to be Mod1 and Mod4, the usual X layout. Ctrl+Shift gives 4 | 1 = 5.
uint16_t maskFor(Qt::KeyboardModifiers modifiers) {
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier) mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier) mask |= XCB_MOD_MASK_4;
    return mask;
}

// Turns the named combinations of the base class into key grabs and reports when one is let go.
// combinationsChanged() rebuilds the grabs; drainEvents() remembers a matching press in m_pressed
// and fires on the release of that key.
class XcbGlobalShortcuts final : public GlobalShortcuts {
public:
    // On an early return m_connection stays null, which makes isAvailable() false and
    // combinationsChanged() do nothing.
    explicit XcbGlobalShortcuts(std::function<void(const QString&)> log) : m_log(std::move(log)) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            say(QStringLiteral("global hotkeys unavailable: no X server (DISPLAY is not set; Wayland without XWayland cannot grab keys)"));
            return;
        }
        std::optional<Xcb::Display> display = Xcb::connect();
        if (!display) {
            say(QStringLiteral("global hotkeys unavailable: cannot connect to the X server"));
            return;
        }
        m_connection = std::move(display->connection);
        m_root = display->screen->root;
        m_symbols = xcb_key_symbols_alloc(m_connection.get());

        // With detectable auto-repeat a held key sends presses only, so key-up fires once.
        xcb_connection_t* c = m_connection.get();
        // The server accepts other XKB requests only after this one has announced the client's use
        // of the extension.
        if (auto* reply = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr)) {
            free(reply);
            constexpr uint32_t kAutoRepeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
            free(xcb_xkb_per_client_flags_reply(
                c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, kAutoRepeat, kAutoRepeat, 0, 0, 0), nullptr));
        }
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection.get()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drainEvents(); });
        combinationsChanged();
    }

    // The notifier goes first because it watches a descriptor the connection owns, and the symbols
    // are freed while the connection is still open. The grabs need no release: the server drops
    // them when the client disconnects.
    ~XcbGlobalShortcuts() override {
        m_notifier.reset();
        if (m_symbols) xcb_key_symbols_free(m_symbols);
    }

    bool isAvailable() const override { return m_connection != nullptr; }

protected:
    // Rebuilds everything from scratch: releases the old grabs, then grabs each combination anew
    // and collects the names that were refused.
    void combinationsChanged() override {
        if (!m_connection) return;
        for (const Grab& grab : m_grabs)
            for (uint16_t lock : kLockMasks) xcb_ungrab_key(m_connection.get(), grab.keycode, m_root, grab.mask | lock);
        m_grabs.clear();
        // A key held down during the rebuild no longer fires when it is released.
        m_pressed.reset();
        // A recorder waits for keys: no grab may take them away from it. The round trip makes
        // sure the server has let go of them before the recorder starts to listen.
        if (isRecording()) {
            free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
            return;
        }
        QSet<QString> taken;
        for (const QString& name : names()) {
            const auto current = combination(name);
            if (!current) continue;
            const xcb_keysym_t keysym = keysymFor(current->key);
            // One keysym can sit on several keys, so this is a list ended by XCB_NO_SYMBOL, to be
            // freed here. It is null when no key produces the keysym; the combination is then
            // passed over without being marked as taken.
            xcb_keycode_t* codes = keysym ? xcb_key_symbols_get_keycode(m_symbols, keysym) : nullptr;
            if (!codes) continue;
            const uint16_t mask = maskFor(current->modifiers);
            for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code) {
                bool refused = false;
                // One refused variant is enough to count the hotkey as taken. Each check waits for
                // the server, so a keysym on two keys costs 2 * 4 = 8 round trips.
                for (uint16_t lock : kLockMasks) {
                    const auto cookie = xcb_grab_key_checked(m_connection.get(), 1, m_root, mask | lock, *code,
                                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                    if (xcb_generic_error_t* error = xcb_request_check(m_connection.get(), cookie)) {
                        refused = true;
                        free(error);
                    }
                }
                if (refused) {
                    taken.insert(name);
                    say(QStringLiteral("hotkey %1 (%2) is taken by another program").arg(name, current->displayText()));
                }
                // Recorded even when refused, since some of the four variants may have been
                // granted and must be released at the next rebuild. Releasing one that was not
                // granted has no effect.
                m_grabs.push_back(Grab{*code, mask, name});
            }
            free(codes);
        }
        // With no combination left, nothing above has waited for the server, and the releases
        // would stay in the output buffer.
        xcb_flush(m_connection.get());
        setTaken(taken);
    }

private:
    struct Grab {
        xcb_keycode_t keycode;
        // Without the lock bits, which are added when grabbing and releasing.
        uint16_t mask;
        QString name;
    };

    // Logs the first message only. Further refused hotkeys are still passed to setTaken().
    void say(const QString& message) {
        if (m_said) return;
        m_said = true;
        if (m_log) m_log(message);
    }

    // Reads until the queue is empty, because one wake-up of the socket can bring several events.
    void drainEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection.get())) {
            const uint8_t type = event->response_type & ~0x80;
            if (type == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                // With Num Lock on, Ctrl+Shift+A arrives with state 16 + 4 + 1 = 21; masked, that
                // is 5, the mask of its grab.
                for (const Grab& grab : m_grabs)
                    if (grab.keycode == press->detail && grab.mask == (press->state & kRelevantMask)) m_pressed = grab;
            } else if (type == XCB_KEY_RELEASE) {
                const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                // The modifiers may already be up; the key that went down decides.
                if (m_pressed && m_pressed->keycode == release->detail) {
                    // The name is copied and the press cleared before the call, so the handler may
                    // change the combinations, which resets m_pressed too.
                    const QString name = m_pressed->name;
                    m_pressed.reset();
                    fireKeyUp(name);
                }
            } else if (type == XCB_MAPPING_NOTIFY) {
                // Keycodes may have moved, so the symbol table is refreshed before the grabs are
                // looked up in it again. The event is freed here, and `continue` skips the free
                // below.
                xcb_refresh_keyboard_mapping(m_symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
                free(event);
                combinationsChanged();
                continue;
            }
            free(event);
        }
        // A broken connection leaves its socket readable, and the notifier would fire without end.
        if (xcb_connection_has_error(m_connection.get())) m_notifier->setEnabled(false);
    }

    std::function<void(const QString&)> m_log;
    bool m_said = false;
    Xcb::Connection m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Grab> m_grabs;
    // The grab whose key is down; empty when none is.
    std::optional<Grab> m_pressed;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> makeSystemGlobalShortcuts(std::function<void(const QString&)> log) {
    return std::make_unique<XcbGlobalShortcuts>(std::move(log));
}
