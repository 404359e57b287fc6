/*
 * Holds the studio window's state, turns scripts into recording projects and feeds the selected
 * step to the prompter. The setters compare first and signal only on a change, while edits in
 * place go through editProject(), which signals regardless. Saving stamps the project, writes it
 * through the store and turns a failure into the error message. Two settings, the guide mode and
 * the automatic stop, are read when the model is built and written back by their setters. The
 * destructor has to end a waiting recording flow and a running export before the members go.
 */
#include "StudioModel.h"

#include "AppleTTSEngine.h"
#include "StepSplitter.h"
#include "StudioFlow.h"

#include "Platform/Media/MediaProbe.h"
#include "Scripts/ScriptMarkup.h"
#include "Scripts/TextDirection.h"

#include <QSettings>

namespace {

const QString kGuideModeKey = QStringLiteral("studio.guideMode");
const QString kAutoStopKey = QStringLiteral("studio.autoStop");

// On unless a stored value says otherwise: a missing key, or text other than exactly "false",
// gives true.
bool storedAutoStop() {
    const QVariant stored = QSettings().value(kAutoStopKey);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    // The INI store gives Booleans back as text.
    if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("false")) return false;
    return true;
}

// The first sentence of every step after the first: the keys that cut the script the same way.
QStringList splitKeys(const QList<RecordingStep>& steps) {
    QStringList keys;
    // Starts at 1 because the first step begins where the script does and needs no cut. Steps "A.
    // B." and "C. D." give the single key "C.".
    for (qsizetype i = 1; i < steps.size(); ++i) {
        // A copy, since replace() below changes the string in place and the step must keep its
        // line breaks.
        QString text = steps[i].text;
        const QStringList sentences = StepSplitter::sentences(text.replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // A step without a sentence adds no key, so there can be fewer keys than steps after the
        // first.
        if (!sentences.isEmpty()) keys << sentences.first();
    }
    return keys;
}

// A plain call, not a coroutine of its own: it passes the arguments on and returns the task that
// exportFilm() made.
QCoro::Task<StudioExporter::Result> defaultExportFilm(RecordingProject project, ProjectStore store, QString folder,
                                                      QString fileName, std::optional<Framing::Aspect> aspect,
                                                      QList<Caption> captions, std::function<void(double)> progress,
                                                      std::shared_ptr<StudioExporter::ExportMonitor> monitor) {
    return StudioExporter::exportFilm(std::move(project), std::move(store), std::move(folder), std::move(fileName),
                                      aspect, std::move(captions), std::move(progress), std::move(monitor));
}

}  // namespace

// The inverse of guideMode(raw): what is written here must be read back there as the same mode.
// The last mode is returned after the switch, so every path yields a text.
QString StudioModel::rawValue(GuideMode mode) {
    switch (mode) {
    case GuideMode::off:
        return QStringLiteral("off");
    case GuideMode::sentences:
        return QStringLiteral("sentences");
    case GuideMode::wholeStep:
        break;
    }
    return QStringLiteral("wholeStep");
}

// Also decides the mode when nothing is stored: the missing setting reads as an empty string,
// which falls through to wholeStep.
StudioModel::GuideMode StudioModel::guideMode(const QString& raw) {
    if (raw == QLatin1String("off")) return GuideMode::off;
    if (raw == QLatin1String("sentences")) return GuideMode::sentences;
    return GuideMode::wholeStep;
}

QString StudioModel::rawValue(Preset preset) {
    switch (preset) {
    case Preset::vertical:
        return QStringLiteral("vertical");
    case Preset::square:
        return QStringLiteral("square");
    case Preset::landscape:
        break;
    }
    return QStringLiteral("landscape");
}

QString StudioModel::frameRatio(Preset preset) {
    switch (preset) {
    case Preset::vertical:
        return QStringLiteral("9:16");
    case Preset::square:
        return QStringLiteral("1:1");
    case Preset::landscape:
        break;
    }
    return QStringLiteral("16:9");
}

// Each service left empty is replaced by the real one, so a caller need only fill in those it
// wants to change. The body reads m_project, not the parameter, which has been moved from by then.
StudioModel::StudioModel(RecordingProject project, ProjectStore store, StudioPrompter* prompter,
                         std::shared_ptr<StudioRecorder> recorder, Services services, QObject* parent)
    : QObject(parent),
      m_project(std::move(project)),
      m_guideMode(guideMode(QSettings().value(kGuideModeKey).toString())),
      m_autoStop(storedAutoStop()),
      m_recorder(std::move(recorder)),
      m_tts(services.tts ? std::move(services.tts) : std::make_shared<AppleTTSEngine>()),
      m_store(std::move(store)),
      m_prompter(prompter),
      m_clock(services.clock ? std::move(services.clock) : systemClock()),
      m_outputPrivacy(services.outputPrivacy ? std::move(services.outputPrivacy)
                                             : std::function<OutputPrivacy::Value()>([] { return OutputPrivacy::current(); })),
      m_mediaDuration(services.mediaDuration
                          ? std::move(services.mediaDuration)
                          : std::function<std::optional<double>(const QString&)>([](const QString& path) {
                                const auto info = probeMedia(path);
                                // A file that cannot be probed has no length, which is different
                                // from a length of 0.
                                return info ? std::optional<double>(info->durationSeconds) : std::nullopt;
                            })),
      m_segments(services.segments ? std::move(services.segments) : StudioExporter::segmentsInBackground),
      m_transcribe(services.transcribe ? std::move(services.transcribe) : CaptionTranscriber::systemTranscriber()),
      m_exportFilm(services.exportFilm ? std::move(services.exportFilm) : decltype(m_exportFilm)(&defaultExportFilm)) {
    if (prompter) {
        // The QPointer empties itself when the prompter is destroyed, and prompter() hands out the
        // raw pointer only while it is set. A prompter that is no QObject stops a debug build at
        // the assertion; without assertions the model works as if it had none.
        m_prompterObject = dynamic_cast<QObject*>(prompter);
        Q_ASSERT_X(m_prompterObject, "StudioModel", "the prompter must be a QObject");
    }
    if (!m_project.steps.isEmpty()) m_selectedStepID = m_project.steps.first().id;
}

StudioModel::~StudioModel() {
    // A flow still waiting ends without touching the model.
    if (m_control) {
        // Must be set before cancel(): cancel() calls the stored wake function, which resumes the
        // waiting flow right here, inside the destructor, and the flow can learn only from this
        // flag that the model is going.
        m_control->modelGone = true;
        m_control->cancel();
        m_tts->stop();
    }
    // The prompter is not owned and may outlive the model, so the word callback of a running
    // recording is taken off it. prompter() is null when it went first.
    if (StudioPrompter* p = prompter(); p && m_phase.kind == Phase::Kind::recording) p->setOnTrackedWord({});
    // A running export stops: nothing more is heard or written for a closed window.
    stopExport();
}

// --- making projects ---

RecordingProject StudioModel::makeProject(const Script& script, const QDateTime& now) {
    RecordingProject project = RecordingProject::make(script.displayTitle(), now);
    project.scriptID = script.id;
    project.scriptText = script.body;
    project.aliases = script.aliases;
    // The keys are stored with the project, so that project() can later cut a changed script in
    // the same places. They must be set before the next line, which reads them.
    project.splitBefore = StepSplitter::cueSplits(script.body);
    project.steps = StepSplitter::steps(script.body, *project.splitBefore);
    return project;
}

// Opens a script's project: a new one when none exists, else a copy of the existing one with the
// script's present title and aliases, cut again if needed. The existing project itself is not
// changed.
RecordingProject StudioModel::project(const Script& script, const std::optional<RecordingProject>& existing,
                                      const QDateTime& now) {
    if (!existing) return makeProject(script, now);
    RecordingProject project = *existing;
    project.title = script.displayTitle();
    project.aliases = script.aliases;

    QStringList keys;
    if (project.splitBefore) {
        keys = *project.splitBefore;
    } else {
        // A project without stored keys gets them from its present steps once something has been
        // recorded, so the new cut follows the steps the takes belong to. With no takes there is
        // nothing to keep, and the script's cues decide.
        const bool hasTakes = std::any_of(project.steps.begin(), project.steps.end(),
                                          [](const RecordingStep& step) { return !step.takes.isEmpty(); });
        keys = hasTakes ? splitKeys(project.steps) : StepSplitter::cueSplits(script.body);
    }
    // With the same text and stored keys the steps stand as they are. A project without stored
    // keys is split again even when its text has not changed.
    if (project.scriptText && *project.scriptText == script.body && project.splitBefore) return project;
    return project.resplit(script.body, keys).project;
}

// --- state ---

void StudioModel::setProject(RecordingProject project) {
    // The selection is left alone: if the new project lacks the selected step, selectedStepIndex()
    // gives none.
    if (project == m_project) return;
    m_project = std::move(project);
    emit projectChanged();
}

void StudioModel::editProject(const std::function<void(RecordingProject&)>& edit) {
    edit(m_project);
    emit projectChanged();
}

void StudioModel::setSelectedStepID(std::optional<QUuid> id) {
    if (id == m_selectedStepID) return;
    m_selectedStepID = id;
    emit selectedStepIDChanged();
}

void StudioModel::setGuideMode(GuideMode mode) {
    // Written before the comparison, so choosing the mode that is already in force as the default
    // still records it as the user's choice.
    QSettings().setValue(kGuideModeKey, rawValue(mode));
    if (mode == m_guideMode) return;
    m_guideMode = mode;
    emit guideModeChanged();
}

void StudioModel::setAdvancesAfterTake(bool advances) {
    if (advances == m_advancesAfterTake) return;
    m_advancesAfterTake = advances;
    emit advancesAfterTakeChanged();
}

void StudioModel::setAutoStop(bool on) {
    QSettings().setValue(kAutoStopKey, on);
    if (on == m_autoStop) return;
    m_autoStop = on;
    emit autoStopChanged();
}

void StudioModel::setPhase(Phase phase) {
    // The whole phase is compared, not just its kind: going from countdown(3) to countdown(2)
    // signals, setting countdown(2) twice signals once.
    if (phase == m_phase) return;
    m_phase = phase;
    emit phaseChanged();
}

void StudioModel::setExportPhase(ExportPhase phase) {
    if (phase == m_exportPhase) return;
    m_exportPhase = std::move(phase);
    emit exportPhaseChanged();
}

void StudioModel::setSpeakerWarning(bool warning) {
    if (warning == m_speakerWarning) return;
    m_speakerWarning = warning;
    emit speakerWarningChanged();
}

void StudioModel::setTranscribing(bool transcribing) {
    if (transcribing == m_isTranscribing) return;
    m_isTranscribing = transcribing;
    emit isTranscribingChanged();
}

void StudioModel::setPendingStepChange(std::optional<StepChange> change) {
    if (change == m_pendingStepChange) return;
    m_pendingStepChange = std::move(change);
    emit pendingStepChangeChanged();
}

void StudioModel::setErrorMessage(std::optional<QString> message, bool fromSave) {
    // Updated before the early return: the same text may now come from another source, and this
    // flag decides whether the next successful save may clear it. Without a message it is false.
    m_errorFromSave = message && fromSave;
    if (message == m_errorMessage) return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void StudioModel::dismissError() { setErrorMessage(std::nullopt, false); }

StudioPrompter* StudioModel::prompter() const { return m_prompterObject ? m_prompter : nullptr; }

QString StudioModel::scriptText() const {
    // A stored text counts even when it is empty; the steps are joined only when the project has
    // none.
    if (m_project.scriptText) return *m_project.scriptText;
    QStringList texts;
    for (const RecordingStep& step : m_project.steps) texts << step.text;
    return texts.join(QLatin1Char('\n'));
}

// The index holds only until the steps are moved, merged or split, so look it up anew from the id
// after such a change.
std::optional<int> StudioModel::stepIndex(const QUuid& id) const {
    for (qsizetype i = 0; i < m_project.steps.size(); ++i)
        if (m_project.steps[i].id == id) return int(i);
    return std::nullopt;
}

std::optional<int> StudioModel::selectedStepIndex() const {
    if (!m_selectedStepID) return std::nullopt;
    return stepIndex(*m_selectedStepID);
}

std::optional<RecordingStep> StudioModel::selectedStep() const {
    const auto index = selectedStepIndex();
    if (!index) return std::nullopt;
    // A copy: changing it does not change the project.
    return m_project.steps[*index];
}

void StudioModel::save() { saveProject(); }

bool StudioModel::saveProject() {
    // Stamped before writing so that the file carries the new time. This also sends
    // projectChanged, even when the save then fails.
    editProject([this](RecordingProject& project) { project.updatedAt = m_clock->wallNow(); });
    try {
        m_store.save(m_project);
    } catch (const ProjectStoreError& error) {
        // The project in memory keeps its changes; the next save that succeeds writes them.
        setErrorMessage(error.localizedDescription(), true);
        return false;
    }
    // Clears only a message left by an earlier failed save; one from another source stays until it
    // is dismissed or replaced.
    if (m_errorFromSave) setErrorMessage(std::nullopt, false);
    return true;
}

void StudioModel::showOnPrompter(std::optional<int> sentence) {
    if (m_selectedStepID) showStep(*m_selectedStepID, sentence);
}

void StudioModel::showStep(const QUuid& stepID, std::optional<int> sentence) {
    const auto index = stepIndex(stepID);
    StudioPrompter* shown = prompter();
    if (!index || !shown) return;
    QString text = m_project.steps[*index].text;
    if (sentence) {
        // Sentences are counted with line breaks turned into blanks, as in splitKeys(), so a
        // sentence running over two lines counts as one. The replacement works on a copy, because
        // a whole step is shown with its own line breaks.
        const QStringList sentences = StepSplitter::sentences(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // An index outside the step leaves the prompter showing what it had: with three sentences,
        // 0 to 2 are accepted.
        if (*sentence < 0 || *sentence >= sentences.size()) return;
        text = sentences[*sentence];
    }
    const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(text);
    // The text's own aliases, then the script's stored ones, as the prompter uses them for a
    // script: without the stored ones the voice follower could not follow an aliased word.
    QList<ScriptAlias> aliases = parsed.aliases;
    for (const ScriptAlias& alias : std::as_const(m_project.aliases)) {
        const bool shadowed = std::any_of(aliases.begin(), aliases.end(),
                                          [&](const ScriptAlias& a) { return a.display == alias.display; });
        // The first alias for a display text wins. As the list grows within the loop, this also
        // drops a later duplicate among the stored aliases, not only those the step's own text
        // overrides.
        if (!alias.display.isEmpty() && !shadowed) aliases << alias;
    }
    shown->setAliases(aliases);
    shown->show(parsed.paragraphs, parsed.cues, TextDirection::detectDirection(text, TextDirection::rtl));
}

// Changes the project without a signal; a saveProject() afterwards sends projectChanged and stores
// the keys.
void StudioModel::recomputeSplitKeys() { m_project.splitBefore = splitKeys(m_project.steps); }
