#pragma once

#include "Platform/Clock.h"

#include <memory>

// Another computer's clock beside `base`: the same moments (its timers run as the test steps
// `base`), and a calendar that runs `aheadSeconds` ahead of base's (behind when negative), as
// two computers' clocks differ.
class SkewedClock final : public Clock {
public:
    SkewedClock(std::shared_ptr<Clock> base, qint64 aheadSeconds) : m_base(std::move(base)), m_aheadSeconds(aheadSeconds) {}

    double now() const override { return m_base->now(); }
    QDateTime wallNow() const override { return m_base->wallNow().addSecs(m_aheadSeconds); }
    std::unique_ptr<Timer> schedule(double seconds, std::function<void()> action) override {
        return m_base->schedule(seconds, std::move(action));
    }

private:
    std::shared_ptr<Clock> m_base;
    qint64 m_aheadSeconds;
};
