#pragma once

#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaSamples.h"
#include "Platform/Media/MediaWriter.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

// Small media made by the tests themselves from the library's test sources.
namespace MediaFixtures {

// How long a test waits for what decoders and devices deliver, however busy the machine: tests
// wait for what they look at, never for a time.
inline constexpr int kPatienceMs = 120000;

// Every frame of a lavfi source generated as fast as it can be (no real-time pacing).
inline std::vector<MediaFrame> frames(const QString& graph) {
    std::vector<MediaFrame> result;
    auto input = MediaInput::open(MediaInputSpec{QStringLiteral("lavfi"), graph, {}});
    if (!input) return result;
    for (;;) {
        MediaFrame frame = input->read();
        if (frame.isNull()) break;
        result.push_back(std::move(frame));
    }
    return result;
}

// `seconds` of a 440 Hz tone at one eighth of full scale, 48,000 per second, one channel.
inline std::vector<float> tone(double seconds, double frequency = 440.0) {
    std::vector<float> samples(std::size_t(std::lround(seconds * 48000.0)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.125 * std::sin(2.0 * M_PI * frequency * double(i) / 48000.0));
    return samples;
}

inline double rms(const std::vector<float>& samples, double fromSeconds, double toSeconds, int rate = 48000) {
    const auto from = std::size_t(std::max(0.0, fromSeconds * rate));
    const auto to = std::min(samples.size(), std::size_t(toSeconds * rate));
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// Writes `seconds` of testsrc2 pictures (30 per second) and a tone into `path`.
inline bool writeClip(const QString& path, int width, int height, double seconds, int rotationDegrees = 0) {
    MediaVideoSettings video;
    video.width = width;
    video.height = height;
    video.rotationDegrees = rotationDegrees;
    video.preset = QStringLiteral("ultrafast");
    auto writer = MediaWriter::create(path, video, MediaAudioSettings{});
    if (!writer) return false;
    const auto pictures =
        frames(QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=%3").arg(width).arg(height).arg(seconds));
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (!writer->writeVideo(pictures[i], std::int64_t(i))) return false;
    const auto sound = tone(seconds);
    if (!writer->writeAudio(sound.data(), int(sound.size()), 0)) return false;
    return writer->finish();
}

// While it lives, the process acts as an ordinary user ("nobody") towards files, so that a
// file without permissions is refused even to a test run as root.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() : m_wasRoot(geteuid() == 0) {
        if (m_wasRoot) m_ok = setegid(65534) == 0 && seteuid(65534) == 0;
    }
    ~AsOrdinaryUser() {
        // Without its own rights back the test process cannot go on.
        if (m_wasRoot && m_ok && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool m_wasRoot;
    bool m_ok = true;
};

// A folder anyone may list, holding `name` as a file that no one but its owner may open.
struct UnreadableNode {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/cadenzo-devices-XXXXXX")};
    QString path;

    explicit UnreadableNode(const QString& name) {
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                 QFile::ExeGroup);
        path = folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.close();
        QFile::setPermissions(path, QFileDevice::Permissions());
    }
};

}  // namespace MediaFixtures
