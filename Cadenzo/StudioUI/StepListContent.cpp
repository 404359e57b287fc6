#include "StepListContent.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptMarkup.h"
#include "Studio/StepSplitter.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace StepListContent {

QString preview(const QString& stepText) { return ScriptMarkup::parse(stepText).paragraphs.join(QLatin1Char(' ')); }

QString number(int index) { return QString::number(index + 1); }

QString takes(int count) {
    if (count == 1) return Localization::text(QStringLiteral("studio.step.takes.one"));
    return Localization::format(QStringLiteral("studio.step.takes %lld"), count);
}

bool hasStarredTake(const RecordingStep& step) {
    return std::any_of(step.takes.begin(), step.takes.end(), [](const Take& take) { return take.isStarred; });
}

namespace {

// The first `count` characters as a reader counts them (a letter with its marks, an emoji made
// of several code points, each counts once), never cutting one in half.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

}  // namespace

QList<SplitItem> splitItems(const QString& stepText) {
    const QStringList sentences = StepSplitter::sentences(QString(stepText).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QList<SplitItem> items;
    for (qsizetype k = 1; k < sentences.size(); ++k) items.append({firstCharacters(sentences[k], kSplitTitleLength), int(k)});
    return items;
}

Menu menu(const QList<RecordingStep>& steps, int index, const StudioModel::Phase& phase) {
    Menu result;
    if (index < 0 || index >= steps.size()) return result;
    const bool idle = phase.kind == StudioModel::Phase::Kind::idle;
    result.splits = splitItems(steps[index].text);
    result.mergeEnabled = idle && index + 1 < steps.size();
    result.splitEnabled = idle && !result.splits.isEmpty();
    result.resplitEnabled = idle;
    return result;
}

QStringList resplitKeys(const QString& scriptText) {
    return StepSplitter::durationSplits(scriptText, StepSplitter::kStepListSeconds);
}

}  // namespace StepListContent
