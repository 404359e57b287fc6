#pragma once

#include "MediaFixtures.h"
#include "SoundSignals.h"
#include "TestSupport.h"

#include "Platform/Media/MediaWriter.h"
#include "Studio/ProjectStore.h"
#include "Studio/RecordingProject.h"

#include <QDir>
#include <QString>

#include <cmath>
#include <optional>
#include <vector>

// Takes on disk for the exporter's tests: small movie files with a sound of the test's own,
// in a project folder of a store made for the test.
namespace ExportFixtures {

// A take of `seconds` of 160 × 120 test pictures (none when `pictures` is false) and the
// given sound (none: a take recorded without a microphone).
inline bool writeTake(const QString& path, double seconds, const std::optional<std::vector<float>>& sound,
                      bool pictures = true, int rotationDegrees = 0) {
    MediaVideoSettings video;
    video.width = 160;
    video.height = 120;
    video.preset = QStringLiteral("ultrafast");
    video.rotationDegrees = rotationDegrees;
    auto writer = MediaWriter::create(path, pictures ? std::optional(video) : std::nullopt,
                                      sound ? std::optional(MediaAudioSettings{}) : std::nullopt);
    if (!writer) return false;
    if (pictures) {
        const auto frames = MediaFixtures::frames(QStringLiteral("testsrc2=size=160x120:rate=30:duration=%1").arg(seconds));
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (!writer->writeVideo(frames[i], std::int64_t(i))) return false;
    }
    if (sound && !writer->writeAudio(sound->data(), int(sound->size()), 0)) return false;
    return writer->finish();
}

// Speech as auto-trim hears it: a voiced buzz (150 Hz with harmonics, peaks near 0.3) from
// `speechFrom` to `speechTo` seconds over a noise floor near -55 dBFS RMS.
inline std::vector<float> speechAndSilence(double seconds, double speechFrom, double speechTo, double floor = 0.003) {
    std::vector<float> samples = SoundSignals::noise(seconds, floor, 9);
    const auto from = std::size_t(std::llround(speechFrom * 48000.0));
    const auto to = std::min(samples.size(), std::size_t(std::llround(speechTo * 48000.0)));
    for (std::size_t i = from; i < to; ++i) {
        double buzz = 0.0;
        for (int h = 1; h <= 6; ++h) buzz += std::sin(2.0 * M_PI * 150.0 * h * double(i) / 48000.0) / h;
        samples[i] += float(0.12 * buzz);
    }
    return samples;
}

// A store in a fresh folder, with the folder of one project in it for take files.
struct Film {
    QString root;
    ProjectStore store;
    RecordingProject project;

    explicit Film(const QString& name)
        : root(TestSupport::freshFolder(name)), store(root),
          project(RecordingProject::make(QStringLiteral("Film"), QDateTime::currentDateTimeUtc())) {
        project.exportSettings.autoTrim = false;
        QDir().mkpath(store.takesFolder(project.id));
    }

    // Where a path relative to the project folder lies.
    QString path(const QString& relative) const { return store.projectFolder(project.id) + QLatin1Char('/') + relative; }

    // A step whose only take is `take`.
    Take& addStep(Take take) {
        RecordingStep step = RecordingStep::make(QStringLiteral("Step"), QStringLiteral("Text"));
        step.takes = {std::move(take)};
        project.steps.push_back(step);
        return project.steps.back().takes.back();
    }
};

inline Take take(const QString& file, double trimIn = 0.0, std::optional<double> trimOut = std::nullopt,
                 QStringList subclips = {}) {
    Take result = Take::make(file, 1.0, QDateTime::currentDateTimeUtc(), std::move(subclips));
    result.trimIn = trimIn;
    result.trimOut = trimOut;
    return result;
}

}  // namespace ExportFixtures
