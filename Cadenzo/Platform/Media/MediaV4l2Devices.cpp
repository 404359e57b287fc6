/*
 * Finds cameras on Linux by scanning a device folder for video nodes and asking their drivers,
 * through V4L2 ioctls, what they can capture. A scan goes from node to camera to encodings, frame
 * sizes and frame rates, and ends in input specs that carry the options for opening the chosen
 * mode. Microphones are not searched for: their specs are put together from the id given. Nothing
 * is kept between calls but the folder, so a new scan sees devices plugged in since the last.
 */
#include "MediaDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Owns a file descriptor and closes it on every way out of inspect(). Copying is ruled out because
// two owners would close the same number twice; a negative one, from a failed open, is not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A signal can interrupt an ioctl before it is done; that is no answer from the driver, so the
// request is repeated. Other failures are returned with errno set.
int control(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The library's name for the encodings a capture input understands; others are passed over.
QString pixelFormatName(quint32 fourcc) {
    // An empty name makes formatsOf() skip the encoding. Both JPEG codes share one name, so a
    // camera offering both differs only by rate at a given size.
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return QStringLiteral("yuyv422");
    case V4L2_PIX_FMT_UYVY: return QStringLiteral("uyvy422");
    case V4L2_PIX_FMT_NV12: return QStringLiteral("nv12");
    case V4L2_PIX_FMT_YUV420: return QStringLiteral("yuv420p");
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return QStringLiteral("mjpeg");
    case V4L2_PIX_FMT_H264: return QStringLiteral("h264");
    case V4L2_PIX_FMT_RGB24: return QStringLiteral("rgb24");
    case V4L2_PIX_FMT_BGR24: return QStringLiteral("bgr24");
    case V4L2_PIX_FMT_GREY: return QStringLiteral("gray");
    default: return QString();
    }
}

// Kept as a fraction so that a rate such as 30000/1001 reaches the input's options exactly;
// value() serves for comparing and display. The default 0/1 stands for a rate the driver does not
// tell.
struct Rate {
    quint32 numerator = 0;    // frames ...
    quint32 denominator = 1;  // ... per this many seconds
    double value() const { return denominator ? double(numerator) / denominator : 0.0; }
};

// The highest frame rate the camera offers for an encoding and size.
Rate fastestRate(int fd, quint32 fourcc, quint32 width, quint32 height) {
    Rate best;
    v4l2_frmivalenum interval{};
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    // Counts the index up until the driver refuses it, which is how V4L2 marks the end of a list;
    // formatsOf() walks its two lists the same way.
    for (interval.index = 0; control(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
        // A frame interval of n/d seconds is d/n frames per second.
        const v4l2_fract shortest =
            interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        // A zero numerator would become the denominator of the rate. Otherwise the fraction is
        // turned over: an interval of 1/30 s becomes 30/1.
        if (shortest.numerator == 0) continue;
        const Rate rate{shortest.denominator, shortest.numerator};
        if (rate.value() > best.value()) best = rate;
        // A stepwise or continuous range is a single entry, and its shortest interval is already
        // the highest rate.
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return best;
}

// One entry per frame size, in the order the sizes first appear; of the encodings offered at
// a size, the one with the highest frame rate (the earlier on a tie), so a camera that sends
// large raw pictures only slowly records them in its compressed encoding.
std::vector<MediaCameraFormat> formatsOf(int fd, const QString& node) {
    std::vector<MediaCameraFormat> formats;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; control(fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
        const QString name = pixelFormatName(description.pixelformat);
        if (name.isEmpty()) continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = description.pixelformat;
        for (size.index = 0; control(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            // A stepwise or continuous range is offered at its largest size.
            const quint32 width = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.width : size.stepwise.max_width;
            const quint32 height =
                size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.height : size.stepwise.max_height;
            const Rate rate = fastestRate(fd, description.pixelformat, width, height);
            MediaCameraFormat format;
            format.width = int(width);
            format.height = int(height);
            format.frameRate = rate.value();
            format.pixelFormat = name;
            // The options pin the mode found here, for example video_size 1280x720 with
            // input_format mjpeg and, when the rate is known, framerate 30/1.
            format.input = MediaInputSpec{QStringLiteral("video4linux2"), node,
                                          {{QStringLiteral("video_size"), QStringLiteral("%1x%2").arg(width).arg(height)},
                                           {QStringLiteral("input_format"), name}}};
            if (rate.numerator > 0)
                format.input.options.append(
                    {QStringLiteral("framerate"), QStringLiteral("%1/%2").arg(rate.numerator).arg(rate.denominator)});
            // Replacing the entry in place keeps the order of sizes. If 1920 × 1080 comes first as
            // yuyv422 at 5 frames per second and later as mjpeg at 30, the mjpeg format takes over
            // the same position.
            auto same = std::find_if(formats.begin(), formats.end(), [&](const MediaCameraFormat& f) {
                return f.width == format.width && f.height == format.height;
            });
            if (same == formats.end())
                formats.push_back(std::move(format));
            else if (format.frameRate > same->frameRate)
                *same = std::move(format);
            // A range is reported as one entry, so there is no next index to ask for.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
    }
    return formats;
}

class V4l2MediaDevices final : public MediaDevices {
public:
    explicit V4l2MediaDevices(QString folder) : m_folder(std::move(folder)) {}

    std::vector<MediaCamera> cameras() override {
        QDir folder(m_folder);
        // QDir lists device nodes only when QDir::System is given.
        QStringList nodes = folder.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        // Position 5 is just past "video"; names whose remainder is not a plain number are
        // dropped, which also makes the conversions in the sort below succeed.
        nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [](const QString& name) {
                        bool number = false;
                        name.mid(5).toUInt(&number);
                        return !number;
                    }),
                    nodes.end());
        // Sorted by number, as sorting by text would put video10 before video2.
        std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) { return a.mid(5).toUInt() < b.mid(5).toUInt(); });
        std::vector<MediaCamera> result;
        for (const QString& name : nodes) {
            if (auto camera = inspect(folder.filePath(name))) result.push_back(std::move(*camera));
        }
        return result;
    }

    std::optional<QString> defaultCameraId() override { return std::nullopt; }

    // Does not check that the source exists. A missing or empty id selects "default", but the name
    // stays empty only when no id is given at all.
    std::optional<MediaMicrophone> microphone(const std::optional<QString>& id) override {
        const QString source = id && !id->isEmpty() ? *id : QStringLiteral("default");
        MediaMicrophone microphone;
        microphone.id = source;
        microphone.name = id ? source : QString();
        // The fragment size is in bytes: 48,000 × 0.02 s = 960 samples of 2 bytes, 1920. It has to
        // change along with the rate or the channel count.
        microphone.inputs.push_back(MediaInputSpec{QStringLiteral("pulse"), source,
                                                   {{QStringLiteral("sample_rate"), QStringLiteral("48000")},
                                                    {QStringLiteral("channels"), QStringLiteral("1")},
                                                    // 20 ms of 16-bit mono: the meter sees fresh sound every tick.
                                                    {QStringLiteral("fragment_size"), QStringLiteral("1920")}}});
        // This second input ignores the id and names ALSA's default device.
        microphone.inputs.push_back(MediaInputSpec{QStringLiteral("alsa"), QStringLiteral("default"),
                                                   {{QStringLiteral("sample_rate"), QStringLiteral("48000")},
                                                    {QStringLiteral("channels"), QStringLiteral("1")}}});
        return microphone;
    }

private:
    std::optional<MediaCamera> inspect(const QString& node) const {
        MediaCamera camera;
        // These three values are what a camera that may not be opened is listed with; the driver's
        // card name and the formats are filled in once it answers.
        camera.id = lastingName(node);
        camera.name = QFileInfo(node).fileName();
        camera.input = MediaInputSpec{QStringLiteral("video4linux2"), node, {}};
        Descriptor fd(::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            // Listed all the same: opening it will tell the user that access was refused.
            if (errno == EACCES || errno == EPERM) return camera;
            return std::nullopt;
        }
        v4l2_capability capability{};
        if (control(fd.get(), VIDIOC_QUERYCAP, &capability) < 0) return std::nullopt;
        // `capabilities` covers the whole device, `device_caps` this node alone. A camera's
        // metadata node can show video capture in the first, so the second is used when the driver
        // provides it.
        const quint32 caps =
            capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
        // Metadata nodes and output devices share the name; only picture capture counts.
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_STREAMING | V4L2_CAP_READWRITE))) return std::nullopt;
        const auto card = reinterpret_cast<const char*>(capability.card);
        // The card field has a fixed size, so the length search is bounded by it instead of
        // relying on a terminating zero.
        camera.name = QString::fromUtf8(card, int(strnlen(card, sizeof capability.card)));
        camera.formats = formatsOf(fd.get(), node);
        return camera;
    }

    // The node's link under v4l/by-id (the same after a replug), else the node itself.
    QString lastingName(const QString& node) const {
        // Both sides are resolved to their real paths before comparing, since the links are
        // usually relative. The link's own path is returned, not its target, and sorting by name
        // makes the choice steady when several links lead to one node.
        const QString target = QFileInfo(node).canonicalFilePath();
        QDir links(m_folder + QStringLiteral("/v4l/by-id"));
        for (const QFileInfo& link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            if (link.isSymLink() && link.canonicalFilePath() == target) return link.absoluteFilePath();
        }
        return node;
    }

    QString m_folder;
};

}  // namespace

std::shared_ptr<MediaDevices> makeSystemMediaDevices(const QString& deviceFolder) {
    return std::make_shared<V4l2MediaDevices>(deviceFolder);
}
