#include "Platform/AvahiQtPoll.h"

#include <avahi-common/timeval.h>

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <algorithm>

// Avahi declares these two types and leaves their content to each main-loop adapter.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace {

// Avahi may free a watch or a time-out from inside its own callback, so their Qt objects are
// switched off at once and deleted only when control is back in the event loop. After the
// callback nothing of the watch or time-out is touched.
void retire(QObject* object) {
    if (!object) return;
    object->disconnect();
    object->deleteLater();
}

void retire(QSocketNotifier* notifier) {
    if (notifier) notifier->setEnabled(false);
    retire(static_cast<QObject*>(notifier));
}

// Which of the wanted events the descriptor has now, as poll(2) reports them.
AvahiWatchEvent eventsNow(int fd, AvahiWatchEvent wanted) {
    pollfd entry {fd, short(wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_OUT)), 0};
    if (::poll(&entry, 1, 0) <= 0) return AvahiWatchEvent(0);
    return AvahiWatchEvent(entry.revents & (AVAHI_WATCH_IN | AVAHI_WATCH_OUT | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP));
}

void dispatch(AvahiWatch* watch, AvahiWatchEvent fallback) {
    AvahiWatchEvent events = eventsNow(watch->fd, watch->wanted);
    if (!events) events = fallback;
    watch->happened = events;
    watch->callback(watch, watch->fd, events, watch->userdata);
}

void applyEvents(AvahiWatch* watch) {
    const auto want = [watch](QSocketNotifier*& notifier, QSocketNotifier::Type type, AvahiWatchEvent event, bool on) {
        if (!on) {
            if (notifier) notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(watch->fd, type);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [watch, event] { dispatch(watch, event); });
        }
        notifier->setEnabled(true);
    };
    want(watch->read, QSocketNotifier::Read, AVAHI_WATCH_IN, watch->wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP));
    want(watch->write, QSocketNotifier::Write, AVAHI_WATCH_OUT, watch->wanted & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata) {
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->wanted = event;
    watch->callback = callback;
    watch->userdata = userdata;
    applyEvents(watch);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent event) {
    watch->wanted = event;
    applyEvents(watch);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->happened; }

void watchFree(AvahiWatch* watch) {
    retire(watch->read);
    retire(watch->write);
    delete watch;
}

void arm(AvahiTimeout* timeout, const struct timeval* tv) {
    if (!tv) {
        timeout->timer->stop();
        return;
    }
    // avahi_age() is how long ago `tv` was, in microseconds; a time in the past is due now.
    // Rounded up, so the callback never comes before its time.
    const AvahiUsec until = -avahi_age(tv);
    timeout->timer->start(int(std::clamp<AvahiUsec>((until + 999) / 1000, 0, 24 * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata) {
    auto* timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer;
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    arm(timeout, tv);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) { arm(timeout, tv); }

void timeoutFree(AvahiTimeout* timeout) {
    timeout->timer->stop();
    retire(timeout->timer);
    delete timeout;
}

}  // namespace

AvahiQtPoll::AvahiQtPoll() {
    m_api.userdata = this;
    m_api.watch_new = watchNew;
    m_api.watch_update = watchUpdate;
    m_api.watch_get_events = watchGetEvents;
    m_api.watch_free = watchFree;
    m_api.timeout_new = timeoutNew;
    m_api.timeout_update = timeoutUpdate;
    m_api.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;
