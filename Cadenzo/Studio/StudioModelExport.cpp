// The export flow: captions reused or made, the film written by the exporter, the caption
// files beside it, and the phase the export sheet shows.

#include "StudioModel.h"

#include "CaptionBuilder.h"
#include "CaptionFiles.h"

#include "Platform/AtomicFile.h"
#include "Platform/Localization.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cmath>

// Shared by the model and one run of the export flow.
struct StudioModel::ExportControl {
    // The flow reads this after its waits to tell a cancellation from a failure.
    bool cancelled = false;  // by the user, or the model is gone
    std::shared_ptr<CaptionTranscriber::CancelFlag> transcription = std::make_shared<CaptionTranscriber::CancelFlag>();
    std::shared_ptr<StudioExporter::ExportMonitor> monitor = std::make_shared<StudioExporter::ExportMonitor>();

    void cancel() {
        // Set before the two calls below, so a flow that goes on because of them already sees that
        // it was cancelled.
        cancelled = true;
        transcription->cancel();
        monitor->cancel();
    }
};

namespace {

// Our own errors carry a text for the user; for others what() is read as UTF-8.
QString describe(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) return localized->localizedDescription();
    return QString::fromUtf8(error.what());
}

// An infinite or undefined level has no useful number, so a dash is shown in its place.
QString loudness(double value) { return std::isfinite(value) ? QString::asprintf("%.1f", value) : QStringLiteral("\u2013"); }

// Where a caption file of the film goes: its safe name inside the folder, or none.
std::optional<QString> besideFilm(const QString& folder, const QString& name) {
    // The cleaned name is checked again after it is joined to the folder: if it still held a
    // separator, as in "a/b.srt", its parent would be another folder and no path is returned.
    const QString safe = StudioExporter::safeFilmName(name);
    if (safe.isEmpty()) return std::nullopt;
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString path = base + QLatin1Char('/') + safe;
    if (QFileInfo(path).absolutePath() != base) return std::nullopt;
    return path;
}

}  // namespace

Framing::Aspect StudioModel::aspect(Preset preset) {
    switch (preset) {
    case Preset::vertical: return Framing::Aspect::vertical;
    case Preset::square: return Framing::Aspect::square;
    case Preset::landscape: break;
    }
    // Reached for landscape, and also for a value outside the enum, so there is always a result.
    return Framing::Aspect::landscape;
}

QString StudioModel::exportBaseName(Preset preset) const {
    // The colon is not allowed in Windows file names, so a ratio written 9:16 becomes 9x16. The
    // film and its caption files share this base name.
    return m_project.title + QLatin1Char(' ') + frameRatio(preset).replace(QLatin1Char(':'), QLatin1Char('x'));
}

QString StudioModel::exportSummary(const StudioExporter::Result& result) {
    return Localization::format(QStringLiteral("studio.export.summary %@ %@ %@ %@"),
                                {loudness(result.loudnessBefore.integrated), loudness(result.loudnessBefore.truePeak),
                                 loudness(result.loudnessAfter.integrated), loudness(result.loudnessAfter.truePeak)});
}

// The change is put off to the event loop, and Qt drops it if the model is destroyed first. By
// then the export may have ended or been cancelled, so the phase is tested on arrival; otherwise
// late progress would bring the exporting phase back.
void StudioModel::reportExportProgress(double fraction) {
    QTimer::singleShot(0, this, [this, fraction] {
        if (m_exportPhase.kind == ExportPhase::Kind::exporting) setExportPhase(ExportPhase::exporting(fraction));
    });
}

void StudioModel::exportFilm(Preset preset, const QString& folder) {
    // One export at a time: a call made while the slot is taken does nothing. After cancelExport
    // the slot stays taken until the flow has reached its end, even though the phase already says
    // idle.
    if (m_exportTask) return;
    m_exportControl = std::make_shared<ExportControl>();
    m_exportTask = exportFlow(preset, folder);
    // A flow that ended before it first waited has already let go of its slot.
    if (m_exportTask && m_exportTask->isReady()) m_exportTask.reset();
}

// The sheet goes idle at once, without waiting for the flow, which notices the cancel after its
// current wait and then frees the slot.
void StudioModel::cancelExport() {
    stopExport();
    setExportPhase(ExportPhase::idle());
}

void StudioModel::stopExport() {
    if (m_exportControl) m_exportControl->cancel();
}

// Captions come first, reused or made, then the film, then the caption files. The flow can outlive
// the model, so after each wait self is tested before a member is used, while control is held here
// and can be read either way.
QCoro::Task<> StudioModel::exportFlow(Preset preset, QString folder) {
    const QPointer<StudioModel> self(this);
    const std::shared_ptr<ExportControl> control = m_exportControl;
    // Every way out: the task slot is free again (unless the model is gone).
    const auto finish = [&](std::optional<ExportPhase> phase) {
        if (!self) return;
        if (phase) setExportPhase(*phase);
        m_exportTask.reset();
        // The control is let go just when it is still this run's own.
        if (m_exportControl == control) m_exportControl.reset();
    };
    // The failure rule: a cancellation, or any failure after the user cancelled, goes back to
    // idle without a message; anything else is logged and shown.
    const auto fail = [&](const std::exception* error) {
        if (control->cancelled || !error) return finish(ExportPhase::idle());
        const QString text = describe(*error);
        TrackingLog::write(QStringLiteral("studio: export failed: ") + text);
        finish(ExportPhase::failed(text));
    };

    std::optional<QList<Caption>> reusable;
    // Captions are reused if there are some and they were made from the takes selected now.
    // Choosing another take changes the signature and has them made again.
    if (!m_project.captions.isEmpty() && m_project.captionsMadeFrom &&
        *m_project.captionsMadeFrom == m_project.selectedTakesSignature())
        reusable = m_project.captions;
    TrackingLog::write(reusable ? QStringLiteral("studio: captions reused (%1, same takes)").arg(reusable->size())
                                : QStringLiteral("studio: making captions"));
    const ExportSettings& settings = m_project.exportSettings;
    // With no caption style and no subtitle files, the takes are not heard at all, and the film
    // goes out with whatever captions could be reused.
    const bool needed = settings.captionStyle != ExportSettings::CaptionStyle::none || settings.writeSubtitleFiles;
    QList<Caption> captions = reusable.value_or(QList<Caption>());

    if (needed && !reusable) {
        setExportPhase(ExportPhase::transcribing());
        // Every wait below awaits a task made in a statement of its own: the compiler mishandles
        // temporaries inside an awaited expression (they can be destroyed twice).
        QCoro::Task<> pause = pauseTrackingForCaptions();
        co_await pause;
        if (!self || control->cancelled) co_return fail(nullptr);

        std::vector<StudioExporter::Segment> segments;
        // The error is kept until self has been tested, so a model that is gone neither logs nor
        // shows a failure.
        std::exception_ptr segmentError;
        try {
            QCoro::Task<std::vector<StudioExporter::Segment>> making = m_segments(m_project, m_store);
            segments = co_await making;
        } catch (...) {
            segmentError = std::current_exception();
        }
        if (!self) co_return;
        // Without segments there is nothing to hear, so this ends the export, unlike a failed
        // transcription further down.
        if (segmentError) {
            try {
                std::rethrow_exception(segmentError);
            } catch (const std::exception& error) {
                co_return fail(&error);
            } catch (...) {
                co_return fail(nullptr);
            }
        }

        const QString script = captionScript();
        const QString language = captionLanguage(script);
        // Counted now, because the segments are moved into the transcriber before the log line
        // needs the number.
        const qsizetype segmentCount = qsizetype(segments.size());
        QList<TimedWord> words;
        std::optional<QString> transcriptionError;
        try {
            QCoro::Task<QList<TimedWord>> hearing = m_transcribe(std::move(segments), language, script, control->transcription);
            words = co_await hearing;
        } catch (const std::exception& error) {
            transcriptionError = describe(error);
        } catch (...) {
            transcriptionError = QStringLiteral("unknown error");
        }
        if (!self) co_return;
        // A cancel while the takes were heard ends the export; nothing is written.
        if (control->cancelled) co_return fail(nullptr);
        // Failed hearing does not stop the export: captions stays empty and the film is still
        // written.
        if (transcriptionError) {
            TrackingLog::write(QStringLiteral("studio: captions failed: ") + *transcriptionError);
        } else {
            TrackingLog::write(QStringLiteral("studio: captions heard %1 words in %2 segments").arg(words.size()).arg(segmentCount));
            // When no words were heard, the project keeps the captions it had, and this film goes
            // out without any.
            if (!words.isEmpty()) {
                const QList<ScriptAlias> aliases = m_project.aliases;
                QCoro::Task<QList<Caption>> building = CaptionBuilder::buildInBackground(script, aliases, words);
                captions = co_await building;
                if (!self) co_return;
                if (control->cancelled) co_return fail(nullptr);
                // Storing the signature with the captions lets the next export of the same takes,
                // in another preset for instance, skip the hearing.
                editProject([&](RecordingProject& project) {
                    project.captions = captions;
                    project.captionsMadeFrom = project.selectedTakesSignature();
                });
                save();
            }
        }
    }

    setExportPhase(ExportPhase::exporting(0.0));
    const QString base = exportBaseName(preset);
    StudioExporter::Result result;
    std::exception_ptr exportError;
    try {
        // The callback holds a guarded pointer, so progress that comes after the model is gone is
        // ignored.
        std::function<void(double)> progress = [self](double fraction) {
            if (self) self->reportExportProgress(fraction);
        };
        QCoro::Task<StudioExporter::Result> exporting = m_exportFilm(
            m_project, m_store, folder, base + QStringLiteral(".mp4"), aspect(preset), captions, std::move(progress),
            control->monitor);
        result = co_await exporting;
    } catch (...) {
        exportError = std::current_exception();
    }
    if (!self) co_return;
    if (exportError) {
        try {
            std::rethrow_exception(exportError);
        } catch (const std::exception& error) {
            co_return fail(&error);
        } catch (...) {
            co_return fail(nullptr);
        }
    }
    // A cancel can arrive just as the film is completed; it still counts, and no caption files are
    // written.
    if (control->cancelled) co_return fail(nullptr);

    QStringList files{result.url};
    if (m_project.exportSettings.writeSubtitleFiles && !captions.isEmpty()) {
        const std::pair<QString, QString> documents[] = {{QStringLiteral(".srt"), srt(captions)},
                                                         {QStringLiteral(".vtt"), webVTT(captions)}};
        for (const auto& [extension, text] : documents) {
            const std::optional<QString> path = besideFilm(folder, base + extension);
            // A name that gives no path is turned into an invalid-argument failure, so both kinds
            // of trouble leave through the same exit below.
            const std::optional<AtomicFile::Failure> failure =
                path ? AtomicFile::write(*path, text.toUtf8()) : std::optional(AtomicFile::Failure{EINVAL, base + extension});
            if (failure) {
                const DescribedError error(failure->description());
                // One failed file ends the export as failed, though the film and any caption file
                // written before it stay on disk.
                co_return fail(&error);
            }
            // The path has a value here, since a missing one has already left through the failure
            // above.
            files << *path;
        }
    }
    TrackingLog::write(QStringLiteral("studio: exported ") + QFileInfo(result.url).fileName() + QLatin1Char(' ') +
                       QString::asprintf("%.1f", result.duration) + QStringLiteral(" s ") +
                       QString::number(result.renderSize.width()) + QLatin1Char('x') +
                       QString::number(result.renderSize.height()) + QStringLiteral(", ") +
                       QString::number(captions.size()) + QStringLiteral(" captions"));
    finish(ExportPhase::done(exportSummary(result), files));
}
