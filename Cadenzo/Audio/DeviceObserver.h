#pragma once

#include "Platform/AudioBackend.h"

#include <functional>
#include <memory>

// Watches the system's input-device list and default input. The handler runs on the main
// thread for every change of either; destroying the observer stops the watch.
class DeviceObserver {
public:
    DeviceObserver(AudioBackend& backend, std::function<void()> handler)
        : m_subscription(backend.observeDevices(std::move(handler))) {}

private:
    std::unique_ptr<AudioBackend::Subscription> m_subscription;
};
