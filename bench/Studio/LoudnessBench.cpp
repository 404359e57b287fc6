// The export's sound measurement and limiting on a 10-minute take of 48 kHz mono speech: each
// stage alone, loudness + true peak + limiter together, and the same measurement read from a
// sound file, next to libebur128 and FFmpeg's ebur128 filter measuring that file in the same
// run (one thread each). "realtime" is how many seconds of sound one second of work handles; the
// goal for loudness + limiter is at least 200. The three file measurements also give what one
// measurement costs: processor seconds ("cpu_s"), page faults ("faults") and the growth of the
// resident set at its peak ("peak_MB"; the ffmpeg program's whole peak), with the load average
// they were taken under ("load1"):
//
//   benchStudio --benchmark_filter='File|Ebur128'
#include "Studio/ExportAudio.h"
#include "Studio/Loudness.h"
#include "Studio/StudioExporter.h"

#include "Platform/Media/MediaSamples.h"

#include "ProcessUsage.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#ifdef CADENZO_HAVE_EBUR128
#include <ebur128.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr double kRate = 48000.0;
constexpr double kTakeSeconds = 600.0;

// Speech-like sound: voiced stretches of 0.2 to 2 s (a buzz whose pitch drifts, with
// syllable-rate swells) between pauses, over a room's noise floor.
std::vector<float> speechTake(double seconds) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> samples(std::size_t(seconds * kRate));
    std::size_t i = 0;
    double phase = 0.0;
    while (i < samples.size()) {
        const auto voiced = std::size_t((0.2 + 1.8 * unit(random)) * kRate);
        const auto pause = std::size_t((0.05 + 0.6 * unit(random)) * kRate);
        const double pitch = 100.0 + 120.0 * unit(random);
        const double level = 0.05 + 0.25 * unit(random);
        for (std::size_t k = 0; k < voiced && i < samples.size(); ++k, ++i) {
            const double t = double(k) / kRate;
            phase += 2.0 * M_PI * pitch * (1.0 + 0.05 * std::sin(2.0 * M_PI * 0.7 * t)) / kRate;
            const double swell = 0.5 - 0.5 * std::cos(2.0 * M_PI * 4.0 * t);
            double buzz = 0.0;
            for (int h = 1; h <= 8; ++h) buzz += std::sin(phase * h) / h;
            samples[i] = float(level * swell * buzz + 0.002 * (unit(random) - 0.5));
        }
        for (std::size_t k = 0; k < pause && i < samples.size(); ++k, ++i) samples[i] = float(0.002 * (unit(random) - 0.5));
    }
    return samples;
}

// One take and its sound file, made once for every benchmark of the run.
struct LongTake {
    std::vector<float> samples = speechTake(kTakeSeconds);
    StudioExporter::TemporarySoundFile file;
    LongTake() { StudioExporter::writeCAF(samples, file.path()); }
};

LongTake& take() {
    static LongTake shared;
    return shared;
}

void reportRealtime(benchmark::State& state) {
    state.counters["realtime"] =
        benchmark::Counter(kTakeSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The cost of one measurement of the file, over the iterations run.
void reportFile(benchmark::State& state, ProcessUsage::Figures figures) {
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    figures.cpuSeconds /= runs;
    figures.pageFaults /= runs;
    ProcessUsage::report(state, figures);
    reportRealtime(state);
}

void loudnessIntegrated(benchmark::State& state) {
    const auto& samples = take().samples;
    for (auto _ : state) benchmark::DoNotOptimize(Loudness::integrated(samples, kRate));
    reportRealtime(state);
}
BENCHMARK(loudnessIntegrated)->Unit(benchmark::kMillisecond);

void loudnessTruePeak(benchmark::State& state) {
    const auto& samples = take().samples;
    for (auto _ : state) benchmark::DoNotOptimize(Loudness::truePeak(samples, kRate));
    reportRealtime(state);
}
BENCHMARK(loudnessTruePeak)->Unit(benchmark::kMillisecond);

// The take is copied outside the timing: the export hands its own sound over to be limited
// in place.
void loudnessLimit(benchmark::State& state) {
    const auto& samples = take().samples;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> copy = samples;
        state.ResumeTiming();
        benchmark::DoNotOptimize(Loudness::limit(std::move(copy), kRate, -1.0));
    }
    reportRealtime(state);
}
BENCHMARK(loudnessLimit)->Unit(benchmark::kMillisecond);

// What the export does with a film's sound once it is in memory: measure, limit, measure.
void loudnessAndLimiter(benchmark::State& state) {
    const auto& samples = take().samples;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> copy = samples;
        state.ResumeTiming();
        const double before = Loudness::integrated(copy, kRate);
        const std::vector<float> limited = Loudness::limit(std::move(copy), kRate, -1.0);
        const Loudness::Measurement after{Loudness::integrated(limited, kRate), Loudness::truePeak(limited, kRate)};
        benchmark::DoNotOptimize(before);
        benchmark::DoNotOptimize(after);
    }
    reportRealtime(state);
}
BENCHMARK(loudnessAndLimiter)->Unit(benchmark::kMillisecond);

// The whole sound stage on the take cut into twenty 30-second segments, reading aside:
// fitting, both measurements, matching gains, high-pass, gain and limiter.
void soundStage(benchmark::State& state) {
    const auto& samples = take().samples;
    const std::size_t pieces = 20;
    const std::size_t length = samples.size() / pieces;
    std::vector<StudioExporter::Segment> segments;
    for (std::size_t i = 0; i < pieces; ++i) segments.push_back({QString::number(i), 0.0, double(length) / kRate});
    const std::vector<double> durations(pieces, double(length) / kRate);
    const StudioExporter::SegmentReader read = [&](const StudioExporter::Segment& segment) {
        const auto from = samples.begin() + std::ptrdiff_t(segment.url.toULongLong() * length);
        return std::vector<float>(from, from + std::ptrdiff_t(length));
    };
    for (auto _ : state) benchmark::DoNotOptimize(StudioExporter::processAudio(segments, durations, ExportSettings{}, read));
    reportRealtime(state);
}
BENCHMARK(soundStage)->Unit(benchmark::kMillisecond);

// Integrated loudness and true peak of the file, reading included: the same work as libebur128
// and FFmpeg's filter below.
void measureFile(benchmark::State& state) {
    const QString path = take().file.path();
    Loudness::Measurement measured;
    const ProcessUsage::Meter meter;
    for (auto _ : state) {
        const std::vector<float> samples = StudioExporter::readAudio(path, 0.0, std::nullopt);
        measured = {Loudness::integrated(samples, kRate), Loudness::truePeak(samples, kRate)};
    }
    reportFile(state, meter.figures());
    state.counters["LUFS"] = measured.integrated;
    state.counters["dBTP"] = measured.truePeak;
}
BENCHMARK(measureFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef CADENZO_HAVE_EBUR128
// libebur128 (integrated loudness and true peak) on the same file, decoded a piece at a time as
// a meter of a file would be fed.
void libebur128File(benchmark::State& state) {
    const QString path = take().file.path();
    double integrated = 0.0;
    double truePeak = 0.0;
    const ProcessUsage::Meter meter;
    for (auto _ : state) {
        const auto reader = MediaSampleReader::open(path, int(kRate), 1);
        ebur128_state* meterState = ebur128_init(1, unsigned(kRate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        if (!reader || !meterState) {
            state.SkipWithError("the file could not be read");
            return;
        }
        std::vector<float> piece;
        while (reader->read(piece)) {
            ebur128_add_frames_float(meterState, piece.data(), piece.size());
            piece.clear();
        }
        ebur128_loudness_global(meterState, &integrated);
        ebur128_true_peak(meterState, 0, &truePeak);
        ebur128_destroy(&meterState);
    }
    reportFile(state, meter.figures());
    state.counters["LUFS"] = integrated;
    state.counters["dBTP"] = 20.0 * std::log10(std::max(truePeak, 1e-12));
}
BENCHMARK(libebur128File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

// FFmpeg's ebur128 filter (integrated loudness and true peak) on the same file, one thread.
void ffmpegEbur128(benchmark::State& state) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("the ffmpeg program is not installed");
        return;
    }
    const QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                                QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-filter_threads"),
                                QStringLiteral("1"), QStringLiteral("-i"), take().file.path(), QStringLiteral("-af"),
                                QStringLiteral("ebur128=peak=true"), QStringLiteral("-f"), QStringLiteral("null"),
                                QStringLiteral("-")};
    QString report;
    const ProcessUsage::Meter meter(true);
    for (auto _ : state) {
        QProcess process;
        process.start(ffmpeg, arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        report = QString::fromUtf8(process.readAllStandardError());
    }
    reportFile(state, meter.figures());
    // The summary at the end: "I: -23.4 LUFS" and, under "True peak:", "Peak: -1.2 dBFS".
    const auto integrated = QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS")).globalMatch(report);
    for (auto it = integrated; it.hasNext();) state.counters["LUFS"] = it.next().captured(1).toDouble();
    const auto peak = QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+) dBFS")).globalMatch(report);
    for (auto it = peak; it.hasNext();) state.counters["dBTP"] = it.next().captured(1).toDouble();
}
BENCHMARK(ffmpegEbur128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
