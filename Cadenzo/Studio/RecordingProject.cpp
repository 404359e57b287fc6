/*
 * Creates a project, re-cuts it from changed script text, writes out what its captions depend on,
 * repairs unusable numbers and compares two projects. Re-cutting matches old and new steps by
 * canonical text, so recorded takes follow text that stayed the same. Only sanitizeNumbers alters
 * the project it is called on; resplit works on a copy and hands back the dropped takes, whose
 * files the caller deletes.
 */
#include "RecordingProject.h"

#include "StepSplitter.h"

#include "Scripts/ScriptCoding.h"
#include "Scripts/UnicodeText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The four-iterator form of std::equal also compares the lengths, so a list that is merely the
// beginning of the other is unequal and nothing is read past the shorter one.
bool sameTexts(const QStringList& a, const QStringList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const QString& x, const QString& y) { return UnicodeText::equal(x, y); });
}

// An absent text and an empty one count as different. Two absent texts are equal, and `!a` keeps
// them from being dereferenced.
bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a.has_value() == b.has_value() && (!a || UnicodeText::equal(*a, *b));
}

// Replaces `value` by `replacement` when it is not finite; says whether it did.
bool makeFinite(double& value, double replacement) {
    if (std::isfinite(value)) return false;
    value = replacement;
    return true;
}

}  // namespace

QString shortestDecimal(double value) {
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain digits where they stay readable, as 12.0 or 0.0001; an exponent beyond.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    // Without a precision, std::to_chars writes the fewest digits that read back as the same
    // value, so 12 comes out as "12".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Only a bare whole number gets ".0". The finite test keeps "inf" and "nan" from turning into
    // "inf.0" and "nan.0".
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

RecordingProject RecordingProject::make(QString title, const QDateTime& now) {
    RecordingProject project;
    project.id = QUuid::createUuid();
    project.title = std::move(title);
    project.createdAt = now;
    project.updatedAt = now;
    return project;
}

// With autoTrim on, padding 0.3 and one take trimmed in at 0.5 with no trim end, the result is
// "v3|true|0.3|<take id>:0.5:-1.0". A change in the layout makes signatures already stored in
// captionsMadeFrom differ from new ones.
QString RecordingProject::selectedTakesSignature() const {
    QString signature = QStringLiteral("v3|") + (exportSettings.autoTrim ? QStringLiteral("true") : QStringLiteral("false"))
                      + QLatin1Char('|') + shortestDecimal(exportSettings.padding) + QLatin1Char('|');
    bool first = true;
    for (const RecordingStep& step : steps) {
        const Take* take = step.selectedTake();
        if (take == nullptr) continue;
        // A flag rather than the step index decides on the comma, because steps without takes are
        // skipped and would leave stray commas.
        if (!first) signature += QLatin1Char(',');
        first = false;
        signature += ScriptCoding::canonicalId(take->id) + QLatin1Char(':') + shortestDecimal(take->trimIn)
                   + QLatin1Char(':') + shortestDecimal(take->trimOut.value_or(-1.0));
    }
    return signature;
}

RecordingProject::Resplit RecordingProject::resplit(const QString& text, const QStringList& splitBefore) const {
    Resplit result{*this, {}};
    QList<RecordingStep> fresh = StepSplitter::steps(text, splitBefore);

    // Old steps by canonical text, each list in step order, so each new step finds its first
    // unused match without comparing against every old step.
    QHash<QString, QList<qsizetype>> oldByText;
    for (qsizetype i = 0; i < steps.size(); ++i) oldByText[UnicodeText::canonical(steps[i].text)].append(i);
    QSet<QUuid> used;
    for (RecordingStep& step : fresh) {
        const auto found = oldByText.find(UnicodeText::canonical(step.text));
        if (found == oldByText.end()) continue;
        // With old steps A and B of the same text and three such new steps, the first takes over
        // A, the second B, and the third keeps its fresh id and has no takes.
        for (const qsizetype index : std::as_const(*found)) {
            const RecordingStep& old = steps[index];
            if (used.contains(old.id)) continue;
            // The title is not taken over: it stays the one StepSplitter gave the new step.
            step.id = old.id;
            step.takes = old.takes;
            step.selectedTakeID = old.selectedTakeID;
            used.insert(old.id);
            break;
        }
    }
    for (const RecordingStep& old : steps) {
        if (!used.contains(old.id)) result.removed += old.takes;
    }

    result.project.steps = std::move(fresh);
    result.project.splitBefore = splitBefore;
    result.project.scriptText = text;
    // An old step that vanishes without ever having had takes leaves `removed` empty, so the
    // captions survive.
    if (!result.removed.isEmpty()) result.project.captions.clear();
    return result;
}

// Each result is joined with `|=`, which always evaluates its right side; `||` would stop
// repairing after the first replaced number.
bool RecordingProject::sanitizeNumbers() {
    bool changed = false;
    const Framing defaultFraming;
    changed |= makeFinite(framing.centerX, defaultFraming.centerX);
    changed |= makeFinite(framing.centerY, defaultFraming.centerY);
    changed |= makeFinite(exportSettings.padding, ExportSettings().padding);
    for (RecordingStep& step : steps) {
        for (Take& take : step.takes) {
            changed |= makeFinite(take.duration, 0.0);
            changed |= makeFinite(take.trimIn, 0.0);
            if (take.trimOut && !std::isfinite(*take.trimOut)) {
                take.trimOut.reset();
                changed = true;
            }
        }
    }
    for (Caption& caption : captions) {
        changed |= makeFinite(caption.start, 0.0);
        // The start is repaired first because the end and the word starts fall back to it: a start
        // of 2.5 with an end that is not a number gives an end of 2.5.
        changed |= makeFinite(caption.end, caption.start);
        for (double& start : caption.wordStarts) changed |= makeFinite(start, caption.start);
    }
    return changed;
}

bool operator==(const RecordingProject& a, const RecordingProject& b) {
    // A project without split keys differs from one with an empty list of them.
    const bool sameSplits = a.splitBefore.has_value() == b.splitBefore.has_value()
                         && (!a.splitBefore || sameTexts(*a.splitBefore, *b.splitBefore));
    return a.id == b.id && UnicodeText::equal(a.title, b.title) && a.steps == b.steps && a.aliases == b.aliases
        && a.scriptID == b.scriptID && sameOptionalText(a.scriptText, b.scriptText) && sameSplits
        && a.captions == b.captions && sameOptionalText(a.captionsMadeFrom, b.captionsMadeFrom) && a.framing == b.framing
        && a.exportSettings == b.exportSettings && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt;
}
