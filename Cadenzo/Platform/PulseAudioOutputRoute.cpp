/*
 * Asks the PulseAudio server for its default sink and sorts the answer into a transport and a data
 * source. defaultOutput() opens a connection of its own for each call and drives the client
 * library's loop on the calling thread, so the caller is blocked until the answers are in,
 * something fails or the time is up. Two queries follow one another: the name of the default sink,
 * then the properties of the sink with that name. These are gathered as PulseSinkFacts, which
 * pulseSinkDevice() classifies without talking to the server.
 */
#include "AudioOutputRoute.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <string>

namespace {

using Transport = AudioOutputDevice::Transport;
using DataSource = AudioOutputDevice::DataSource;

struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationDeleter {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using Mainloop = std::unique_ptr<pa_mainloop, MainloopDeleter>;
using Context = std::unique_ptr<pa_context, ContextDeleter>;
using Operation = std::unique_ptr<pa_operation, OperationDeleter>;

// The server answers within this, or the output counts as unknown.
constexpr auto kAnswerTime = std::chrono::milliseconds(800);

// A missing key comes back as null and becomes an empty string, which pulseSinkDevice() takes as
// "not stated".
QString property(const pa_proplist* list, const char* key) {
    const char* value = pa_proplist_gets(list, key);
    return value ? QString::fromUtf8(value) : QString();
}

class PulseAudioOutputRoute final : public AudioOutputRoute {
public:
    std::optional<AudioOutputDevice> defaultOutput() override {
        // Declared before the context because locals are destroyed in reverse: the context works
        // through this loop's API and has to go first.
        Mainloop loop(pa_mainloop_new());
        if (!loop) return std::nullopt;
        Context context(pa_context_new(pa_mainloop_get_api(loop.get()), "Cadenzo"));
        if (!context) return std::nullopt;
        // Without autospawn, a mere question about the output doesn't start a sound server where
        // none is running.
        if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return std::nullopt;
        // One deadline covers all three waits: if connecting takes 500 ms, both queries together
        // have 300 ms left.
        const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
        // Runs the loop until `done` or the deadline; false on the deadline or a broken context.
        const auto runUntil = [&](const auto& done) {
            // `done` is tested first, so an answer brought by the last dispatch still counts when
            // the time has just run out.
            while (!done()) {
                const pa_context_state_t state = pa_context_get_state(context.get());
                if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
                const auto left = deadline - std::chrono::steady_clock::now();
                // Leaving here also keeps the timeout below from turning negative, which the loop
                // would take as waiting without limit.
                if (left <= std::chrono::steady_clock::duration::zero()) return false;
                const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
                if (pa_mainloop_prepare(loop.get(), int(micros)) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
                    pa_mainloop_dispatch(loop.get()) < 0)
                    return false;
            }
            return true;
        };
        if (!runUntil([&] { return pa_context_get_state(context.get()) == PA_CONTEXT_READY; })) return std::nullopt;

        // The callbacks reach this through their data pointer. They run inside the dispatch above,
        // on this same thread, so no lock is needed.
        struct Answer {
            bool done = false;
            std::string defaultSink;
            std::optional<PulseSinkFacts> facts;
        } answer;
        Operation serverInfo(pa_context_get_server_info(
            context.get(),
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* a = static_cast<Answer*>(data);
                // The strings in `info` last only as long as the callback, hence the copy. A
                // failed query passes null and leaves the name empty, which ends in nullopt.
                if (info && info->default_sink_name) a->defaultSink = info->default_sink_name;
                a->done = true;
            },
            &answer));
        if (!serverInfo || !runUntil([&] { return answer.done; }) || answer.defaultSink.empty()) return std::nullopt;

        // Both queries share the flag; left set, it would end the second wait before any facts
        // came in.
        answer.done = false;
        Operation sinkInfo(pa_context_get_sink_info_by_name(
            context.get(), answer.defaultSink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* a = static_cast<Answer*>(data);
                // A found sink arrives with eol 0, followed by a closing call with a positive eol.
                // An error gives a negative eol and no sink, so `facts` stays unset and the result
                // is nullopt.
                if (eol != 0) {
                    a->done = true;
                    return;
                }
                if (!info) return;
                PulseSinkFacts facts;
                facts.bus = property(info->proplist, PA_PROP_DEVICE_BUS);
                facts.api = property(info->proplist, PA_PROP_DEVICE_API);
                facts.deviceClass = property(info->proplist, PA_PROP_DEVICE_CLASS);
                facts.formFactor = property(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
                if (info->active_port) {
                    facts.portName = QString::fromUtf8(info->active_port->name);
                    facts.portType = int(info->active_port->type);
                }
                a->facts = facts;
            },
            &answer));
        if (!sinkInfo || !runUntil([&] { return answer.done; }) || !answer.facts) return std::nullopt;
        return pulseSinkDevice(*answer.facts);
    }
};

}  // namespace

AudioOutputDevice pulseSinkDevice(const PulseSinkFacts& facts) {
    const QString port = facts.portName.toLower();
    // Either the type or a part of the lower-cased name is enough, so a port of unknown type can
    // still be recognised by its name.
    const auto portIs = [&](pa_device_port_type_t type, const char* namePart) {
        return facts.portType == int(type) || port.contains(QLatin1String(namePart));
    };
    AudioOutputDevice device;
    // The order matters, as the first match wins. An "hdmi-output-0" port on the "pci" bus must
    // reach the HDMI test before the bus test, or it would count as built in. DisplayPort is
    // looked for by name ahead of HDMI, so that a port typed as HDMI but named for DisplayPort
    // keeps the finer answer.
    if (facts.bus == QLatin1String("bluetooth") || facts.api == QLatin1String("bluez") ||
        facts.portType == PA_DEVICE_PORT_TYPE_BLUETOOTH)
        device.transport = Transport::bluetooth;
    else if (facts.bus == QLatin1String("usb") || facts.portType == PA_DEVICE_PORT_TYPE_USB)
        device.transport = Transport::usb;
    else if (port.contains(QLatin1String("displayport")))
        device.transport = Transport::displayPort;
    else if (portIs(PA_DEVICE_PORT_TYPE_HDMI, "hdmi") || facts.portType == PA_DEVICE_PORT_TYPE_TV)
        device.transport = Transport::hdmi;
    else if (facts.bus == QLatin1String("pci") || facts.bus == QLatin1String("platform") ||
             facts.bus == QLatin1String("isa"))
        device.transport = Transport::builtIn;
    else if (facts.deviceClass == QLatin1String("abstract") || (facts.bus.isEmpty() && facts.api.isEmpty()))
        device.transport = Transport::virtualDevice;
    else
        device.transport = Transport::other;

    // "analog-output-headphones" gives headphones, while plain "analog-output" matches none of the
    // names and, unless its type says more, ends as other. With neither a name nor a type, the
    // data source keeps its default.
    if (portIs(PA_DEVICE_PORT_TYPE_HEADPHONES, "headphone") || portIs(PA_DEVICE_PORT_TYPE_HEADSET, "headset"))
        device.dataSource = DataSource::headphones;
    else if (portIs(PA_DEVICE_PORT_TYPE_SPEAKER, "speaker"))
        device.dataSource = DataSource::speaker;
    else if (portIs(PA_DEVICE_PORT_TYPE_LINE, "lineout"))
        device.dataSource = DataSource::lineOut;
    else if (!facts.portName.isEmpty() || facts.portType != 0)
        device.dataSource = DataSource::other;
    return device;
}

std::unique_ptr<AudioOutputRoute> makeSystemAudioOutputRoute() { return std::make_unique<PulseAudioOutputRoute>(); }
