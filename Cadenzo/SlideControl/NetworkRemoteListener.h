#pragma once

#include "RemoteListener.h"

#include "Platform/ServiceAdvertiser.h"

#include <functional>
#include <memory>

// Listeners on every interface of this computer: CadenzoKit's TLS-PSK listener on a free
// port, advertised through `advertiser`. What goes wrong beside the listener itself (the
// advertising, an accept that failed) is written to `log`.
RemoteListener::Factory makeNetworkRemoteListenerFactory(std::shared_ptr<ServiceAdvertiser> advertiser,
                                                         std::function<void(const QString& line)> log);
