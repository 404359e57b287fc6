// The film export against the FFmpeg command line doing the same work in the same run: a
// 60-second 1080 × 1920 film from two 30-second 1080p takes (one recorded on its side, so its
// pictures are turned upright; one recorded upright), framed 9:16, with captions word by word
// (brand style), encoded H.264 (x264 "medium", constant quality 18, a key picture every 2 s)
// with AAC sound into an MPEG-4 file whose index is at its front.
//
//   exportFilm: StudioExporter::exportFilm, which also processes the sound (loudness, limiter,
//     the temporary sound file) and reads the finished film's sound back to measure it.
//   ffmpegCommandLine: ffmpeg decoding both takes (turned upright by its own rotation), cutting,
//     scaling, laying the same caption images over the same frames, and encoding with the same
//     encoder settings, the takes' sound joined and encoded AAC.
//
// "wall_s" and "cpu_s" are the seconds of wall time and of processor time (all threads; for
// the command line, its process); "realtime" is seconds of film made per second. The goal is
// an export no slower than the command line. "difference" (on the command line's row) is the
// mean difference of the two films' pictures at a few moments, in 8-bit levels, showing that
// both made the same film.
#include "Studio/CaptionImage.h"
#include "Studio/ExportPipeline.h"
#include "Studio/ExportVideo.h"
#include "Studio/RenderSettings.h"

#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaWriter.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <random>

namespace {

constexpr double kTakeSeconds = 30.0;
constexpr int kRate = 48000;
const QStringList kWords = {QStringLiteral("welcome"), QStringLiteral("to"),    QStringLiteral("the"),
                            QStringLiteral("studio"),  QStringLiteral("where"), QStringLiteral("every"),
                            QStringLiteral("take"),    QStringLiteral("counts"), QStringLiteral("twice")};

double processorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Voiced stretches between pauses, over a quiet room.
std::vector<float> speech(double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> samples(std::size_t(seconds * kRate));
    double phase = 0.0;
    std::size_t i = 0;
    while (i < samples.size()) {
        const auto voiced = std::size_t((0.3 + 1.5 * unit(random)) * kRate);
        const double pitch = 110.0 + 90.0 * unit(random);
        const double level = 0.05 + 0.2 * unit(random);
        for (std::size_t k = 0; k < voiced && i < samples.size(); ++k, ++i) {
            phase += 2.0 * M_PI * pitch / kRate;
            double buzz = 0.0;
            for (int h = 1; h <= 6; ++h) buzz += std::sin(phase * h) / h;
            samples[i] = float(level * buzz);
        }
        const auto pause = std::size_t((0.1 + 0.4 * unit(random)) * kRate);
        for (std::size_t k = 0; k < pause && i < samples.size(); ++k, ++i) samples[i] = float(0.001 * (unit(random) - 0.5));
    }
    return samples;
}

// A camera-like take: the library's moving test pictures, encoded as the studio's capture
// encodes (x264 "veryfast"), with speech.
bool writeTake(const QString& path, int width, int height, int rotationDegrees, unsigned seed) {
    auto input = MediaInput::open(MediaInputSpec{QStringLiteral("lavfi"),
                                                 QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=%3")
                                                     .arg(width).arg(height).arg(kTakeSeconds),
                                                 {}});
    MediaVideoSettings video;
    video.width = width;
    video.height = height;
    video.rotationDegrees = rotationDegrees;
    auto writer = MediaWriter::create(path, video, MediaAudioSettings{});
    if (!input || !writer) return false;
    for (std::int64_t index = 0;; ++index) {
        const MediaFrame frame = input->read();
        if (frame.isNull()) break;
        if (!writer->writeVideo(frame, index)) return false;
    }
    const std::vector<float> sound = speech(kTakeSeconds, seed);
    return writer->writeAudio(sound.data(), int(sound.size()), 0) && writer->finish();
}

// Two-line captions of six words every 3 s, each word timed.
QList<Caption> captions() {
    QList<Caption> result;
    for (int c = 0; c < 20; ++c) {
        Caption caption;
        caption.id = QUuid::createUuid();
        caption.start = 3.0 * c + 0.1;
        caption.end = 3.0 * c + 2.9;
        QStringList words;
        for (int w = 0; w < 6; ++w) {
            words << kWords[(c + w) % kWords.size()];
            caption.wordStarts << caption.start + 0.45 * w;
        }
        caption.lines = {words.mid(0, 3).join(u' '), words.mid(3).join(u' ')};
        result << caption;
    }
    return result;
}

struct Bench {
    QTemporaryDir folder;
    ProjectStore store{folder.path() + QStringLiteral("/Projects")};
    RecordingProject project = RecordingProject::make(QStringLiteral("Bench"), QDateTime::currentDateTimeUtc());
    QList<Caption> film = captions();
    bool ready = false;

    Bench() {
        QDir().mkpath(store.takesFolder(project.id));
        const QString takes = store.takesFolder(project.id);
        // One held on its side (stored landscape, shown turned), one held upright.
        if (!writeTake(takes + QStringLiteral("/side.mov"), 1920, 1080, 90, 1)) return;
        if (!writeTake(takes + QStringLiteral("/upright.mov"), 1080, 1920, 0, 2)) return;
        for (const char* file : {"takes/side.mov", "takes/upright.mov"}) {
            RecordingStep step = RecordingStep::make(QStringLiteral("Step"), QStringLiteral("Text"));
            step.takes = {Take::make(QLatin1String(file), kTakeSeconds, QDateTime::currentDateTimeUtc(), {})};
            project.steps.push_back(step);
        }
        project.framing.aspect = Framing::Aspect::vertical;
        project.exportSettings.autoTrim = false;
        project.exportSettings.captionStyle = ExportSettings::CaptionStyle::brand;
        ready = true;
    }

    QString out(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
};

Bench& bench() {
    static Bench shared;
    return shared;
}

void report(benchmark::State& state, double wall, double cpu, double filmSeconds) {
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["realtime"] = filmSeconds / wall;
}

void exportFilm(benchmark::State& state) {
    Bench& b = bench();
    if (!b.ready) {
        state.SkipWithError("the takes could not be made");
        return;
    }
    double wall = 0.0, cpu = 0.0, seconds = 0.0;
    for (auto _ : state) {
        StudioExporter::ExportMonitor monitor;
        const double wallBefore = wallSeconds();
        const double cpuBefore = processorSeconds(RUSAGE_SELF);
        const StudioExporter::Result result =
            StudioExporter::exportFilm(b.project, b.store, b.folder.path(), QStringLiteral("Ours.mp4"), std::nullopt,
                                       b.film, monitor);
        wall = wallSeconds() - wallBefore;
        cpu = processorSeconds(RUSAGE_SELF) - cpuBefore;
        seconds = result.duration;
        state.SetIterationTime(wall);
    }
    report(state, wall, cpu, seconds);
}
BENCHMARK(exportFilm)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The caption layers as one picture stream for ffmpeg's overlay: each layer's image, scaled
// and placed as the export places it, on a strip as wide as the film whose bottom is the
// captions' bottom; a clear strip between layers. Returns the concat list and the strip's top.
std::pair<QString, int> captionStrips(const Bench& b, QSize renderSize, double filmSeconds) {
    const auto tool = StudioExporter::captionTool(renderSize, b.film, Framing::Aspect::vertical,
                                                  ExportSettings::CaptionStyle::brand);
    std::vector<QImage> images;
    int stripHeight = 2;
    for (const auto& layer : tool.layers) {
        images.push_back(tool.image(layer));
        const QRectF frame = tool.frame(images.back().size());
        stripHeight = std::max(stripHeight, int(std::lround(frame.y() + frame.height())) - int(std::lround(frame.y())) + 2);
    }
    const int bottom = int(std::lround(renderSize.height() - tool.layout.bottom));
    const int top = bottom - stripHeight;
    QString list = QStringLiteral("ffconcat version 1.0\n");
    auto addStrip = [&](const QImage& strip, const QString& name, double seconds) {
        strip.save(b.out(name));
        list += QStringLiteral("file '%1'\nduration %2\n").arg(b.out(name)).arg(seconds, 0, 'f', 6);
    };
    QImage clear(renderSize.width(), stripHeight, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    double at = 0.0;
    for (std::size_t i = 0; i < tool.layers.size(); ++i) {
        const auto& layer = tool.layers[i];
        if (layer.begin > at) addStrip(clear, QStringLiteral("clear.png"), layer.begin - at);
        const QRectF frame = tool.frame(images[i].size());
        const QSize size(int(std::lround(frame.width())), int(std::lround(frame.height())));
        QImage strip = clear.copy();
        QPainter painter(&strip);
        painter.drawImage(QPoint(int(std::lround(frame.x())), int(std::lround(frame.y())) - top),
                          images[i].scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        painter.end();
        addStrip(strip, QStringLiteral("layer%1.png").arg(i), layer.duration);
        at = layer.begin + layer.duration;
    }
    addStrip(clear, QStringLiteral("clear.png"), std::max(filmSeconds - at, 0.1));
    list += QStringLiteral("file '%1'\n").arg(b.out(QStringLiteral("clear.png")));
    QFile file(b.out(QStringLiteral("captions.txt")));
    if (file.open(QIODevice::WriteOnly)) file.write(list.toUtf8());
    return {file.fileName(), top};
}

// Pictures of a film at the given frames, as RGB images.
std::vector<QImage> picturesAt(const QString& path, const std::vector<int>& frames) {
    std::vector<QImage> result;
    MediaInput::Options options;
    options.audio = false;
    auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, options);
    if (!input) return result;
    MediaImageScaler scaler;
    int index = 0;
    for (const int wanted : frames) {
        for (;;) {
            const MediaFrame frame = input->read();
            if (frame.isNull()) return result;
            if (frame.kind() != MediaFrame::Kind::video) continue;
            if (index++ == wanted) {
                result.push_back(scaler.toImage(frame));
                break;
            }
        }
    }
    return result;
}

double meanDifference(const QString& a, const QString& b) {
    const std::vector<int> frames{150, 600, 1050, 1500};
    const auto first = picturesAt(a, frames);
    const auto second = picturesAt(b, frames);
    if (first.size() != frames.size() || second.size() != frames.size()) return -1.0;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (first[i].size() != second[i].size()) return -1.0;
        for (int y = 0; y < first[i].height(); y += 4)
            for (int x = 0; x < first[i].width(); x += 4) {
                const QRgb p = first[i].pixel(x, y);
                const QRgb q = second[i].pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                count += 3;
            }
    }
    return sum / double(count);
}

void ffmpegCommandLine(benchmark::State& state) {
    Bench& b = bench();
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!b.ready || ffmpeg.isEmpty()) {
        state.SkipWithError("no ffmpeg, or the takes could not be made");
        return;
    }
    // The same segments, crops and render size as the export.
    const auto segments = StudioExporter::segments(b.project, b.store);
    const auto stage = StudioExporter::videoStage(segments);
    const auto render = StudioExporter::renderSettings(b.project, std::nullopt, stage.geometry.front());
    const auto [list, stripTop] = captionStrips(b, render.renderSize, stage.totalSeconds());
    QString graph;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        Framing framing = b.project.framing;
        const QRectF crop = framing.cropRect(StudioExporter::sourceSize(stage.geometry[i]));
        graph += QStringLiteral("[%1:v]trim=start=%2:end=%3,setpts=PTS-STARTPTS,crop=%4:%5:%6:%7,scale=%8:%9,setsar=1[v%1];"
                                "[%1:a]atrim=start=%2:end=%3,asetpts=PTS-STARTPTS[a%1];")
                     .arg(i)
                     .arg(segments[i].start, 0, 'f', 6)
                     .arg(segments[i].end, 0, 'f', 6)
                     .arg(crop.width())
                     .arg(crop.height())
                     .arg(crop.x())
                     .arg(crop.y())
                     .arg(render.renderSize.width())
                     .arg(render.renderSize.height());
    }
    graph += QStringLiteral("[v0][a0][v1][a1]concat=n=2:v=1:a=1[film][sound];"
                            "[film][2:v]overlay=x=0:y=%1:eof_action=repeat:format=yuv420[picture]")
                 .arg(stripTop);
    const QString output = b.out(QStringLiteral("CommandLine.mp4"));
    const QStringList arguments{
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-nostdin"),
        QStringLiteral("-y"), QStringLiteral("-i"), segments[0].url, QStringLiteral("-i"), segments[1].url,
        QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
        QStringLiteral("-i"), list, QStringLiteral("-filter_complex"), graph, QStringLiteral("-map"),
        QStringLiteral("[picture]"), QStringLiteral("-map"), QStringLiteral("[sound]"), QStringLiteral("-r"),
        QString::number(render.framesPerSecond), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-preset"), QStringLiteral("medium"), QStringLiteral("-crf"), QStringLiteral("18"),
        QStringLiteral("-g"), QString::number(2 * render.framesPerSecond), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
        QStringLiteral("128k"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
        QStringLiteral("48000"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), output};
    double wall = 0.0, cpu = 0.0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        const double wallBefore = wallSeconds();
        const double cpuBefore = processorSeconds(RUSAGE_CHILDREN);
        process.start(ffmpeg, arguments);
        process.waitForFinished(-1);
        wall = wallSeconds() - wallBefore;
        cpu = processorSeconds(RUSAGE_CHILDREN) - cpuBefore;
        state.SetIterationTime(wall);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    report(state, wall, cpu, stage.totalSeconds());
    const QString ours = b.out(QStringLiteral("Ours.mp4"));
    if (QFile::exists(ours)) state.counters["difference"] = meanDifference(ours, output);
}
BENCHMARK(ffmpegCommandLine)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
