#pragma once

#include "MediaInput.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One way a camera can deliver pictures: a size, the frame rate it gives at that size and
// the input that opens the camera in it.
struct MediaCameraFormat {
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    QString pixelFormat;  // the library's name of the camera's encoding: "yuyv422", "mjpeg", ...
    MediaInputSpec input;

    friend bool operator==(const MediaCameraFormat&, const MediaCameraFormat&) = default;
};

// A camera as discovered: a lasting identifier (what the user's choice stores), a name to
// show, its formats in the order the device lists them, and the input that opens it as it is.
struct MediaCamera {
    QString id;
    QString name;
    std::vector<MediaCameraFormat> formats;
    MediaInputSpec input;

    friend bool operator==(const MediaCamera&, const MediaCamera&) = default;
};

// A microphone: its identifier, a name (empty for the system's default input) and the inputs
// that may open it, tried in order until one opens.
struct MediaMicrophone {
    QString id;
    QString name;
    std::vector<MediaInputSpec> inputs;

    friend bool operator==(const MediaMicrophone&, const MediaMicrophone&) = default;
};

// The cameras and microphones the studio may record from. Looking may touch devices, so it is
// done off the interface thread.
class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    // Every camera, in discovery order.
    virtual std::vector<MediaCamera> cameras() = 0;
    // The system's default camera, when the system has one.
    virtual std::optional<QString> defaultCameraId() = 0;
    // The microphone with this identifier; without one, or when it is not known, the system's
    // default input. None when there is no microphone at all.
    virtual std::optional<MediaMicrophone> microphone(const std::optional<QString>& id) = 0;
};

// Linux: cameras are the video capture nodes "<deviceFolder>/videoN" (identified by their
// lasting name under "<deviceFolder>/v4l/by-id" where there is one), read with Video4Linux2;
// the microphone is a PulseAudio source ("default" unless named) with ALSA's "default" device
// as the fallback. A node this user may not open is still listed, so that opening it reports
// the refusal.
std::shared_ptr<MediaDevices> makeSystemMediaDevices(const QString& deviceFolder = QStringLiteral("/dev"));

// A fixed set of devices: the virtual ones of tests, benchmarks and demonstrations, or any list
// made by hand. Without a default camera the first one counts as the default.
std::shared_ptr<MediaDevices> makeFixedMediaDevices(std::vector<MediaCamera> cameras,
                                                    std::optional<MediaMicrophone> microphone,
                                                    std::optional<QString> defaultCameraId = std::nullopt);

// A virtual camera of the library's test pictures ("testsrc2": moving colour bars and a running
// clock), delivered in real time at each of `formats` (size and frame rate) as a webcam would,
// in `pixelFormat`.
struct MediaVirtualFormat {
    int width = 0;
    int height = 0;
    double frameRate = 30.0;
};
MediaCamera makeVirtualCamera(const QString& id, const QString& name, const std::vector<MediaVirtualFormat>& formats,
                              const QString& pixelFormat = QStringLiteral("yuyv422"));

// A virtual microphone that hears a steady sine tone (at the library's level of one eighth of
// full scale), delivered in real time at 48,000 samples per second in blocks of 10 ms.
MediaMicrophone makeVirtualMicrophone(const QString& id, double frequencyHz = 440.0);
