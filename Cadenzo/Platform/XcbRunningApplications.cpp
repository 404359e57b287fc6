/*
 * Tells which application is in front and which have windows open, by reading window properties on
 * an X connection of its own. The root window supplies the active window and the client list;
 * applicationOf() turns a window into a class name and process ID. A socket notifier drives
 * handleEvents(), which compares the active application with m_last and emits activated() when it
 * differs. Since waiting for a reply can also pull events off the socket, the public queries
 * schedule another look at the queue.
 */
#include "RunningApplications.h"
#include "XcbConnection.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Xcb::Reply;

// More windows than any desktop holds; the client list is read up to here.
constexpr uint32_t kMaxClientWindows = 65536;

class XcbRunningApplications final : public RunningApplications {
public:
    // Without a server the connection stays null, there is no notifier, and both queries return
    // nothing.
    XcbRunningApplications() {
        std::optional<Xcb::Display> display = Xcb::connect();
        if (!display) return;
        m_connection = std::move(display->connection);
        m_root = display->screen->root;
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_clientList = atom("_NET_CLIENT_LIST");
        m_processID = atom("_NET_WM_PID");

        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Asks for property changes on the root before the active window is first read, so that a
        // change after that reading is reported.
        xcb_change_window_attributes(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection.get());
        // The application already in front is the starting point and is not announced.
        m_last = activeApplication();
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection.get()), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { handleEvents(); });
    }

    std::optional<Application> frontmost() const override {
        if (!m_connection) return std::nullopt;
        const std::optional<Application> application = activeApplication();
        eventsMayWait();
        return application;
    }

    // Goes through the windows in the client list, so an application without one is not found.
    // Windows that yield an equal Application are listed once. The match is exact, including case.
    QList<Application> withIdentifier(const QString& identifier) const override {
        QList<Application> found;
        if (!m_connection) return found;
        for (const uint32_t window : cardinals(m_root, m_clientList, XCB_ATOM_WINDOW, kMaxClientWindows)) {
            const Application application = applicationOf(window);
            if (application.identifier == identifier && !found.contains(application)) found.append(application);
        }
        eventsMayWait();
        return found;
    }

private:
    xcb_atom_t atom(const char* name) const { return Xcb::atom(m_connection.get(), name); }

    // The raw value of a window's property; none when it is missing or of another type.
    Reply<xcb_get_property_reply_t> property(uint32_t window, xcb_atom_t name, xcb_atom_t type, uint32_t units) const {
        if (name == XCB_ATOM_NONE) return nullptr;
        xcb_generic_error_t* error = nullptr;
        // The window may have closed since its id was read. The error is then freed and the result
        // is null, like that of a missing property.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection.get(), xcb_get_property(m_connection.get(), 0, window, name, type, 0, units), &error));
        std::free(error);
        if (!reply || reply->type != type) return nullptr;
        return reply;
    }

    // `count` limits how many 32-bit values are fetched. The length is in bytes, so 12 bytes give
    // 3 values; a missing property gives an empty list.
    std::vector<uint32_t> cardinals(uint32_t window, xcb_atom_t name, xcb_atom_t type, uint32_t count) const {
        const Reply<xcb_get_property_reply_t> reply = property(window, name, type, count);
        if (!reply || reply->format != 32) return {};
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }

    std::optional<Application> activeApplication() const {
        const std::vector<uint32_t> active = cardinals(m_root, m_activeWindow, XCB_ATOM_WINDOW, 1);
        if (active.empty() || active.front() == XCB_WINDOW_NONE) return std::nullopt;
        return applicationOf(active.front());
    }

    // Fills in what the window tells; a property it lacks leaves that field as Application starts
    // it.
    Application applicationOf(uint32_t window) const {
        Application application;
        // WM_CLASS holds two texts, each ended by a NUL: the instance and then the class.
        if (const auto reply = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256); reply && reply->format == 8) {
            const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
            const int length = xcb_get_property_value_length(reply.get());
            const auto end = static_cast<const char*>(std::memchr(bytes, '\0', size_t(length)));
            // For "xterm\0XTerm\0", 12 bytes, the first NUL is at 5 and the class starts at 6,
            // giving "XTerm". With "xterm\0" alone nothing follows the NUL and the identifier
            // stays unset. The bounded length below covers a class without its closing NUL.
            if (end && end + 1 < bytes + length) {
                const char* classStart = end + 1;
                application.identifier = QString::fromLatin1(classStart, qstrnlen(classStart, bytes + length - classStart));
            }
        }
        if (const std::vector<uint32_t> pid = cardinals(window, m_processID, XCB_ATOM_CARDINAL, 1); !pid.empty())
            application.processID = pid.front();
        return application;
    }

    // A reply read from the connection may have brought events with it, which the socket no
    // longer announces; they are looked at from the event loop.
    void eventsMayWait() const {
        // Queued, so a caller of frontmost() or withIdentifier() does not get activated() in the
        // middle of its call. Qt drops the pending call if this object is destroyed first.
        QMetaObject::invokeMethod(const_cast<XcbRunningApplications*>(this), [this] {
            const_cast<XcbRunningApplications*>(this)->handleEvents();
        }, Qt::QueuedConnection);
    }

    // Empties the queue before asking, so three quick changes of the active window cost one query
    // and give at most one signal.
    void handleEvents() {
        bool activeChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection.get())) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (notify->window == m_root && notify->atom == m_activeWindow) activeChanged = true;
            }
            std::free(event);
        }
        if (!activeChanged) return;
        const std::optional<Application> now = activeApplication();
        // Having no active window keeps m_last, so going from an application to none and back to
        // it emits nothing.
        if (!now || now == m_last) return;
        // Set before the signal, so a handler that leads back here compares with the new
        // application.
        m_last = now;
        emit activated();
        // The replies above may have brought more events.
        eventsMayWait();
    }

    // Declared before m_notifier and so destroyed after it: the notifier watches this connection's
    // descriptor.
    Xcb::Connection m_connection;
    uint32_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_processID = XCB_ATOM_NONE;
    // The application last known to be in front, against which handleEvents() compares.
    std::optional<Application> m_last;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

std::unique_ptr<RunningApplications> makeSystemRunningApplications() { return std::make_unique<XcbRunningApplications>(); }
