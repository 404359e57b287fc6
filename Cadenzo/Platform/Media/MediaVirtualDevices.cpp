/*
 * Supplies media devices that need no hardware. One part is a MediaDevices whose answers are fixed
 * at construction; the other builds camera and microphone descriptions whose inputs are FFmpeg
 * "lavfi" filter graphs, a moving test picture and a sine tone. What the builders return can be
 * passed to makeFixedMediaDevices().
 */
#include "MediaDevices.h"

#include <cmath>

namespace {

class FixedMediaDevices final : public MediaDevices {
public:
    FixedMediaDevices(std::vector<MediaCamera> cameras, std::optional<MediaMicrophone> microphone,
                      std::optional<QString> defaultCameraId)
        : m_cameras(std::move(cameras)), m_microphone(std::move(microphone)), m_default(std::move(defaultCameraId)) {}

    std::vector<MediaCamera> cameras() override { return m_cameras; }

    // An explicit default wins and is not checked against the camera list. Otherwise the first
    // camera is the default, and an empty list gives none.
    std::optional<QString> defaultCameraId() override {
        if (m_default) return m_default;
        if (m_cameras.empty()) return std::nullopt;
        return m_cameras.front().id;
    }

    // The requested id is ignored: whatever is asked for, the one fixed microphone, or none, comes
    // back.
    std::optional<MediaMicrophone> microphone(const std::optional<QString>&) override { return m_microphone; }

private:
    std::vector<MediaCamera> m_cameras;
    std::optional<MediaMicrophone> m_microphone;
    std::optional<QString> m_default;
};

// 30.0 gives "30" and 29.97 gives "29970/1000". 30000/1001 also rounds to "29970/1000".
QString rateText(double frameRate) {
    // Whole rates as they are; others (29.97) as thousandths.
    if (std::abs(frameRate - std::round(frameRate)) < 1e-9) return QString::number(std::lround(frameRate));
    return QStringLiteral("%1/1000").arg(std::lround(frameRate * 1000.0));
}

}  // namespace

std::shared_ptr<MediaDevices> makeFixedMediaDevices(std::vector<MediaCamera> cameras,
                                                    std::optional<MediaMicrophone> microphone,
                                                    std::optional<QString> defaultCameraId) {
    return std::make_shared<FixedMediaDevices>(std::move(cameras), std::move(microphone), std::move(defaultCameraId));
}

MediaCamera makeVirtualCamera(const QString& id, const QString& name, const std::vector<MediaVirtualFormat>& formats,
                              const QString& pixelFormat) {
    // The closing realtime filter paces the pictures at their frame rate; without it the graph
    // would deliver them as fast as they are read.
    auto graph = [&](const MediaVirtualFormat& format) {
        return QStringLiteral("testsrc2=size=%1x%2:rate=%3,format=%4,realtime")
            .arg(format.width)
            .arg(format.height)
            .arg(rateText(format.frameRate), pixelFormat);
    };
    MediaCamera camera;
    camera.id = id;
    camera.name = name;
    for (const MediaVirtualFormat& format : formats) {
        camera.formats.push_back(MediaCameraFormat{format.width, format.height, format.frameRate, pixelFormat,
                                                   MediaInputSpec{QStringLiteral("lavfi"), graph(format), {}}});
    }
    // The camera's own input follows the first format. With no formats it still works, at 640x480
    // and 30 frames per second, while its format list stays empty.
    const MediaVirtualFormat fallback = formats.empty() ? MediaVirtualFormat{640, 480, 30.0} : formats.front();
    camera.input = MediaInputSpec{QStringLiteral("lavfi"), graph(fallback), {}};
    return camera;
}

MediaMicrophone makeVirtualMicrophone(const QString& id, double frequencyHz) {
    // Blocks of 480 samples at 48000 Hz last 10 ms each, and arealtime releases them at that pace.
    const QString graph =
        QStringLiteral("sine=frequency=%1:sample_rate=48000:samples_per_frame=480,arealtime").arg(frequencyHz);
    return MediaMicrophone{id, QString(), {MediaInputSpec{QStringLiteral("lavfi"), graph, {}}}};
}
