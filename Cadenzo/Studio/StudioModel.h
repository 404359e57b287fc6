#pragma once

#include "OutputPrivacy.h"
#include "CaptionTranscriber.h"
#include "ExportPipeline.h"
#include "ProjectStore.h"
#include "RecordingProject.h"
#include "StudioExporter.h"
#include "StudioRecorder.h"
#include "TTSEngine.h"
#include "TimedWord.h"

#include "Platform/Clock.h"
#include "Prompter/StudioPrompter.h"
#include "Scripts/Script.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// The model of one studio window: the recording project it edits, the selected step, the
// recording and export phases, the spoken guide's mode and automatic stop, and the parts that
// record, speak and show the text. Main thread only; observable properties signal only on a
// real change, except `project`, whose edits in place always signal.
//
// Failures the user must see (a project that could not be saved, a recording the camera
// refused) land in `errorMessage`, already localised, until dismissed.
class StudioModel final : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { idle, guiding, countdown, recording, saving };
        Kind kind = Kind::idle;
        std::optional<int> sentence;  // guiding and recording: the sentence, none for the whole step
        int seconds = 0;              // countdown: seconds left

        static Phase idle() { return {}; }
        static Phase guiding(std::optional<int> sentence) { return {Kind::guiding, sentence, 0}; }
        static Phase countdown(int seconds) { return {Kind::countdown, std::nullopt, seconds}; }
        static Phase recording(std::optional<int> sentence) { return {Kind::recording, sentence, 0}; }
        static Phase saving() { return {Kind::saving, std::nullopt, 0}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    struct ExportPhase {
        enum class Kind { idle, transcribing, exporting, done, failed };
        Kind kind = Kind::idle;
        double fraction = 0.0;  // exporting
        QString summary;        // done
        QStringList files;      // done
        QString message;        // failed

        static ExportPhase idle() { return {}; }
        static ExportPhase transcribing() { return with(Kind::transcribing); }
        static ExportPhase exporting(double fraction) {
            ExportPhase p = with(Kind::exporting);
            p.fraction = fraction;
            return p;
        }
        static ExportPhase done(QString summary, QStringList files) {
            ExportPhase p = with(Kind::done);
            p.summary = std::move(summary);
            p.files = std::move(files);
            return p;
        }
        static ExportPhase failed(QString message) {
            ExportPhase p = with(Kind::failed);
            p.message = std::move(message);
            return p;
        }
        static ExportPhase with(Kind kind) {
            ExportPhase p;
            p.kind = kind;
            return p;
        }
        friend bool operator==(const ExportPhase&, const ExportPhase&) = default;
    };

    enum class GuideMode { off, wholeStep, sentences };
    static QString rawValue(GuideMode mode);
    // "off" and "sentences"; anything else is wholeStep.
    static GuideMode guideMode(const QString& raw);
    static QList<GuideMode> allGuideModes() { return {GuideMode::off, GuideMode::wholeStep, GuideMode::sentences}; }

    enum class Preset { vertical, landscape, square };
    static QString rawValue(Preset preset);
    static QString frameRatio(Preset preset);  // "9:16", "16:9", "1:1"
    static QList<Preset> allPresets() { return {Preset::vertical, Preset::landscape, Preset::square}; }

    // The undo record of a deleted take.
    struct RemovedTake {
        Take take;
        QUuid step;
        int index = 0;
        bool wasSelected = false;
        friend bool operator==(const RemovedTake&, const RemovedTake&) = default;
    };

    // A merge or split that would drop takes, waiting for the user's answer.
    struct StepChange {
        enum class Kind { merge, split };
        Kind kind = Kind::merge;
        int step = 0;
        int sentence = 0;      // split: the sentence the new step begins with
        QList<Take> dropped;   // the takes that would leave the project
        friend bool operator==(const StepChange&, const StepChange&) = default;
    };

    // What the model reaches the system through; tests hand in fakes.
    struct Services {
        std::shared_ptr<Clock> clock;                            // default: the system clock
        std::shared_ptr<TTSEngine> tts;                          // default: an AppleTTSEngine
        std::function<OutputPrivacy::Value()> outputPrivacy;     // default: OutputPrivacy::current()
        std::function<std::optional<double>(const QString&)> mediaDuration;  // default: the media probe
        // The film's segments, made off the interface thread. Default: StudioExporter::segments().
        std::function<QCoro::Task<std::vector<StudioExporter::Segment>>(RecordingProject, ProjectStore)> segments;
        // The words heard in the segments; `script` is the text they read. Default:
        // CaptionTranscriber::transcribe() with the system's recognisers.
        std::function<QCoro::Task<QList<TimedWord>>(std::vector<StudioExporter::Segment> segments, QString language,
                                                    QString script, std::shared_ptr<CaptionTranscriber::CancelFlag>)>
            transcribe;
        // Writes the film. Default: StudioExporter::exportFilm().
        std::function<QCoro::Task<StudioExporter::Result>(
            RecordingProject, ProjectStore, QString folder, QString fileName, std::optional<Framing::Aspect>,
            QList<Caption>, std::function<void(double)> progress, std::shared_ptr<StudioExporter::ExportMonitor>)>
            exportFilm;
    };

    static constexpr double kCountdownTick = 1.0;
    static constexpr double kPollSeconds = 0.1;
    static constexpr double kAutoStopSilence = 1.0;
    static constexpr double kCaptionsPause = 0.4;
    static constexpr double kShortestEditedCaption = 0.2;

    // `prompter` is held weakly: it must be a QObject, and once it is destroyed the model
    // works without a prompter.
    StudioModel(RecordingProject project, ProjectStore store, StudioPrompter* prompter,
                std::shared_ptr<StudioRecorder> recorder, Services services = {}, QObject* parent = nullptr);
    ~StudioModel() override;

    // --- making projects ---
    static RecordingProject makeProject(const Script& script, const QDateTime& now);
    static RecordingProject project(const Script& script, const std::optional<RecordingProject>& existing,
                                    const QDateTime& now);

    // --- state ---
    const RecordingProject& project() const { return m_project; }
    void setProject(RecordingProject project);
    const std::optional<QUuid>& selectedStepID() const { return m_selectedStepID; }
    void setSelectedStepID(std::optional<QUuid> id);
    GuideMode guideMode() const { return m_guideMode; }
    void setGuideMode(GuideMode mode);  // stores "studio.guideMode" every time
    bool advancesAfterTake() const { return m_advancesAfterTake; }
    void setAdvancesAfterTake(bool advances);
    bool autoStop() const { return m_autoStop; }
    void setAutoStop(bool on);  // stores "studio.autoStop" every time
    const Phase& phase() const { return m_phase; }
    const ExportPhase& exportPhase() const { return m_exportPhase; }
    void setExportPhase(ExportPhase phase);
    bool speakerWarning() const { return m_speakerWarning; }
    void setSpeakerWarning(bool warning);
    bool speakersConfirmed() const { return m_speakersConfirmed; }
    void setSpeakersConfirmed(bool confirmed) { m_speakersConfirmed = confirmed; }
    bool isTranscribing() const { return m_isTranscribing; }
    void setTranscribing(bool transcribing);
    const std::optional<StepChange>& pendingStepChange() const { return m_pendingStepChange; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void dismissError();

    const ProjectStore& store() const { return m_store; }
    StudioRecorder& recorder() const { return *m_recorder; }
    TTSEngine& tts() const { return *m_tts; }
    Clock& clock() const { return *m_clock; }
    // The prompter, or none once it is gone.
    StudioPrompter* prompter() const;
    bool stopRequested() const { return m_stopRequested; }
    const std::optional<double>& reachedEndAt() const { return m_reachedEndAt; }

    // The script text: the project's, else its steps' texts joined with line breaks.
    QString scriptText() const;
    std::optional<int> selectedStepIndex() const;
    std::optional<RecordingStep> selectedStep() const;

    // Stamps and stores the project. A failure leaves the project in memory as it is and shows
    // its reason in `errorMessage`; the next save that succeeds clears it.
    void save();
    // The selected step, or its sentence `sentence`, on the prompter.
    void showOnPrompter(std::optional<int> sentence = std::nullopt);

    // --- steps and takes (StudioModelSteps.cpp) ---
    // Merge and split change steps only while idle. When they would drop takes they wait for
    // confirmStepChange(), which also deletes the dropped takes' files, or cancelStepChange().
    void mergeStep(int index);
    void splitStep(int index, int sentence);
    void confirmStepChange();
    void cancelStepChange();
    void resplit(const QStringList& splitBefore);
    void moveSteps(const QSet<int>& fromOffsets, int toOffset);
    void selectTake(const QUuid& take, const QUuid& step);
    void toggleStar(const QUuid& take, const QUuid& step);
    void setTrim(const QUuid& take, const QUuid& step, double trimIn, double trimOut);
    std::optional<RemovedTake> deleteTake(const QUuid& take, const QUuid& step);
    void restore(const RemovedTake& removed);
    // The take's file, or none when its path leads out of the project folder.
    std::optional<QString> url(const Take& take) const;

    // --- recording (StudioModelRecording.cpp) ---
    void record();
    void stop();
    void trackedWordReached(int index, int count);

    // --- captions (StudioModelCaptions.cpp) ---
    // Makes the project's captions from the selected takes: transcribes the film's segments and
    // builds captions from the words against the steps' texts, stores them with the takes'
    // signature and saves. A failure keeps the old captions; `isTranscribing` is true meanwhile.
    // The recognition stops when the model goes (its window closes, the program quits).
    QCoro::Task<> generateCaptions();
    // Moves a caption's edges by signed seconds, within its neighbours, keeping at least 0.2 s.
    void nudgeCaption(const QUuid& id, double start, double end);
    void markReviewed(const QUuid& id);
    // Cuts a caption of two or more words in two: at its line break, else in the middle.
    void splitCaption(const QUuid& id);
    // Joins a caption with the next when the two fit on one line; false otherwise.
    bool mergeCaption(const QUuid& id);
    // Replaces a caption's text; a text of several lines becomes one caption a line, sharing the
    // caption's time, and a blank text removes the caption.
    void setCaptionText(const QUuid& id, const QString& text);
    // Logs the pause and waits 0.4 s on the model's clock before captions are made.
    QCoro::Task<> pauseTrackingForCaptions();
    void endTranscribing();
    // The steps' texts joined with line feeds, and "he" when that text reads right to left, else "en".
    QString captionScript() const;
    static QString captionLanguage(const QString& script);

    // --- export (StudioModelExport.cpp) ---
    // Exports the film in the preset's frame into `folder` as "<title> <ratio>.mp4" (the ratio
    // with "x", as "Launch 9x16.mp4"), with captions reused while the selected takes are those
    // they were made from, else made anew, and the SubRip and WebVTT files beside it when the
    // project wants them. Progress, result and failure land in `exportPhase`. Does nothing
    // while an export runs. (The film's name is made safe to use inside the folder.)
    void exportFilm(Preset preset, const QString& folder);
    // Stops a running export: its phase goes back to idle and nothing more is written.
    void cancelExport();
    bool isExporting() const { return m_exportTask.has_value(); }
    // The film's name without extension: the title, a blank and the preset's ratio with "x".
    QString exportBaseName(Preset preset) const;
    static Framing::Aspect aspect(Preset preset);
    // Sets `exporting(fraction)`, later on the main thread, while the phase is still exporting.
    void reportExportProgress(double fraction);
    // The loudness before and after, as the localised summary of a finished export.
    static QString exportSummary(const StudioExporter::Result& result);

signals:
    void projectChanged();
    void selectedStepIDChanged();
    void guideModeChanged();
    void advancesAfterTakeChanged();
    void autoStopChanged();
    void phaseChanged();
    void exportPhaseChanged();
    void speakerWarningChanged();
    void isTranscribingChanged();
    void pendingStepChangeChanged();
    void errorMessageChanged();

private:
    struct FlowControl;
    struct FlowWait;

    void editProject(const std::function<void(RecordingProject&)>& edit);
    void setPhase(Phase phase);
    void setPendingStepChange(std::optional<StepChange> change);
    void setErrorMessage(std::optional<QString> message, bool fromSave);
    std::optional<int> stepIndex(const QUuid& id) const;
    void applyStepChange(const StepChange& change);
    void recomputeSplitKeys();
    void showStep(const QUuid& stepID, std::optional<int> sentence);
    bool saveProject();
    std::optional<qsizetype> captionIndex(const QUuid& id) const;

    QCoro::Task<> runFlow(int position);
    struct ExportControl;
    QCoro::Task<> exportFlow(Preset preset, QString folder);
    void stopExport();
    QCoro::Task<bool> recordClip(QString file, QString text, int countdown, std::optional<int> sentence);
    FlowWait wait(double seconds);

    RecordingProject m_project;
    std::optional<QUuid> m_selectedStepID;
    GuideMode m_guideMode = GuideMode::wholeStep;
    bool m_advancesAfterTake = false;
    bool m_autoStop = true;
    Phase m_phase;
    ExportPhase m_exportPhase;
    bool m_speakerWarning = false;
    std::shared_ptr<StudioRecorder> m_recorder;
    std::shared_ptr<TTSEngine> m_tts;
    ProjectStore m_store;
    StudioPrompter* m_prompter = nullptr;
    QPointer<QObject> m_prompterObject;
    std::shared_ptr<Clock> m_clock;
    std::function<OutputPrivacy::Value()> m_outputPrivacy;
    std::function<std::optional<double>(const QString&)> m_mediaDuration;
    decltype(Services::segments) m_segments;
    decltype(Services::transcribe) m_transcribe;
    decltype(Services::exportFilm) m_exportFilm;
    std::optional<QCoro::Task<>> m_exportTask;
    std::shared_ptr<ExportControl> m_exportControl;
    // The caption generation running, stopped with the model.
    std::shared_ptr<CaptionTranscriber::CancelFlag> m_captionsCancel;
    std::optional<QCoro::Task<>> m_flow;
    std::shared_ptr<FlowControl> m_control;
    bool m_stopRequested = false;
    bool m_speakersConfirmed = false;
    std::optional<double> m_reachedEndAt;
    bool m_isTranscribing = false;
    std::optional<StepChange> m_pendingStepChange;
    std::optional<QString> m_errorMessage;
    bool m_errorFromSave = false;
};
