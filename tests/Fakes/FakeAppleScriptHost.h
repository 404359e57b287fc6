#pragma once

#include "Platform/AppleScriptHost.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A script service run by the test. Scripts answer with what `answer` gives for their text
// (nothing when it is not set); `holdFirst` keeps the first script running until release().
// Records, under its lock, every script made and every run with the thread it ran on.
class FakeAppleScriptHost final : public AppleScriptHost {
public:
    std::function<HostedScript::Outcome(const QString& text)> answer;
    bool refuseToMake = false;
    bool holdFirst = false;

    std::unique_ptr<HostedScript> makeScript(const QString& source) override {
        const std::lock_guard lock(m_lock);
        if (refuseToMake) return nullptr;
        m_made.append(source);
        return std::make_unique<Script>(*this, source);
    }

    QStringList made() const {
        const std::lock_guard lock(m_lock);
        return m_made;
    }
    QStringList ran() const {
        const std::lock_guard lock(m_lock);
        return m_ran;
    }
    std::thread::id lastThread() const {
        const std::lock_guard lock(m_lock);
        return m_lastThread;
    }
    // True once the held first script has started.
    bool holding() const {
        const std::lock_guard lock(m_lock);
        return m_holding;
    }
    void release() {
        {
            const std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    class Script final : public HostedScript {
    public:
        Script(FakeAppleScriptHost& host, QString text) : m_host(host), m_text(std::move(text)) {}
        Outcome execute() override { return m_host.execute(m_text); }

    private:
        FakeAppleScriptHost& m_host;
        QString m_text;
    };

    HostedScript::Outcome execute(const QString& text) {
        std::unique_lock lock(m_lock);
        m_ran.append(text);
        m_lastThread = std::this_thread::get_id();
        if (holdFirst && m_ran.size() == 1) {
            m_holding = true;
            m_wake.wait(lock, [this] { return m_released; });
        }
        lock.unlock();
        return answer ? answer(text) : HostedScript::Outcome(AppleEventDescriptor());
    }

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    QStringList m_made;
    QStringList m_ran;
    std::thread::id m_lastThread;
    bool m_holding = false;
    bool m_released = false;
};
