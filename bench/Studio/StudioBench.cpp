// The studio's project data at a busy user's scale: listing a projects folder of 200 projects
// (20 steps of 5 takes each, with captions), saving one of them, and re-cutting a 5,000-word
// mixed Hebrew and English script into steps of about 35 words while keeping the takes of the
// steps whose text did not change.
#include "Studio/ProjectStore.h"
#include "Studio/RecordingProject.h"
#include "Studio/StepSplitter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A script of about `words` words: Hebrew paragraphs with English names and numbers, some
// English paragraphs, a cue heading every eight paragraphs, sentences of 4 to 16 words.
QString mixedScript(int words, unsigned seed) {
    // One entry carries an inner quotation mark and one is fully pointed, so the text holds more
    // than plain letters.
    static const char* const kHebrew[] = {"שלום", "לכולם", "היום", "נדבר", "על", "המוצר", "החדש", "שלנו",
                                          "בשנה", "האחרונה", "צה״ל", "של", "הצוות", "מאוד", "גדול", "וְהַתּוֹצָאוֹת"};
    static const char* const kEnglish[] = {"Apple", "Vision", "Pro", "the", "team", "launch", "results", "growth", "AI"};
    static const char* const kNumbers[] = {"2024", "$100", "50%", "3.5", "#1"};
    static const char* const kEnds[] = {".", "!", "?", "…"};
    std::mt19937 random(seed);
    // The list is taken by reference so that it stays an array: passed by value it would decay to
    // a pointer and std::size would not compile. The raw generator output is used, so a seed gives
    // the same script on every run.
    auto pick = [&random](const auto& list) { return QString::fromUtf8(list[random() % std::size(list)]); };
    QString body;
    int written = 0;
    // The word count is tested only between sentences, so the last one is finished and the script
    // may run up to 15 words over. Heading words are not counted.
    for (int paragraph = 0; written < words; ++paragraph) {
        if (paragraph % 8 == 0) body += QStringLiteral("## Section %1\n").arg(paragraph / 8 + 1);
        // Paragraphs 4, 9, 14 and so on are English.
        const bool english = paragraph % 5 == 4;
        const int sentences = 2 + int(random() % 4);
        for (int s = 0; s < sentences && written < words; ++s) {
            const int length = 4 + int(random() % 13);
            for (int i = 0; i < length; ++i, ++written) {
                if (i > 0) body += QLatin1Char(' ');
                // Of ten draws, seven take the paragraph's own language, two the other one and one
                // a number.
                const unsigned kind = random() % 10;
                if (kind < 7) body += english ? pick(kEnglish) : pick(kHebrew);
                else if (kind < 9) body += english ? pick(kHebrew) : pick(kEnglish);
                else body += pick(kNumbers);
            }
            body += pick(kEnds) + QLatin1Char(' ');
        }
        body += QLatin1Char('\n');
    }
    return body;
}

// Builds one full project in memory. The index seeds the script and sets the age: project 3 is
// dated three minutes before `now`.
RecordingProject busyProject(int index, const QDateTime& now) {
    RecordingProject project = RecordingProject::make(QStringLiteral("Project %1").arg(index), now.addSecs(-index * 60));
    project.scriptID = QUuid::createUuid();
    project.scriptText = mixedScript(700, unsigned(index));
    project.splitBefore = StepSplitter::durationSplits(*project.scriptText, StepSplitter::kStepListSeconds);
    // Cut or padded to exactly 20 steps, whatever the splitter yields for the 700 words, so that
    // the number of takes per project is fixed.
    project.steps = StepSplitter::steps(*project.scriptText, *project.splitBefore).mid(0, 20);
    while (project.steps.size() < 20) project.steps.append(RecordingStep::make(QStringLiteral("Extra"), QStringLiteral("Text.")));
    for (RecordingStep& step : project.steps) {
        for (int t = 0; t < 5; ++t) {
            Take take = Take::make(QString(), 12.5 + t, now.addSecs(-t));
            // The path is built from the take's own id, which exists only once the take is made;
            // hence the empty path given above.
            take.file = QStringLiteral("takes/%1.mov").arg(take.id.toString(QUuid::WithoutBraces).toUpper());
            take.setTrim(0.4, 11.9 + t);
            take.isStarred = t == 2;
            step.takes.append(take);
        }
        // The starred take is also the selected one.
        step.selectedTakeID = step.takes[2].id;
    }
    // Captions start every 2.5 s and last 2.4 s, so they never overlap: the last one runs from
    // 97.5 to 99.9.
    for (int c = 0; c < 40; ++c) {
        project.captions.append(Caption{QUuid::createUuid(), c * 2.5, c * 2.5 + 2.4,
                                        {QStringLiteral("שלום לכולם היום"), QStringLiteral("נדבר על Apple")}, c % 7 == 0,
                                        {c * 2.5, c * 2.5 + 0.6, c * 2.5 + 1.1, c * 2.5 + 1.7}});
    }
    // Taken after the loop over the steps, since it depends on the takes selected there.
    project.captionsMadeFrom = project.selectedTakesSignature();
    return project;
}

// The folder is declared before the store because the store's path comes from it; the temporary
// directory is also removed last.
struct ProjectsFolder {
    QTemporaryDir folder;
    ProjectStore store{folder.path() + QStringLiteral("/Projects")};
    RecordingProject sample;

    ProjectsFolder() {
        const QDateTime now(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
        for (int i = 0; i < 200; ++i) {
            RecordingProject project = busyProject(i, now);
            store.save(project);
            // Moved only after the save, which still needs the project's contents.
            if (i == 0) sample = std::move(project);
        }
    }
};

// Built on the first call and shared by the benchmarks below, which call it before their timed
// loops, so writing the 200 projects is never timed.
ProjectsFolder& projectsFolder() {
    static ProjectsFolder folder;
    return folder;
}

void loadAllProjects(benchmark::State& state) {
    const ProjectStore& store = projectsFolder().store;
    qsizetype takes = 0;
    for (auto _ : state) {
        const QList<RecordingProject> projects = store.loadAll();
        // Reset on each pass, so the counter tells of one listing: 200 × 20 × 5 = 20,000 takes
        // when every project loads.
        takes = 0;
        for (const RecordingProject& project : projects) {
            for (const RecordingStep& step : project.steps) takes += step.takes.size();
        }
        benchmark::DoNotOptimize(takes);
    }
    state.counters["takes"] = double(takes);
}
BENCHMARK(loadAllProjects)->Unit(benchmark::kMillisecond);

// The sample was already stored during setup, so this times saving a known project again, not a
// first save.
void saveOneProject(benchmark::State& state) {
    const ProjectsFolder& folder = projectsFolder();
    for (auto _ : state) folder.store.save(folder.sample);
}
BENCHMARK(saveOneProject)->Unit(benchmark::kMicrosecond);

// The step list's re-split: keys for steps of about 35 words, then the re-cut that carries
// the takes of the unchanged steps (one edited sentence in the middle of the script).
void resplitLongScript(benchmark::State& state) {
    const QString script = mixedScript(5000, 7);
    RecordingProject project = RecordingProject::make(QStringLiteral("Long"), QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC));
    // The project starts without a script; this first split gives it the steps that the timed
    // re-cut is compared with.
    project = project.resplit(script, StepSplitter::durationSplits(script, StepSplitter::kStepListSeconds)).project;
    // With one take per step, the removed takes counted below equal the steps that lost theirs.
    for (RecordingStep& step : project.steps) step.takes = {Take::make(QStringLiteral("takes/x.mov"), 3.0, project.createdAt)};
    QString edited = script;
    edited.insert(edited.size() / 2, QStringLiteral(" ועוד מילה "));

    qsizetype steps = 0;
    qsizetype removed = 0;
    for (auto _ : state) {
        const QStringList keys = StepSplitter::durationSplits(edited, StepSplitter::kStepListSeconds);
        // The result is not assigned back to `project`, so each pass re-cuts from the unedited
        // script.
        const RecordingProject::Resplit result = project.resplit(edited, keys);
        steps = result.project.steps.size();
        removed = result.removed.size();
        benchmark::DoNotOptimize(steps);
    }
    state.counters["steps"] = double(steps);
    state.counters["removedTakes"] = double(removed);
    // Counted from the edited text, as the generator may overshoot 5,000 and the edit adds words.
    state.counters["words"] = double(StepSplitter::wordCount(edited));
}
BENCHMARK(resplitLongScript)->Unit(benchmark::kMillisecond);

}  // namespace

