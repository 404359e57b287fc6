#pragma once

#include <avahi-common/watch.h>

// Runs the Avahi client library on the Qt event loop of the thread that creates it: Avahi's
// descriptor watches become socket notifiers and its time-outs single-shot timers. Every
// callback of Avahi then runs on that thread. Must outlive every Avahi object made with it.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();

    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &m_api; }

private:
    AvahiPoll m_api;
};
