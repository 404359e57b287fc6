#pragma once

// What a stretch of work costs this process, or the programs it ran and waited for: processor
// time, page faults and the growth of the resident set at its peak, with the machine's load
// beside it (other programs on the machine make every figure worth less).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace ProcessUsage {

inline double seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

// The resident set's peak and current size in kilobytes ("VmHWM", "VmRSS").
inline long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

// The machine's load average over the last minute.
inline double loadAverage() {
    std::ifstream load("/proc/loadavg");
    double minute = 0.0;
    load >> minute;
    return minute;
}

struct Figures {
    double cpuSeconds = 0.0;
    double pageFaults = 0.0;
    double peakMegabytes = 0.0;  // above the resident set at the start (own process only)
};

// Measures from construction to figures(). `children`: the programs run and waited for meanwhile
// instead of this process (their peak is the largest child's own).
class Meter {
public:
    explicit Meter(bool children = false) : m_who(children ? RUSAGE_CHILDREN : RUSAGE_SELF) {
        if (!children) {
            // Starts the peak afresh at the present size.
            std::ofstream("/proc/self/clear_refs") << "5";
            m_startKilobytes = statusKilobytes("VmRSS");
        }
        getrusage(m_who, &m_start);
    }

    Figures figures() const {
        rusage now{};
        getrusage(m_who, &now);
        Figures f;
        f.cpuSeconds = seconds(now.ru_utime) + seconds(now.ru_stime) - seconds(m_start.ru_utime) - seconds(m_start.ru_stime);
        f.pageFaults = double(now.ru_minflt + now.ru_majflt - m_start.ru_minflt - m_start.ru_majflt);
        f.peakMegabytes = m_who == RUSAGE_SELF ? double(statusKilobytes("VmHWM") - m_startKilobytes) / 1024.0
                                               : double(now.ru_maxrss) / 1024.0;
        return f;
    }

private:
    int m_who;
    rusage m_start{};
    long m_startKilobytes = 0;
};

// The figures of one run as the benchmark's counters, with the load they were taken under.
inline void report(benchmark::State& state, const Figures& f) {
    state.counters["cpu_s"] = f.cpuSeconds;
    state.counters["faults"] = f.pageFaults;
    state.counters["peak_MB"] = f.peakMegabytes;
    state.counters["load1"] = loadAverage();
}

}  // namespace ProcessUsage
