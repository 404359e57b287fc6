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

// The beginning of `sentence` an item shows: all of it when it has at most `count` characters as
// a reader counts them (a letter with its marks, an emoji made of several code points, each
// counts once); else the words that fit in that many, or the characters alone when the first
// word is longer, never cutting one in half, and an ellipsis after them.
QString beginning(const QString& sentence, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, sentence);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return sentence;
        end = next;
    }
    if (end >= sentence.size()) return sentence;
    qsizetype cut = end;
    if (!sentence.at(end).isSpace()) {
        qsizetype space = end;
        while (space > 0 && !sentence.at(space - 1).isSpace()) --space;
        if (space > 0) cut = space;
    }
    return sentence.left(cut).trimmed() + QChar(0x2026);
}

}  // namespace

QList<SplitItem> splitItems(const QString& stepText) {
    const QStringList sentences = StepSplitter::sentences(QString(stepText).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QList<SplitItem> items;
    for (qsizetype k = 1; k < sentences.size(); ++k) items.append({beginning(sentences[k], kSplitTitleLength), int(k)});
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
