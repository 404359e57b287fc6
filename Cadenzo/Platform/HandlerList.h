#pragma once

#include "AudioBackend.h"

#include <functional>
#include <memory>
#include <vector>

// Notification handlers that their subscriptions remove: destroying the token a handler came
// with stops it from being called, also while a notification is under way. One thread only.
class HandlerList {
public:
    std::unique_ptr<AudioBackend::Subscription> add(std::function<void()> handler) {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler)});
        m_entries.push_back(entry);
        return std::make_unique<Token>(entry);
    }

    void notify() {
        // Copy first: a handler may subscribe or unsubscribe while being called.
        std::erase_if(m_entries, [](const auto& e) { return e->removed; });
        const auto entries = m_entries;
        for (const auto& e : entries)
            if (!e->removed) e->handler();
    }

private:
    struct Entry {
        std::function<void()> handler;
        bool removed = false;
    };

    class Token final : public AudioBackend::Subscription {
    public:
        explicit Token(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        ~Token() override { m_entry->removed = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    std::vector<std::shared_ptr<Entry>> m_entries;
};
