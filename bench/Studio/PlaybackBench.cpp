// The studio's player on a film of two 1080p takes, each trimmed to 10 s (the library's test
// pictures at 30 per second with a tone), the process held to two processors.
//
//   playbackDrops: plays the 20 s film from its start to its end in real time, the sound pulled
//     by a device that plays at the real rate and leads the time as a sound card would. Counts the
//     pictures shown and those decoded but skipped because a later one was already due (the goal
//     is none), and the processor time per second of film.
//   seekLatency: from a seek to a random place (paused) to the picture due there on screen.

#include "Platform/Clock.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/SoundOutput.h"
#include "Studio/SegmentPlayer.h"
#include "Studio/StudioExporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kTakeSeconds = 10.5;
constexpr double kKeptSeconds = 10.0;

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void holdToTwoProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
    sched_setaffinity(0, sizeof set, &set);
}

bool writeTake(const QString& path) {
    MediaVideoSettings video;
    video.width = 1920;
    video.height = 1080;
    video.preset = QStringLiteral("ultrafast");
    auto writer = MediaWriter::create(path, video, MediaAudioSettings{});
    if (!writer) return false;
    auto input = MediaInput::open(MediaInputSpec{
        QStringLiteral("lavfi"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=%1").arg(kTakeSeconds), {}});
    if (!input) return false;
    std::int64_t index = 0;
    for (MediaFrame frame = input->read(); !frame.isNull(); frame = input->read())
        if (!writer->writeVideo(frame, index++)) return false;
    std::vector<float> tone(std::size_t(kTakeSeconds * 48000));
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.1 * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0));
    return writer->writeAudio(tone.data(), int(tone.size()), 0) && writer->finish();
}

// The two-take film, written once per run.
const StudioExporter::PreviewItem& film() {
    static QTemporaryDir folder;
    static const StudioExporter::PreviewItem item = [] {
        const QString a = folder.filePath(QStringLiteral("a.mov"));
        const QString b = folder.filePath(QStringLiteral("b.mov"));
        if (!writeTake(a) || !writeTake(b)) return StudioExporter::PreviewItem{};
        return StudioExporter::previewItem({{a, 0.25, 0.25 + kKeptSeconds}, {b, 0.25, 0.25 + kKeptSeconds}});
    }();
    return item;
}

// A sound device that plays at the real rate: every 10 ms it pulls what the time since its start
// asks for and counts it as played.
class PacedSoundOutput final : public SoundOutput {
public:
    bool start(int sampleRate, Pull pull) override {
        m_rate = sampleRate;
        m_pull = std::move(pull);
        m_played = 0;
        m_elapsed.start();
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { feed(); });
        m_timer.start();
        return true;
    }
    void setPaused(bool) override {}
    void stop() override { m_timer.stop(); }
    double playedSeconds() const override { return double(m_played) / m_rate; }

private:
    void feed() {
        const auto due = std::int64_t(m_elapsed.nsecsElapsed() * 1e-9 * m_rate);
        if (due <= m_played) return;
        m_block.assign(std::size_t(due - m_played), 0.0f);
        m_pull(m_block.data(), m_block.size());
        m_played = due;
    }

    int m_rate = 48000;
    Pull m_pull;
    std::int64_t m_played = 0;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    std::vector<float> m_block;
};

SegmentPlayer::Services services() {
    SegmentPlayer::Services s;
    s.clock = systemClock();
    s.soundOutput = [] { return std::make_unique<PacedSoundOutput>(); };
    return s;
}

void playbackDrops(benchmark::State& state) {
    holdToTwoProcessors();
    const auto& item = film();
    if (item.video.empty()) {
        state.SkipWithError("the film could not be written");
        return;
    }
    double shown = 0, dropped = 0, cpu = 0, wall = 0;
    for (auto _ : state) {
        SegmentPlayer player(services());
        player.replaceCurrentItem(item);
        QElapsedTimer elapsed;
        const double cpuBefore = processorSeconds();
        elapsed.start();
        player.play();
        QEventLoop loop;
        QObject::connect(&player, &SegmentPlayer::playingChanged, &loop, [&] {
            if (!player.isPlaying()) loop.quit();
        });
        QTimer::singleShot(int((item.durationSeconds + 10) * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        cpu += processorSeconds() - cpuBefore;
        wall += elapsed.nsecsElapsed() * 1e-9;
        shown += double(player.shownFrames());
        dropped += double(player.droppedFrames());
    }
    const double runs = double(state.iterations());
    state.counters["filmSeconds"] = item.durationSeconds;
    state.counters["wallSeconds"] = wall / runs;
    state.counters["picturesShown"] = shown / runs;
    state.counters["picturesDropped"] = dropped / runs;
    state.counters["cpuPerFilmSecond"] = cpu / runs / item.durationSeconds;
}
BENCHMARK(playbackDrops)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void seekLatency(benchmark::State& state) {
    holdToTwoProcessors();
    const auto& item = film();
    if (item.video.empty()) {
        state.SkipWithError("the film could not be written");
        return;
    }
    SegmentPlayer player(services());
    player.replaceCurrentItem(item);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0.0, item.durationSeconds);
    std::vector<double> latencies;
    for (auto _ : state) {
        const double to = anywhere(random);
        const qint64 shownBefore = player.shownFrames();
        QElapsedTimer elapsed;
        elapsed.start();
        player.seek(to);
        while (player.shownFrames() == shownBefore && elapsed.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        latencies.push_back(elapsed.nsecsElapsed() * 1e-6);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["medianMs"] = latencies[latencies.size() / 2];
    state.counters["worstMs"] = latencies.back();
}
BENCHMARK(seekLatency)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

}  // namespace
