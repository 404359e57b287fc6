// The studio capture on virtual devices (the library's test pictures at 30 frames per second in
// the YUYV encoding webcams send, and a sine tone from the microphone), as in the application:
// device threads, preview, encoder.
//
//   captureCpuPerRecordedSecond/W/H: the process's processor time per second of wall time, first
//     while the capture only previews (which includes making the test pictures), then while it
//     records; "extra" is what recording adds. Above 2 it could not keep up on two cores. The
//     take's pictures against what 30 per second would give show whether it kept real time.
//   previewDelay/W/H: from a picture's capture to its preview image on the interface thread.
//   recording720p: 20 s of 1280 × 720 recorded from the virtual devices, next to the ffmpeg
//     program recording the same two sources with the same encoders and settings
//     (ffmpegRecording720p): processor seconds, page faults, the take's pictures ("pictures",
//     against the 600 of 20 s) and the load average. The capture's figures include its preview,
//     which ffmpeg does not make.
//
//   benchStudio --benchmark_filter='ecording720p'

#include "Platform/Clock.h"
#include "Platform/Media/MediaDevices.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaProbe.h"
#include "Platform/Media/MediaWriter.h"
#include "Studio/StudioCapture.h"
#include "Studio/StudioCaptureTake.h"

#include "ProcessUsage.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kSeconds = 4.0;

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

MediaCamera benchCamera(int width, int height) {
    return makeVirtualCamera(QStringLiteral("bench"), QStringLiteral("Bench"), {{width, height, 30.0}});
}

std::unique_ptr<StudioCapture> startedCapture(int width, int height) {
    auto devices = makeFixedMediaDevices({benchCamera(width, height)}, makeVirtualMicrophone(QStringLiteral("mic")));
    auto capture = std::make_unique<StudioCapture>(devices, systemClock());
    QCoro::waitFor(capture->start());
    return capture;
}

void captureCpuPerRecordedSecond(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    QTemporaryDir folder;
    double previewCpu = 0, recordCpu = 0, pictures = 0, seconds = 0;
    for (auto _ : state) {
        auto capture = startedCapture(width, height);
        if (capture->state() != StudioCapture::State::running()) {
            state.SkipWithError("the capture did not start");
            return;
        }
        runFor(1.0);  // settle
        double cpu = processorSeconds();
        double wall = MediaInput::clockSeconds();
        runFor(kSeconds);
        previewCpu = (processorSeconds() - cpu) / (MediaInput::clockSeconds() - wall);

        const QString path = folder.filePath(QStringLiteral("take.mov"));
        cpu = processorSeconds();
        wall = MediaInput::clockSeconds();
        if (capture->startRecording(path)) {
            state.SkipWithError("recording was refused");
            return;
        }
        runFor(kSeconds);
        const auto file = QCoro::waitFor(capture->stopRecording());
        recordCpu = (processorSeconds() - cpu) / (MediaInput::clockSeconds() - wall);
        const auto info = file ? probeMedia(*file) : std::nullopt;
        if (!info || !info->firstVideo()) {
            state.SkipWithError("no take was written");
            return;
        }
        pictures = double(info->firstVideo()->frameCount);
        seconds = info->durationSeconds;
        capture->stop();
    }
    state.counters["cpu_preview"] = previewCpu;
    state.counters["cpu_recording"] = recordCpu;
    state.counters["cpu_extra"] = recordCpu - previewCpu;
    state.counters["take_seconds"] = seconds;
    state.counters["pictures_of_30fps"] = seconds > 0 ? pictures / (seconds * 30.0) : 0.0;
}
BENCHMARK(captureCpuPerRecordedSecond)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void previewDelay(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    std::vector<double> delays;
    for (auto _ : state) {
        auto capture = startedCapture(width, height);
        QObject::connect(capture.get(), &StudioCapture::previewChanged, capture.get(), [&] {
            delays.push_back((MediaInput::clockSeconds() - capture->previewCapturedAt()) * 1000.0);
        });
        runFor(kSeconds);
        capture->stop();
    }
    if (delays.empty()) {
        state.SkipWithError("no preview arrived");
        return;
    }
    std::sort(delays.begin(), delays.end());
    double sum = 0;
    for (double d : delays) sum += d;
    state.counters["previews_per_s"] = double(delays.size()) / kSeconds;
    state.counters["delay_mean_ms"] = sum / double(delays.size());
    state.counters["delay_p95_ms"] = delays[std::size_t(double(delays.size() - 1) * 0.95)];
    state.counters["delay_max_ms"] = delays.back();
}
BENCHMARK(previewDelay)->Args({1280, 720})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr double kRecordingSeconds = 20.0;

// The take's pictures, and those 30 a second over its length would give beyond them.
void reportPictures(benchmark::State& state, const QString& path) {
    const auto info = probeMedia(path);
    const double pictures = info && info->firstVideo() ? double(info->firstVideo()->frameCount) : 0.0;
    state.counters["pictures"] = pictures;
    state.counters["take_s"] = info ? info->durationSeconds : 0.0;
    state.counters["missing"] = info ? std::round(info->durationSeconds * 30.0) - pictures : 0.0;
}

void recording720p(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("take.mov"));
    ProcessUsage::Figures figures;
    for (auto _ : state) {
        auto capture = startedCapture(1280, 720);
        if (capture->state() != StudioCapture::State::running()) {
            state.SkipWithError("the capture did not start");
            return;
        }
        runFor(1.0);  // settle
        const ProcessUsage::Meter meter;
        if (capture->startRecording(path)) {
            state.SkipWithError("recording was refused");
            return;
        }
        runFor(kRecordingSeconds);
        const auto file = QCoro::waitFor(capture->stopRecording());
        figures = meter.figures();
        capture->stop();
        if (!file) {
            state.SkipWithError("no take was written");
            return;
        }
    }
    ProcessUsage::report(state, figures);
    reportPictures(state, path);
}
BENCHMARK(recording720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The ffmpeg program recording the capture's two virtual devices as the capture does: H.264
// (veryfast, quality 20, a key picture every 2 s, as many threads) and AAC at 128 kbit/s in
// QuickTime.
void ffmpegRecording720p(benchmark::State& state) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("the ffmpeg program is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("take.mov"));
    const MediaCamera camera = benchCamera(1280, 720);
    const MediaMicrophone microphone = makeVirtualMicrophone(QStringLiteral("mic"));
    const QStringList arguments{
        QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), camera.input.url, QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"), microphone.inputs.front().url, QStringLiteral("-t"),
        QString::number(kRecordingSeconds), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
        QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("20"), QStringLiteral("-g"),
        QString::number(MediaVideoSettings().keyFrameSeconds * 30), QStringLiteral("-threads"),
        QString::number(StudioCaptureTake::kEncoderThreads), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
        QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-ac"), QStringLiteral("1"),
        path};
    ProcessUsage::Figures figures;
    for (auto _ : state) {
        const ProcessUsage::Meter meter(true);
        QProcess process;
        process.start(ffmpeg, arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        figures = meter.figures();
    }
    ProcessUsage::report(state, figures);
    reportPictures(state, path);
}
BENCHMARK(ffmpegRecording720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
