/*
 * Keeps a script cut into sentence units and the list of text keys that says where segments begin,
 * and derives from these what the segment editor displays. starts() turns units and keys into
 * start indices, and segments(), join(), activePreset() and summaryText() build on it. Keys change
 * through cutBefore(), join(), applyPreset() and setSplits(), while nothing derived is cached, so
 * callers read again after a change. The units are cut once, in the constructor, so a unit index
 * keeps its meaning for the presenter's whole life.
 */
#include "SegmentEditorPresenter.h"

#include "Platform/Localization.h"
#include "Scripts/UnicodeText.h"

#include <QSet>

#include <algorithm>
#include <cmath>

// Members are initialised in the order the class declares them, so m_script must stay ahead of
// m_units, which is cut from the moved-in text.
SegmentEditorPresenter::SegmentEditorPresenter(RecordingProject project, QString script)
    : m_project(std::move(project)), m_script(std::move(script)), m_units(StepSplitter::units(m_script)) {
    m_splits = m_project.splitBefore ? *m_project.splitBefore : StepSplitter::cueSplits(m_script);
}

QList<qsizetype> SegmentEditorPresenter::starts() const { return StepSplitter::startIndices(m_units, m_splits); }

QList<SegmentEditorPresenter::Segment> SegmentEditorPresenter::segments() const {
    const QList<qsizetype> first = starts();
    const QList<RecordingStep> steps = StepSplitter::steps(m_script, m_splits);
    // The old steps' texts that still hold takes: a segment with such a text keeps them.
    QSet<QString> recordedTexts;
    for (const RecordingStep& old : m_project.steps)
        if (!old.takes.isEmpty()) recordedTexts.insert(UnicodeText::canonical(old.text));

    QList<Segment> result;
    for (qsizetype k = 0; k < first.size(); ++k) {
        Segment segment;
        segment.firstUnit = first[k];
        // A segment ends where the next begins: with 5 units and starts 0 and 3 the ranges are [0,
        // 3) and [3, 5).
        segment.endUnit = k + 1 < first.size() ? first[k + 1] : m_units.size();
        if (k < steps.size()) {
            segment.step = steps[k];
            segment.title = steps[k].title;
            // Matched by text rather than position, so a step that moved keeps its mark, and two
            // segments with equal text are both marked.
            segment.recorded = recordedTexts.contains(UnicodeText::canonical(steps[k].text));
        }
        const QString text = StepSplitter::joinedText(m_units, segment.firstUnit, segment.endUnit);
        const qsizetype words = StepSplitter::wordCount(text);
        segment.lengthText = Localization::format(QStringLiteral("segments.length %lld %@"), words, timeText(words));
        result << segment;
    }
    return result;
}

QStringList SegmentEditorPresenter::presetKeys(Preset preset) const {
    switch (preset) {
    case Preset::oneTake:
        return {};
    case Preset::paragraphs:
        return StepSplitter::paragraphSplits(m_script);
    case Preset::timed:
        break;
    }
    return StepSplitter::durationSplits(m_script, kTimedSeconds);
}

std::optional<SegmentEditorPresenter::Preset> SegmentEditorPresenter::activePreset() const {
    const QList<qsizetype> current = starts();
    // Start indices are compared, not keys, since different keys may cut at the same places. In a
    // tie the earlier preset in allPresets() wins.
    for (const Preset preset : allPresets())
        if (StepSplitter::startIndices(m_units, presetKeys(preset)) == current) return preset;
    return std::nullopt;
}

QString SegmentEditorPresenter::titleKey(Preset preset) {
    switch (preset) {
    case Preset::oneTake:
        return QStringLiteral("segments.preset.one");
    case Preset::paragraphs:
        return QStringLiteral("segments.preset.paragraphs");
    case Preset::timed:
        break;
    }
    return QStringLiteral("segments.preset.timed");
}

QString SegmentEditorPresenter::presetDetail(Preset preset) const {
    if (preset == Preset::oneTake) return Localization::text(QStringLiteral("segments.preset.one.detail"));
    const qsizetype count = StepSplitter::startIndices(m_units, presetKeys(preset)).size();
    if (count == 1) return Localization::text(QStringLiteral("segments.preset.count.one"));
    return Localization::format(QStringLiteral("segments.preset.count %lld"), count);
}

void SegmentEditorPresenter::cutBefore(qsizetype unit) {
    if (unit < 0 || unit >= m_units.size()) return;
    m_splits << m_units[unit].text;
}

void SegmentEditorPresenter::join(qsizetype segment) {
    const QList<qsizetype> first = starts();
    if (segment <= 0 || segment >= first.size()) return;
    // A unit may answer to several keys; one left behind could still begin a segment here.
    const QStringList keys = StepSplitter::keys(m_units[first[segment]]);
    m_splits.removeIf([&keys](const QString& key) { return keys.contains(key); });
}

QString SegmentEditorPresenter::summaryText() const {
    const QString time = timeText(StepSplitter::wordCount(m_script));
    const qsizetype count = starts().size();
    if (count == 1) return Localization::format(QStringLiteral("segments.summary.one %@"), time);
    return Localization::format(QStringLiteral("segments.summary %lld %@"), count, time);
}

// Tries the new cut on the stored project and keeps nothing of the result but the number of
// removed takes.
int SegmentEditorPresenter::lostTakes() const { return int(m_project.resplit(m_script, m_splits).removed.size()); }

bool SegmentEditorPresenter::spaceAfter(qsizetype unit, const Segment& segment) const {
    return unit >= 0 && unit < m_units.size() && m_units[unit].endsParagraph && unit + 1 < segment.endUnit;
}

QString SegmentEditorPresenter::timeText(qsizetype words) {
    // Negative counts become 0 and fractions are dropped: 200 words at 2.3 a second are 86.9
    // seconds, shown as 1:26.
    const auto seconds = std::max<long long>(0, (long long)(std::trunc(double(std::max<qsizetype>(words, 0)) / StepSplitter::kWordsPerSecond)));
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}
