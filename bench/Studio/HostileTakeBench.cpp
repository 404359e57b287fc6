// The memory a hostile take costs, each use in a process of its own so that the peak is its
// own ("peak_MB", the process's largest resident size):
//
//   claimedHoursExport: a 10-second take (a few hundred kilobytes) whose movie header claims
//     ten hours, exported as a film.
//   hugePicture/<use>: a take of one 16000 × 16000 picture, through its thumbnail, its playback
//     and its export (the studio refuses it for its size).
//   hugePictureStrip: eight such takes' thumbnails, as the take strip asks for them.
//   slowSound/<use>: a take of 3 s of pictures whose raw sound says it has one sample a second
//     (its 144,000 samples would last 40 hours), through its sound, its playback, its captions
//     and its export (the studio refuses it for its rate).
//
// Run one at a time: benchStudio --benchmark_filter='^claimedHoursExport/' and so on
// ('^slowSound/1/' for the playback of the slow sound). (The ffmpeg program that makes the
// 16000 × 16000 take needs more than a gigabyte of its own.)
#include "Studio/CaptionTranscriber.h"
#include "Studio/ExportPipeline.h"
#include "Studio/FilmDecoder.h"
#include "Studio/SegmentPlayer.h"
#include "Studio/TakeFrame.h"
#include "StudioUI/TakeThumbnail.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <sys/resource.h>

namespace {

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                        QStringLiteral("-y")} + arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes the movie header of the QuickTime file claim `seconds` (version 0 headers only).
bool claimLength(const QString& path, double seconds) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    const qsizetype header = bytes.indexOf("mvhd");
    if (header < 0 || bytes.at(header + 4) != 0) return false;
    const auto at = [&](qsizetype offset) { return quint32(quint8(bytes.at(header + offset))); };
    const quint32 duration = quint32(seconds * (at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19)));
    for (int i = 0; i < 4; ++i) bytes[header + 20 + i] = char((duration >> (24 - 8 * i)) & 0xff);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

struct Film {
    QTemporaryDir folder;
    ProjectStore store{folder.path() + QStringLiteral("/Projects")};
    RecordingProject project = RecordingProject::make(QStringLiteral("Hostile"), QDateTime::currentDateTimeUtc());

    QString take(const QString& name) {
        QDir().mkpath(store.takesFolder(project.id));
        RecordingStep step = RecordingStep::make(QStringLiteral("Step"), QStringLiteral("Text"));
        step.takes = {Take::make(QStringLiteral("takes/") + name, 10.0, QDateTime::currentDateTimeUtc(), {})};
        project.steps.push_back(step);
        return store.takesFolder(project.id) + QLatin1Char('/') + name;
    }
    void exportIt() {
        StudioExporter::ExportMonitor monitor;
        try {
            StudioExporter::exportFilm(project, store, folder.path(), QStringLiteral("film.mp4"), std::nullopt, {}, monitor);
        } catch (const std::exception&) {
        }
    }
};

void claimedHoursExport(benchmark::State& state) {
    Film film;
    const QString take = film.take(QStringLiteral("long.mov"));
    if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=320x240:rate=30:duration=10"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                 QStringLiteral("-i"), QStringLiteral("sine=duration=10"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                 QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-crf"), QStringLiteral("35"),
                 QStringLiteral("-c:a"), QStringLiteral("aac"), take}) ||
        !claimLength(take, 36000.0)) {
        state.SkipWithError("the take could not be made");
        return;
    }
    for (auto _ : state) film.exportIt();
    state.counters["take_KB"] = double(QFile(take).size()) / 1024.0;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(claimedHoursExport)->Unit(benchmark::kSecond)->Iterations(1);

bool writeHugeTake(const QString& path) {
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=gray:size=16000x16000:rate=1:duration=1"), QStringLiteral("-c:v"),
                   QStringLiteral("mjpeg"), QStringLiteral("-pix_fmt"), QStringLiteral("yuvj420p"), path});
}

void hugePicture(benchmark::State& state) {
    Film film;
    const QString take = film.take(QStringLiteral("huge.mov"));
    if (!writeHugeTake(take)) {
        state.SkipWithError("the take could not be made");
        return;
    }
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: takeFrame(take, 0.3, QSize(320, 160)); break;
        case 1: {
            SegmentPlayer player;
            player.replaceCurrentItem(SegmentPlayer::wholeFile(take));
            player.seek(0.0);
            break;
        }
        default: film.exportIt();
        }
    }
    state.SetLabel(state.range(0) == 0 ? "thumbnail" : state.range(0) == 1 ? "playback" : "export");
    state.counters["take_KB"] = double(QFile(take).size()) / 1024.0;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(hugePicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1);

void hugePictureStrip(benchmark::State& state) {
    Film film;
    QStringList takes;
    for (int i = 0; i < 8; ++i) {
        takes << film.take(QStringLiteral("huge%1.mov").arg(i));
        if (i == 0 ? !writeHugeTake(takes.last()) : !QFile::copy(takes.first(), takes.last())) {
            state.SkipWithError("the takes could not be made");
            return;
        }
    }
    // The strip's tiles ask for all eight at once, on the threads the tiles decode on.
    for (auto _ : state) {
        for (const QString& take : std::as_const(takes))
            TakeThumbnail::decoders().start([take] { takeFrame(take, 0.3, QSize(320, 160)); });
        TakeThumbnail::decoders().waitForDone();
    }
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(hugePictureStrip)->Unit(benchmark::kSecond)->Iterations(1);

// 3 s of pictures and of raw float sound at 48 kHz in QuickTime, whose sound description is
// then made to say one sample a second.
bool writeSlowSoundTake(const QString& path) {
    if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=size=320x240:rate=30:duration=3"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                 QStringLiteral("-i"), QStringLiteral("sine=duration=3"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                 QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"),
                 QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("48000"), path}))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    // The rate of a version 0 or 1 sound description: 16.16 fixed point, 28 bytes after its type.
    const qsizetype entry = bytes.indexOf("fl32");
    if (entry < 0) return false;
    bytes[entry + 28] = 0;
    bytes[entry + 29] = 1;
    return file.seek(0) && file.write(bytes) == bytes.size();
}

void slowSound(benchmark::State& state) {
    Film film;
    const QString take = film.take(QStringLiteral("slow.mov"));
    if (!writeSlowSoundTake(take)) {
        state.SkipWithError("the take could not be made");
        return;
    }
    for (auto _ : state) {
        try {
            switch (state.range(0)) {
            case 0: StudioExporter::readAudio(take, 0.0, std::nullopt); break;
            case 1: {
                // Its sound played to the end, or until it fails.
                const auto item = SegmentPlayer::wholeFile(take);
                if (!item) break;
                FilmDecoder decoder(*item, {});
                decoder.start(0.0);
                float block[4096];
                while (!decoder.failure() && !decoder.soundEnded()) {
                    if (decoder.readSound(block, 4096) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                break;
            }
            case 2: CaptionTranscriber::prepareAudio(take); break;
            default: film.exportIt();
            }
        } catch (const std::exception&) {
        }
    }
    const char* uses[] = {"sound", "playback", "captions", "export"};
    state.SetLabel(uses[std::min<int64_t>(state.range(0), 3)]);
    state.counters["take_KB"] = double(QFile(take).size()) / 1024.0;
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(slowSound)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
