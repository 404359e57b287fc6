/*
 * Turns a script into recording steps in two stages joined by text keys. The script is first cut
 * into sentence units; each preset picks the units where a step should begin and returns their
 * keys, and startIndices() later finds those keys again in freshly cut units so that steps() can
 * join the ranges between them. Keys carry no position, so a sentence that occurs twice begins a
 * step at both places. merge() and split() work on finished steps alone and never look at the
 * script again.
 */
#include "StepSplitter.h"

#include "Scripts/ScriptMarkup.h"
#include "Scripts/UnicodeText.h"

#include "Platform/Localization.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>

namespace StepSplitter {
namespace {

// Shared by keys() and cueSplits(): a cue is found again only while both build its key the same
// way.
const QString kCuePrefix = QStringLiteral("## ");

bool closesSentence(QStringView character) {
    return character == u"." || character == u"!" || character == u"?" || character == u"\u2026";
}

bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a.has_value() == b.has_value() && (!a || UnicodeText::equal(*a, *b));
}

QString numberedTitle(qsizetype number) { return Localization::format(QStringLiteral("studio.step %lld"), number); }

}  // namespace

bool operator==(const Unit& a, const Unit& b) {
    return a.endsParagraph == b.endsParagraph && UnicodeText::equal(a.text, b.text) && sameOptionalText(a.cue, b.cue);
}

// Each closing mark ends a sentence on its own, so "Really?!" gives "Really?" and "!", and "2.5"
// gives "2." and "5".
QStringList sentences(QStringView text) {
    QStringList result;
    qsizetype start = 0;
    UnicodeText::visit(text, [&](QStringView character) {
        if (!closesSentence(character)) return true;
        // The offset comes from pointer arithmetic, which needs `character` to be a view into
        // `text` itself, not into a copy.
        const qsizetype end = character.data() + character.size() - text.data();
        result.append(UnicodeText::trimmedSpaces(text.mid(start, end - start)).toString());
        start = end;
        return true;
    });
    const QStringView rest = UnicodeText::trimmedSpaces(text.mid(start));
    if (!rest.isEmpty()) result.append(rest.toString());
    return result;
}

qsizetype wordCount(QStringView text) {
    qsizetype count = 0;
    bool inWord = false;
    UnicodeText::visit(text, [&](QStringView character) {
        const bool white = UnicodeText::isWhiteSpace(UnicodeText::firstScalar(character));
        if (!white && !inWord) ++count;
        inWord = !white;
        return true;
    });
    return count;
}

QList<Unit> units(QStringView script) {
    const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(script);
    QHash<qint64, QString> cueAt;
    for (const Cue& cue : parsed.cues) {
        // QHash::insert would replace an earlier cue of the same paragraph, hence the check.
        if (!cueAt.contains(cue.firstParagraph)) cueAt.insert(cue.firstParagraph, cue.name);
    }
    QList<Unit> result;
    for (qsizetype p = 0; p < parsed.paragraphs.size(); ++p) {
        const QStringList parts = sentences(parsed.paragraphs[p]);
        for (qsizetype s = 0; s < parts.size(); ++s) {
            Unit unit{parts[s], s == parts.size() - 1, std::nullopt};
            if (s == 0) {
                const auto cue = cueAt.constFind(p);
                if (cue != cueAt.constEnd()) unit.cue = *cue;
            }
            result.append(std::move(unit));
        }
    }
    return result;
}

QStringList keys(const Unit& unit) {
    QStringList result{unit.text};
    if (unit.cue) result.append(kCuePrefix + *unit.cue);
    return result;
}

QStringList cueSplits(QStringView script) {
    const QList<Unit> all = units(script);
    QStringList result;
    // Begins at 1 because the first unit opens a step anyway; its key would only add steps at
    // later units that share it.
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i].cue) result.append(kCuePrefix + *all[i].cue);
    }
    return result;
}

QStringList paragraphSplits(QStringView script) {
    const QList<Unit> all = units(script);
    QStringList result;
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i - 1].endsParagraph) result.append(all[i].text);
    }
    return result;
}

QStringList durationSplits(QStringView script, double seconds) {
    // The callers pass fixed, ordinary values; anything else is brought into range instead
    // of overflowing the conversion.
    const double words = std::trunc(seconds * kWordsPerSecond);
    constexpr double kLargest = double(std::numeric_limits<qint64>::max() / 2);
    // Zero, negative and NaN lengths fail the comparison and give a target of one word. 30 seconds
    // give 69.
    const qint64 target = words >= 1 ? qint64(std::min(words, kLargest)) : 1;
    const qint64 twoThirds = 2 * target / 3;

    const QList<Unit> all = units(script);
    QStringList result;
    qint64 count = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const qint64 unitWords = wordCount(all[i].text);
        // With a target of 69, twoThirds is 46: after 60 words a sentence of 12 begins a new step
        // (72 > 69), and after 50 words a paragraph's end does so even if the next sentence would
        // fit. A sentence longer than the target is never cut; it just exceeds it.
        if (i > 0 && count >= 1 && (count + unitWords > target || (all[i - 1].endsParagraph && count >= twoThirds))) {
            result.append(all[i].text);
            count = 0;
        }
        // Runs after the reset, so the sentence that opens a step counts towards that step.
        count += unitWords;
    }
    return result;
}

QList<qsizetype> startIndices(const QList<Unit>& units, const QStringList& splitBefore) {
    if (units.isEmpty()) return {};
    QSet<QString> wanted;
    // Both sides of the lookup must be made canonical, since the set itself compares code units.
    for (const QString& key : splitBefore) wanted.insert(UnicodeText::canonical(key));
    QList<qsizetype> result{0};
    for (qsizetype i = 1; i < units.size(); ++i) {
        const QStringList unitKeys = keys(units[i]);
        if (std::any_of(unitKeys.begin(), unitKeys.end(),
                        [&](const QString& key) { return wanted.contains(UnicodeText::canonical(key)); })) {
            result.append(i);
        }
    }
    return result;
}

// A range that is empty after clamping gives an empty text.
QString joinedText(const QList<Unit>& units, qsizetype from, qsizetype to) {
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, units.size());
    QString text;
    for (qsizetype i = from; i < to; ++i) {
        text += units[i].text;
        if (i + 1 < to) text += units[i].endsParagraph ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

QList<RecordingStep> steps(QStringView script, const QStringList& splitBefore) {
    const QList<Unit> all = units(script);
    const QList<qsizetype> starts = startIndices(all, splitBefore);
    QList<RecordingStep> result;
    result.reserve(starts.size());
    for (qsizetype k = 0; k < starts.size(); ++k) {
        // Starts 0, 3 and 5 over 8 units give the ranges [0, 3), [3, 5) and [5, 8), so no unit is
        // lost or repeated.
        const qsizetype end = k + 1 < starts.size() ? starts[k + 1] : all.size();
        const Unit& first = all[starts[k]];
        // The number counts titled steps too: after two steps named by cues, the next one without
        // a cue is number 3.
        result.append(RecordingStep::make(first.cue ? *first.cue : numberedTitle(k + 1), joinedText(all, starts[k], end)));
    }
    return result;
}

QList<RecordingStep> merge(QList<RecordingStep> steps, qsizetype index) {
    if (index < 0 || index + 1 >= steps.size()) return steps;
    RecordingStep& step = steps[index];
    step.text += QLatin1Char('\n') + steps[index + 1].text;
    // Takes and selection go together, so the selection cannot name a take the step no longer has.
    step.takes.clear();
    step.selectedTakeID.reset();
    steps.removeAt(index + 1);
    return steps;
}

QList<RecordingStep> split(QList<RecordingStep> steps, qsizetype index, qsizetype sentence) {
    if (index < 0 || index >= steps.size()) return steps;
    QString text = steps[index].text;
    // sentences() does not trim line breaks, so one left in would stay at the front of the
    // sentence after it. Only the copy changes; a rejected cut leaves the step's own line breaks
    // alone.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QStringList parts = sentences(text);
    // Three sentences can be cut at 1 or 2, so neither half is ever empty.
    if (sentence < 1 || sentence >= parts.size()) return steps;
    const QString title = steps[index].title;
    RecordingStep first = RecordingStep::make(title, parts.mid(0, sentence).join(QLatin1Char(' ')));
    RecordingStep second = RecordingStep::make(title + QStringLiteral(" \u00B7"), parts.mid(sentence).join(QLatin1Char(' ')));
    steps[index] = std::move(first);
    steps.insert(index + 1, std::move(second));
    return steps;
}

}  // namespace StepSplitter
