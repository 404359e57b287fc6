/*
 * Sorts an output device by its transport, and for the built-in card by its data source, so
 * current() asks the route anew on each call.
 */
#include "OutputPrivacy.h"

OutputPrivacy::Value OutputPrivacy::of(const std::optional<AudioOutputDevice>& device) {
    using Transport = AudioOutputDevice::Transport;
    if (!device || !device->transport) return undetermined;
    switch (*device->transport) {
    case Transport::bluetooth:
    case Transport::usb:
        return privateOutput;
    case Transport::hdmi:
    case Transport::displayPort:
        return publicOutput;
    case Transport::builtIn:
        return device->dataSource == AudioOutputDevice::DataSource::headphones ? privateOutput : publicOutput;
    case Transport::virtualDevice:
    case Transport::other:
        break;
    }
    // A transport that the switch does not list ends here too, so it counts as undetermined until
    // it gets a case.
    return undetermined;
}

OutputPrivacy::Value OutputPrivacy::current(AudioOutputRoute& route) { return of(route.defaultOutput()); }

OutputPrivacy::Value OutputPrivacy::current() { return current(*makeSystemAudioOutputRoute()); }
