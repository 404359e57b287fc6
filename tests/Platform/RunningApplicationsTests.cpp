// The running applications on X11: a test client plays the window manager's part, publishing
// its windows in _NET_CLIENT_LIST and the focused one in _NET_ACTIVE_WINDOW, each window with
// a WM_CLASS and a _NET_WM_PID. Runs under Xvfb; skipped without an X server, and on a desktop
// whose window manager owns these properties.

#include "Platform/RunningApplications.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Application = RunningApplications::Application;

// An X client that makes windows and sets the root window's properties.
class WindowManagerStandIn {
public:
    // xcb_connect returns a connection object even on failure, so the error has to be asked for.
    // m_ok then stays false, and the destructor skips the X requests but still disconnects to free
    // the object.
    WindowManagerStandIn() : m_c(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_c)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_ok = true;
    }
    // The root window outlives this client, so its properties are removed by hand; otherwise a
    // later test would read a stale list and focus. The flush sends the requests still buffered
    // before the connection closes.
    ~WindowManagerStandIn() {
        if (m_ok) {
            xcb_delete_property(m_c, m_root, atom("_NET_ACTIVE_WINDOW"));
            xcb_delete_property(m_c, m_root, atom("_NET_CLIENT_LIST"));
            for (const xcb_window_t window : m_windows) xcb_destroy_window(m_c, window);
            xcb_flush(m_c);
        }
        xcb_disconnect(m_c);
    }

    bool ok() const { return m_ok; }
    // A window manager publishes itself on the root window.
    bool otherManagerRuns() { return hasProperty(m_root, atom("_NET_SUPPORTING_WM_CHECK")); }

    // The window is never mapped, so nothing shows on screen; only its properties matter. It joins
    // the published list at the next publishClients().
    xcb_window_t window(const std::string& instance, const std::string& className, uint32_t pid) {
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // WM_CLASS is two null-terminated strings in a row, so the length must come from size()
        // and not from strlen. For "notes" and "CadenzoProbeEditor" that is 5 + 1 + 18 + 1 = 25
        // bytes.
        const std::string wmClass = instance + '\0' + className + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.data());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        m_windows.push_back(window);
        sync();
        return window;
    }
    void publishClients() {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            uint32_t(m_windows.size()), m_windows.data());
        sync();
    }
    // XCB_WINDOW_NONE is written as a value like any other: the property then exists and names no
    // window.
    void focus(xcb_window_t window) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
    }

private:
    // The 0 asks the server to create the atom if it does not exist yet. Each call waits for a
    // reply, and a failed one gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    // A missing property is reported with type None in a valid reply, so the type decides and not
    // the reply alone. One 32-bit unit is requested because the content is not used.
    bool hasProperty(xcb_window_t window, xcb_atom_t name) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const bool has = reply && reply->type != XCB_ATOM_NONE;
        std::free(reply);
        return has;
    }
    // The server handles one client's requests in order, so a reply to this harmless query means
    // that all earlier changes are in place. Without it, a test could ask about the applications
    // before the server has seen the new properties.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    bool m_ok = false;
    // In order of creation; serves both as the content of _NET_CLIENT_LIST and as the list of
    // windows to destroy.
    std::vector<xcb_window_t> m_windows;
};

}  // namespace

TEST(RunningApplications, withoutAnXServerNothingRunsAndNothingIsInFront) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const auto applications = makeSystemRunningApplications();
    // Restored before the checks so that later tests find their display. If DISPLAY was unset, it
    // is now set but empty, which the next test's qEnvironmentVariableIsEmpty still treats as no
    // server.
    qputenv("DISPLAY", display);
    EXPECT_EQ(applications->frontmost(), std::nullopt);
    EXPECT_TRUE(applications->withIdentifier(QStringLiteral("com.apple.iWork.Keynote")).isEmpty());
}

TEST(RunningApplications, x11ReportsTheFocusedWindowsApplicationAndItsChanges) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set): this test needs Xvfb";
    WindowManagerStandIn manager;
    if (!manager.ok()) GTEST_SKIP() << "cannot connect to the X server";
    if (manager.otherManagerRuns()) GTEST_SKIP() << "a window manager runs on this display; the test plays one itself";

    // The first two windows share class and process id and differ only in instance name, so they
    // must count as one application; the third is another one.
    const xcb_window_t editor = manager.window("notes", "CadenzoProbeEditor", 4242);
    const xcb_window_t second = manager.window("notes-2", "CadenzoProbeEditor", 4242);
    const xcb_window_t viewer = manager.window("viewer", "CadenzoProbeViewer", 4343);
    manager.publishClients();
    manager.focus(editor);

    // Created after the windows and the focus are published, so the first checks cover the state
    // found at the start and not a change noticed later.
    const auto applications = makeSystemRunningApplications();
    // The identifier is the second string of WM_CLASS, the class, and not the instance name
    // "notes".
    const Application editorApp{QStringLiteral("CadenzoProbeEditor"), 4242};
    const Application viewerApp{QStringLiteral("CadenzoProbeViewer"), 4343};
    EXPECT_EQ(applications->frontmost(), editorApp);
    EXPECT_EQ(applications->withIdentifier(QStringLiteral("CadenzoProbeEditor")), QList<Application>({editorApp}))
        << "two windows of one process are one application";
    EXPECT_EQ(applications->withIdentifier(QStringLiteral("CadenzoProbeViewer")), QList<Application>({viewerApp}));
    EXPECT_TRUE(applications->withIdentifier(QStringLiteral("com.microsoft.Powerpoint")).isEmpty());

    // Connected after the first focus, so the count starts at 0 and the move to the viewer makes
    // it 1.
    QSignalSpy activations(applications.get(), &RunningApplications::activated);
    manager.focus(viewer);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return activations.size() == 1; }, 3000));
    EXPECT_EQ(applications->frontmost(), viewerApp);

    // Focus moving within the application, or to no window, is no activation.
    manager.focus(viewer);
    manager.focus(XCB_WINDOW_NONE);
    EXPECT_EQ(applications->frontmost(), std::nullopt);
    // Coming back from no window to another application counts, which makes 2. The repeated viewer
    // focus and the empty focus before it must have added nothing.
    manager.focus(editor);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return activations.size() == 2; }, 3000));
    manager.focus(second);
    // The condition is never true, so this simply spends 100 ms, giving a wrong third signal time
    // to arrive before the count is checked.
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(activations.size(), 2);
}
