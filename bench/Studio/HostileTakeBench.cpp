// The memory a hostile take costs, each use in a process of its own so that the peak is its
// own ("peak_MB", the process's largest resident size):
//
//   claimedHoursExport: a 10-second take (a few hundred kilobytes) whose movie header claims
//     ten hours, exported as a film.
//   hugePicture/<use>: a take of one 16000 × 16000 picture, through its thumbnail, its playback
//     and its export (the studio refuses it for its size).
//   hugePictureStrip: eight such takes' thumbnails, as the take strip asks for them.
//
// Run one at a time: benchStudio --benchmark_filter='^claimedHoursExport/' and so on. (The
// ffmpeg program that makes the 16000 × 16000 take needs more than a gigabyte of its own.)
#include "Studio/ExportPipeline.h"
#include "Studio/SegmentPlayer.h"
#include "Studio/TakeFrame.h"
#include "StudioUI/TakeThumbnail.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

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

}  // namespace
