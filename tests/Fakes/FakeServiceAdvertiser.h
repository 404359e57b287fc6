/*
 * Lets a test see which services are published: each advertise() call hands the caller an object
 * whose lifetime is the publication, and a shared list of raw pointers tracks the ones still
 * alive.
 */
#pragma once

#include "Platform/ServiceAdvertiser.h"

#include <memory>
#include <vector>

// Records what is published; a service counts as published while its advertisement lives.
class FakeServiceAdvertiser final : public ServiceAdvertiser {
    struct Published;
    using Registry = std::vector<Published*>;

public:
    std::unique_ptr<Advertisement> advertise(const Service& service, ErrorHandler onError) override {
        auto published = std::make_unique<Published>(m_live, service);
        m_live->push_back(published.get());
        handlers.push_back(std::move(onError));
        return published;
    }

    // The services published right now, in the order they were advertised.
    std::vector<Service> live() const {
        std::vector<Service> services;
        for (const Published* published : *m_live) services.push_back(published->service);
        return services;
    }

    // One entry per advertise() call, kept after the advertisement ends, so an index here need not
    // match one in live().
    std::vector<ErrorHandler> handlers;

private:
    struct Published final : Advertisement {
        Published(std::shared_ptr<Registry> live, Service service) : live(std::move(live)), service(std::move(service)) {}
        ~Published() override { std::erase(*live, this); }
        QString publishedName() const override { return service.name; }
        std::shared_ptr<Registry> live;
        Service service;
    };

    // Shared with each advertisement, so its destructor can still reach the list when the
    // advertiser is destroyed first.
    std::shared_ptr<Registry> m_live = std::make_shared<Registry>();
};
