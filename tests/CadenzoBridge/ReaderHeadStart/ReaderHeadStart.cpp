// Loaded into the relay (LD_PRELOAD) by tests that decide an ordering between its threads. The
// relay starts a reader thread for each connection it opens; here the thread that opened the
// connection waits, right after starting that reader, until the reader has dealt with what its
// first receive brought and asks for more (or a generous bound has passed). Whatever the
// application sent at once has then been passed on by the reader before the opener goes on:
// the scheduling a busy machine gives now and then, every time.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr std::chrono::seconds kLongestWait {5};

std::mutex g_lock;
std::condition_variable g_changed;
unsigned long g_firstChunksDone = 0;  // readers that have asked for a second chunk

// Set in a thread whose connection attempt succeeded, until it starts its next thread.
thread_local bool t_justConnected = false;
// Receives this thread has begun.
thread_local unsigned long t_receives = 0;

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    const int result = real(fd, address, length);
    if (result == 0) t_justConnected = true;
    return result;
}

extern "C" ssize_t recv(int fd, void* buffer, size_t size, int flags) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, int)>("recv");
    if (++t_receives == 2) {
        std::lock_guard guard(g_lock);
        ++g_firstChunksDone;
        g_changed.notify_all();
    }
    return real(fd, buffer, size, flags);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
    static const auto real =
        next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    const bool reader = t_justConnected;
    t_justConnected = false;
    std::unique_lock guard(g_lock);
    const unsigned long before = g_firstChunksDone;
    const int result = real(thread, attributes, body, argument);
    if (result == 0 && reader)
        g_changed.wait_for(guard, kLongestWait, [&] { return g_firstChunksDone > before; });
    return result;
}
