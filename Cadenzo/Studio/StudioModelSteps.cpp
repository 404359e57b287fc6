// The step and take operations of the studio model.

#include "StudioModel.h"

#include "StepSplitter.h"

#include <algorithm>
#include <cmath>

namespace {

// The takes a merge at `index` would drop: those of both merged steps.
QList<Take> mergeDrops(const QList<RecordingStep>& steps, int index) {
    // An index without a following step drops nothing: with 4 steps, index 3 stops here because 3
    // + 1 >= 4. An empty result makes mergeStep() go ahead without asking.
    if (index < 0 || index + 1 >= steps.size()) return {};
    return steps[index].takes + steps[index + 1].takes;
}

// The takes a split of step `index` before `sentence` would drop: those of the cut step.
QList<Take> splitDrops(const QList<RecordingStep>& steps, int index, int sentence) {
    if (index < 0 || index >= steps.size()) return {};
    // The split is tried out and its result thrown away. An unchanged step count means that no cut
    // took place, so no take is at stake.
    if (StepSplitter::split(steps, index, sentence).size() == steps.size()) return {};
    return steps[index].takes;
}

}  // namespace

// Joins step `index` with the one after it, at once when neither has takes. Otherwise the change
// is only parked, together with the takes it would cost, until confirmStepChange() or
// cancelStepChange() settles it.
void StudioModel::mergeStep(int index) {
    if (m_phase.kind != Phase::Kind::idle) return;
    const StepChange change{StepChange::Kind::merge, index, 0, mergeDrops(m_project.steps, index)};
    if (!change.dropped.isEmpty()) {
        setPendingStepChange(change);
        return;
    }
    // An older question still open is withdrawn, since the steps it was about are about to change.
    setPendingStepChange(std::nullopt);
    applyStepChange(change);
}

// Works like mergeStep(), except that only the takes of the cut step are at stake.
void StudioModel::splitStep(int index, int sentence) {
    if (m_phase.kind != Phase::Kind::idle) return;
    const StepChange change{StepChange::Kind::split, index, sentence, splitDrops(m_project.steps, index, sentence)};
    if (!change.dropped.isEmpty()) {
        setPendingStepChange(change);
        return;
    }
    setPendingStepChange(std::nullopt);
    applyStepChange(change);
}

void StudioModel::confirmStepChange() {
    // Copied first, because the next line empties the member. Clearing before the checks means
    // that an answer is used up even when it leads to nothing.
    const std::optional<StepChange> change = m_pendingStepChange;
    setPendingStepChange(std::nullopt);
    if (!change || m_phase.kind != Phase::Kind::idle) return;
    // The answer was to this very change: if the steps have moved since, nothing happens.
    const QList<Take> dropped = change->kind == StepChange::Kind::merge
                                    ? mergeDrops(m_project.steps, change->step)
                                    : splitDrops(m_project.steps, change->step, change->sentence);
    // Whole takes are compared, not just ids, so a take that was added, starred or trimmed while
    // the question stood open also calls the change off.
    if (dropped != change->dropped) return;
    applyStepChange(*change);
}

void StudioModel::cancelStepChange() { setPendingStepChange(std::nullopt); }

// Carries out a merge or split without further questions; callers have checked the phase and
// settled the pending change.
void StudioModel::applyStepChange(const StepChange& change) {
    editProject([&](RecordingProject& project) {
        project.steps = change.kind == StepChange::Kind::merge
                            ? StepSplitter::merge(project.steps, change.step)
                            : StepSplitter::split(project.steps, change.step, change.sentence);
        recomputeSplitKeys();
    });
    // The files go only once the project that no longer names them is on disk.
    if (saveProject())
        for (const Take& take : change.dropped) m_store.deleteFiles(take, m_project.id);
}

// Replaces the steps with those made from the current script text and the given split points.
// Unlike a merge or split it does not ask first: takes in result.removed lose their files once the
// save succeeds.
void StudioModel::resplit(const QStringList& splitBefore) {
    if (m_phase.kind != Phase::Kind::idle) return;
    setPendingStepChange(std::nullopt);
    RecordingProject::Resplit result = m_project.resplit(scriptText(), splitBefore);
    // Only result.project is moved from; result.removed is still needed for the deletion below.
    editProject([&](RecordingProject& project) { project = std::move(result.project); });

    const auto& steps = m_project.steps;
    // Looked up in the new steps, so a selection whose id survived stays as it is.
    const bool kept = m_selectedStepID && stepIndex(*m_selectedStepID);
    if (!kept) {
        // Otherwise the first step without takes is selected: with 2, 0 and 1 takes that is the
        // second step. When every step has takes, the first one is chosen.
        const auto empty = std::find_if(steps.begin(), steps.end(), [](const RecordingStep& s) { return s.takes.isEmpty(); });
        if (empty != steps.end()) setSelectedStepID(empty->id);
        else if (!steps.isEmpty()) setSelectedStepID(steps.first().id);
        else setSelectedStepID(std::nullopt);
    }
    if (saveProject())
        for (const Take& take : std::as_const(result.removed)) m_store.deleteFiles(take, m_project.id);
    showOnPrompter();
}

// `toOffset` is a gap in the list as it stood before the move. Moving offset 0 of A B C D to 3
// leaves B C D with two steps before the gap, giving B C A D.
void StudioModel::moveSteps(const QSet<int>& fromOffsets, int toOffset) {
    if (m_phase.kind != Phase::Kind::idle) return;
    setPendingStepChange(std::nullopt);
    editProject([&](RecordingProject& project) {
        QList<RecordingStep> moving;
        QList<RecordingStep> staying;
        int before = 0;  // steps that stay and stood before the destination
        for (int i = 0; i < int(project.steps.size()); ++i) {
            if (fromOffsets.contains(i)) {
                moving << project.steps[i];
            } else {
                staying << project.steps[i];
                if (i < toOffset) ++before;
            }
        }
        // Adding k keeps the moved steps together in their former order, whatever order the set
        // holds them in.
        for (qsizetype k = 0; k < moving.size(); ++k) staying.insert(before + k, moving[k]);
        project.steps = staying;
    });
    save();
}

void StudioModel::selectTake(const QUuid& take, const QUuid& step) {
    const auto at = stepIndex(step);
    if (!at) return;
    editProject([&](RecordingProject& project) { project.steps[*at].selectedTakeID = take; });
    save();
}

namespace {

// Gives a position rather than a pointer, so that callers can look the take up in m_project and
// then change it through the project handed to their edit.
std::optional<qsizetype> takeIndex(const RecordingStep& step, const QUuid& take) {
    for (qsizetype i = 0; i < step.takes.size(); ++i)
        if (step.takes[i].id == take) return i;
    return std::nullopt;
}

}  // namespace

void StudioModel::toggleStar(const QUuid& take, const QUuid& step) {
    const auto at = stepIndex(step);
    if (!at) return;
    const auto t = takeIndex(m_project.steps[*at], take);
    if (!t) return;
    editProject([&](RecordingProject& project) {
        RecordingStep& s = project.steps[*at];
        s.takes[*t].isStarred = !s.takes[*t].isStarred;
        // Starring a take also selects it; taking the star away leaves the selection alone.
        if (s.takes[*t].isStarred) s.selectedTakeID = take;
    });
    save();
}

void StudioModel::setTrim(const QUuid& take, const QUuid& step, double trimIn, double trimOut) {
    const auto at = stepIndex(step);
    if (!at) return;
    const auto t = takeIndex(m_project.steps[*at], take);
    if (!t) return;
    // Take::setTrim() cleans the values, so an infinite or NaN `trimOut` means to the end of the
    // file.
    editProject([&](RecordingProject& project) { project.steps[*at].takes[*t].setTrim(trimIn, trimOut); });
    save();
}

// Takes the recording out of its step but leaves its files on disk, so that restore() can bring it
// back from the returned value.
std::optional<StudioModel::RemovedTake> StudioModel::deleteTake(const QUuid& take, const QUuid& step) {
    const auto at = stepIndex(step);
    if (!at) return std::nullopt;
    const auto t = takeIndex(m_project.steps[*at], take);
    if (!t) return std::nullopt;
    // Filled before the edit, because afterwards position *t holds another take or none.
    RemovedTake removed{m_project.steps[*at].takes[*t], step, int(*t), m_project.steps[*at].selectedTakeID == take};
    editProject([&](RecordingProject& project) {
        RecordingStep& s = project.steps[*at];
        s.takes.removeAt(*t);
        if (removed.wasSelected) s.selectedTakeID.reset();
    });
    save();
    return removed;
}

void StudioModel::restore(const RemovedTake& removed) {
    const auto at = stepIndex(removed.step);
    if (!at) return;
    editProject([&](RecordingProject& project) {
        RecordingStep& s = project.steps[*at];
        // The step may have lost takes since: index 4 with 2 takes left is clamped to 2, the end
        // of the list.
        s.takes.insert(std::clamp<qsizetype>(removed.index, 0, s.takes.size()), removed.take);
        // This replaces a selection made in the meantime.
        if (removed.wasSelected) s.selectedTakeID = removed.take.id;
    });
    save();
}

std::optional<QString> StudioModel::url(const Take& take) const { return m_store.filePath(m_project.id, take.file); }
