// The recording flow: guide, countdown, record, stop by itself, store the take.

#include "StudioModel.h"

#include "GuideSpeechText.h"
#include "StepSplitter.h"
#include "StudioFlow.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptMarkup.h"
#include "Scripts/TextDirection.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Line breaks become blanks first, so a sentence that runs over two lines stays whole. The
// replacement works on a copy, as it changes the string in place.
QStringList sentencesOf(const QString& stepText) {
    return StepSplitter::sentences(QString(stepText).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// Counts the words of the parsed text, without its markup. trackedWordReached measures the end of
// the clip against this number.
int wordCount(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return int(ScriptMarkup::parse(text).paragraphs.join(QLatin1Char(' ')).split(space, Qt::SkipEmptyParts).size());
}

}  // namespace

StudioModel::FlowWait StudioModel::wait(double seconds) { return FlowWait{m_control, m_clock.get(), seconds, nullptr}; }

void StudioModel::record() {
    if (m_phase.kind != Phase::Kind::idle) return;
    const auto index = selectedStepIndex();
    if (!index) return;
    // The guide voice would be heard by others on a public output, so a warning comes first and
    // nothing starts. With the guide off nothing is spoken, and the check is skipped.
    if (m_guideMode != GuideMode::off && !m_speakersConfirmed &&
        m_outputPrivacy() == OutputPrivacy::publicOutput) {
        setSpeakerWarning(true);
        return;
    }
    m_stopRequested = false;
    // Each run gets its own control, so a cancel meant for an earlier run cannot end this one.
    m_control = std::make_shared<FlowControl>();
    m_flow = runFlow(*index);
}

// Before recording, a stop cancels the whole run. During recording it ends the current clip, which
// is kept, and in sentence mode the run goes on to the next sentence.
void StudioModel::stop() {
    switch (m_phase.kind) {
    case Phase::Kind::guiding:
    case Phase::Kind::countdown:
        // Marked first, so the flow that the silenced guide lets go on sees it at once.
        if (m_control) m_control->cancelled = true;
        m_tts->stop();
        if (m_control) m_control->cancel();
        break;
    case Phase::Kind::recording:
        m_stopRequested = true;
        break;
    case Phase::Kind::idle:
    case Phase::Kind::saving:
        break;
    }
}

void StudioModel::trackedWordReached(int index, int count) {
    // Reaching one of the last two words is enough, in case the very last is missed: of 10 words,
    // index 8 counts and 7 does not. The first such moment is kept.
    if (index < count - 2 || m_reachedEndAt) return;
    m_reachedEndAt = m_clock->now();
}

QCoro::Task<> StudioModel::runFlow(int position) {
    // Held by the flow itself, so modelGone can still be read after the model has been destroyed.
    // It is tested after each wait, before a member is touched.
    const std::shared_ptr<FlowControl> control = m_control;
    const RecordingStep step = m_project.steps[position];
    // The step is found again by its id: its place may change while it records.
    const QUuid stepID = step.id;
    const QUuid takeID = QUuid::createUuid();
    const QString takeName = takeID.toString(QUuid::WithoutBraces).toUpper();
    const QString language =
        TextDirection::detectDirection(step.text, TextDirection::rtl) == TextDirection::rtl ? QStringLiteral("he")
                                                                                              : QStringLiteral("en");
    QStringList recorded;

    if (m_guideMode == GuideMode::sentences) {
        const QStringList sentences = sentencesOf(step.text);
        for (int n = 0; n < int(sentences.size()); ++n) {
            if (control->cancelled) break;
            showStep(stepID, n);
            setPhase(Phase::guiding(n));
            co_await m_tts->speak(guideSpeechText(sentences[n], m_project.aliases), language);
            if (control->modelGone) co_return;
            if (control->cancelled) break;
            const QString file = QStringLiteral("takes/%1-%2.mov").arg(takeName).arg(n + 1);
            // The first sentence gets a countdown of three, later ones a single tick.
            const bool written = co_await recordClip(file, sentences[n], n == 0 ? 3 : 1, n);
            if (control->modelGone) co_return;
            if (written) recorded << file;
        }
    } else {
        showStep(stepID, std::nullopt);
        if (m_guideMode == GuideMode::wholeStep) {
            setPhase(Phase::guiding(std::nullopt));
            co_await m_tts->speak(guideSpeechText(step.text, m_project.aliases), language);
            if (control->modelGone) co_return;
        }
        if (!control->cancelled) {
            const QString file = QStringLiteral("takes/%1.mov").arg(takeName);
            const bool written = co_await recordClip(file, step.text, 3, std::nullopt);
            if (control->modelGone) co_return;
            if (written) recorded << file;
        }
    }

    setPhase(Phase::saving());
    // A cancelled run still stores the clips it finished; with none, the project stays unchanged.
    if (recorded.isEmpty()) {
        setPhase(Phase::idle());
        showOnPrompter();
        co_return;
    }
    double duration = 0.0;
    for (const QString& file : std::as_const(recorded)) {
        const auto path = m_store.filePath(m_project.id, file);
        const auto seconds = path ? m_mediaDuration(*path) : std::nullopt;
        // A clip whose length cannot be read adds nothing: 2.5, unknown and 3.0 make 5.5.
        if (seconds && std::isfinite(*seconds)) duration += *seconds;
    }
    // A clip of the whole step is stored as the take's file alone. Sentence mode also stores the
    // list, even when it holds one clip.
    const bool oneWholeClip = recorded.size() == 1 && m_guideMode != GuideMode::sentences;
    Take take = Take::make(recorded.first(), duration, m_clock->wallNow(), oneWholeClip ? QStringList() : recorded);
    take.id = takeID;
    // If the step was removed during the recording, the take is not added to the project.
    if (const auto at = stepIndex(stepID)) {
        editProject([&](RecordingProject& project) {
            RecordingStep& target = project.steps[*at];
            target.takes.append(take);
            target.selectedTakeID.reset();
        });
        save();
        if (m_advancesAfterTake && *at + 1 < m_project.steps.size()) setSelectedStepID(m_project.steps[*at + 1].id);
    }
    setPhase(Phase::idle());
    showOnPrompter();
}

// Counts down, records until a stop, a cancel or silence after the last words, and returns true if
// a file was written.
QCoro::Task<bool> StudioModel::recordClip(QString file, QString text, int countdown, std::optional<int> sentence) {
    const std::shared_ptr<FlowControl> control = m_control;
    for (int remaining = countdown; remaining >= 1; --remaining) {
        setPhase(Phase::countdown(remaining));
        co_await wait(kCountdownTick);
        if (control->modelGone || control->cancelled) co_return false;
        if (remaining < 2) break;
    }

    const int words = wordCount(text);
    // Cleared before the handler is set, or the end reached in the previous clip would stop this
    // one at its first silence.
    m_reachedEndAt.reset();
    if (StudioPrompter* shown = prompter()) {
        shown->setOnTrackedWord([model = QPointer<StudioModel>(this), words](int word) {
            if (model) model->trackedWordReached(word, words);
        });
    }
    // A stop that ended the previous clip is still set here and would end this one at once.
    m_stopRequested = false;
    // The general message stands if the file has no path; otherwise the recorder's answer replaces
    // it, and an empty answer means that recording began.
    std::optional<QString> refusal = Localization::text(QStringLiteral("studio.capture.failed"));
    if (const std::optional<QString> path = m_store.filePath(m_project.id, file)) refusal = m_recorder->startRecording(*path);
    if (refusal) {
        // Nothing records, so the run ends here and says why.
        if (StudioPrompter* shown = prompter()) shown->setOnTrackedWord({});
        setErrorMessage(*refusal, false);
        // This also keeps the sentence loop from trying the next clip; clips already recorded are
        // still saved.
        control->cancelled = true;
        co_return false;
    }
    setPhase(Phase::recording(sentence));

    std::optional<double> silentSince;
    while (!m_stopRequested && !control->cancelled) {
        co_await wait(kPollSeconds);
        if (control->modelGone) co_return false;
        const StudioPrompter* shown = prompter();
        const bool hearing = shown && shown->isHearingSpeech();
        const double now = m_clock->now();
        // Speech restarts the silence, so a pause in mid-text does not add to a later one. Without
        // a prompter the clip counts as silent.
        if (hearing) silentSince.reset();
        else if (!silentSince) silentSince = now;
        // Silence alone never ends a clip: the last words must have been reached too. The silence
        // may have begun before that moment, and its full length counts.
        if (m_autoStop && m_reachedEndAt && silentSince && now - *silentSince > kAutoStopSilence) break;
    }

    if (StudioPrompter* shown = prompter()) shown->setOnTrackedWord({});
    // Reached after a cancel as well, so the recorder is stopped whichever way the loop ended.
    const std::optional<QString> written = co_await m_recorder->stopRecording();
    co_return !control->modelGone && written.has_value();
}
