#pragma once

#include "Caption.h"
#include "Framing.h"
#include "Loudness.h"
#include "ProjectStore.h"
#include "RecordingProject.h"
#include "StudioExporter.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The export of a project's film: one MPEG-4 file in which the selected takes follow each
// other, cut and scaled to the frame, with the captions drawn in and the sound evened out and
// brought to its loudness target.
//
// The stages, in order: the segments; the picture stage (ExportVideo.h), which reads every
// take's picture; the sound stage (ExportAudio.h) into a temporary sound file, which becomes the
// film's sound track; the render settings (RenderSettings.h) and the captions
// (CaptionImage.h); then every frame is decoded, turned, cut, scaled, given its captions and
// encoded (H.264, or HEVC when the project asks for it), with the sound in AAC, into a file
// whose index lies at its front. The film is written under a temporary name in the destination
// folder and renamed over the destination only when it is complete: a failed or cancelled
// export leaves no partial file, and a film already there stays as it was.
namespace StudioExporter {

struct Result {
    QString url;                          // the film file: the destination folder and the film's safe name
    double duration = 0.0;                // seconds: the segments' lengths on the film's time line
    QSize renderSize;                     // pixels; both even
    Loudness::Measurement loudnessBefore;  // of the takes' sound joined as recorded
    Loudness::Measurement loudnessAfter;   // of the sound read back from the film

    friend bool operator==(const Result&, const Result&) = default;
};

// What an export running on its worker thread shares with the thread that waits for it: the
// cancel flag, checked before each stage and each frame, and the progress. Safe to use from
// any thread.
class ExportMonitor {
public:
    // Asks the export to stop; it ends soon with ExportError::failed and the cancelled text.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    // From the export: a stage was reached (0.1 after the picture stage, 0.3 after the sound
    // stage, 1.0 once the film is in place), or this share of the frames is encoded.
    void reportStage(double fraction);
    void reportEncoded(double share) { m_encoded.store(share); }

    // The stages reached since the last call, in order.
    std::vector<double> takeStages();
    // The share of the frames encoded so far.
    double encoded() const { return m_encoded.load(); }

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<double> m_encoded{0.0};
    std::mutex m_mutex;
    std::vector<double> m_stages;
};

// The exporter's progress, delivered on the thread that made the poll (the interface thread):
// each pass hands on the stages reached since the last one, then, while the frames are being
// encoded, 0.3 + 0.7 × their encoded share. Fractions never go back.
class ProgressPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 200;

    ProgressPoll(std::shared_ptr<ExportMonitor> monitor, std::function<void(double)> progress,
                 QObject* parent = nullptr);

    // Polls at once, then every 0.2 s until stop().
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }

    // One pass.
    void pollProgress();

private:
    void deliver(double fraction);

    std::shared_ptr<ExportMonitor> m_monitor;
    std::function<void(double)> m_progress;
    QTimer m_timer;
    double m_last = 0.0;
    bool m_encoding = false;
};

// The film's file name made safe to use inside the destination folder: path separators
// become "-", control characters are dropped, and leading dots and white space are removed;
// a name longer than a file name may be is shortened before its extension. Empty when
// nothing usable is left.
QString safeFilmName(const QString& name);

// Exports the project's film into `folder` as `fileName` (made safe with safeFilmName), with
// the frame of `aspect` (none: the project's framing) and `captions` drawn in by the
// project's caption style. Blocks until the film is written: run it off the interface thread.
// Throws ExportError::nothingToExport when no step has a usable take, ExportError::noVideo
// for a take without pictures, ExportError::failed when the film cannot be named, written,
// encoded or put in place, or the export was cancelled, and MediaFailure for a take that
// cannot be read.
Result exportFilm(const RecordingProject& project, const ProjectStore& store, const QString& folder,
                  const QString& fileName, std::optional<Framing::Aspect> aspect, const QList<Caption>& captions,
                  ExportMonitor& monitor);

// The same on the shared thread pool, awaited on the calling (interface) thread, where
// `progress` is called through a ProgressPoll. Only `monitor` cancels it: a dropped task runs
// on to its end (a caller that goes away cancels its monitor).
QCoro::Task<Result> exportFilm(RecordingProject project, ProjectStore store, QString folder, QString fileName,
                               std::optional<Framing::Aspect> aspect, QList<Caption> captions,
                               std::function<void(double)> progress, std::shared_ptr<ExportMonitor> monitor = {});

}  // namespace StudioExporter
