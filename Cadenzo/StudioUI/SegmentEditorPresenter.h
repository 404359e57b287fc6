#pragma once

#include "Studio/RecordingProject.h"
#include "Studio/StepSplitter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the segment editor shows and does, without any widget: the script cut into sentence
// units, the split keys being edited, the segments they make (one per future step), the three
// presets and which of them is in force, the speaking-time texts, the recorded marks, and how
// many takes a save would drop. Nothing here changes the project: the keys leave only through
// the editor's save. Every derived value is computed again from the script and the keys.
class SegmentEditorPresenter {
public:
    enum class Preset { oneTake, paragraphs, timed };
    static QList<Preset> allPresets() { return {Preset::oneTake, Preset::paragraphs, Preset::timed}; }

    // The speaking-time preset cuts about this many seconds per segment (69 words).
    static constexpr double kTimedSeconds = StepSplitter::kEditorStepSeconds;

    // One segment: the units [firstUnit, endUnit) and the step they make (none past the steps).
    struct Segment {
        qsizetype firstUnit = 0;
        qsizetype endUnit = 0;
        std::optional<RecordingStep> step;
        QString title;       // the step's title, empty without a step
        QString lengthText;  // "segments.length %lld %@": words and speaking time
        bool recorded = false;
    };

    // Starts from the project's stored keys (an empty list counts), else a segment per cue.
    SegmentEditorPresenter(RecordingProject project, QString script);

    const RecordingProject& project() const { return m_project; }
    const QString& script() const { return m_script; }
    const QStringList& splits() const { return m_splits; }
    void setSplits(QStringList splits) { m_splits = std::move(splits); }

    const QList<StepSplitter::Unit>& units() const { return m_units; }
    QList<qsizetype> starts() const;
    QList<Segment> segments() const;

    // The keys a preset sets; choosing it replaces the keys entirely.
    QStringList presetKeys(Preset preset) const;
    void applyPreset(Preset preset) { m_splits = presetKeys(preset); }
    // The first preset whose keys make exactly the current segments, or none.
    std::optional<Preset> activePreset() const;
    static QString titleKey(Preset preset);
    // The preset's second line: the one-take text, or how many segments it would make.
    QString presetDetail(Preset preset) const;

    // The control above unit `unit` (not a segment's first): a segment begins there.
    void cutBefore(qsizetype unit);
    // The control above segment `segment` (not the first): it joins the one before; every key
    // of its first unit goes, the others keep their order.
    void join(qsizetype segment);

    // "segments.summary.one %@" or "segments.summary %lld %@" over the whole script.
    QString summaryText() const;
    // The takes a save would drop: those of old steps whose text the new cut no longer has.
    int lostTakes() const;
    // Whether the unit ends a paragraph and is not its segment's last (space follows it).
    bool spaceAfter(qsizetype unit, const Segment& segment) const;

    // Speaking time of `words` words at 2.3 words a second, "%d:%02d" (0:30 for 69 words).
    static QString timeText(qsizetype words);

private:
    RecordingProject m_project;
    QString m_script;
    QList<StepSplitter::Unit> m_units;
    QStringList m_splits;
};
