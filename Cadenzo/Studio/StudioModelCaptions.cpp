// The film's captions: making them from the takes, and the caption editor's edits.

#include "StudioModel.h"

#include "CaptionBuilder.h"

#include "Scripts/TextDirection.h"
#include "VoiceFollowing/TextCharacters.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The words of caption lines: isolates removed, cut at blanks.
QStringList wordsOf(const QStringList& lines) {
    // Isolates go before the cut, so none sticks to a word; several blanks in a row give no empty
    // word.
    return TextDirection::stripBidiIsolates(lines.join(QLatin1Char(' '))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The words are joined with nothing between them, so blanks do not count when splitCaption shares
// out time by text length.
qsizetype characters(const QStringList& words) { return TextCharacters::characterCount(words.join(QString())); }

// The id is new each time, so an id held from before a split, merge or text edit is no longer
// found by captionIndex, and an edit asked for with it does nothing.
Caption made(double start, double end, QStringList lines, bool needsReview, QList<double> wordStarts) {
    Caption c;
    c.id = QUuid::createUuid();
    c.start = start;
    c.end = end;
    c.lines = std::move(lines);
    c.needsReview = needsReview;
    c.wordStarts = std::move(wordStarts);
    return c;
}

}  // namespace

QString StudioModel::captionScript() const {
    QStringList texts;
    for (const RecordingStep& step : m_project.steps) texts << step.text;
    return texts.join(QLatin1Char('\n'));
}

QString StudioModel::captionLanguage(const QString& script) {
    return TextDirection::detectDirection(script, TextDirection::rtl) == TextDirection::rtl ? QStringLiteral("he")
                                                                                              : QStringLiteral("en");
}

std::optional<qsizetype> StudioModel::captionIndex(const QUuid& id) const {
    for (qsizetype i = 0; i < m_project.captions.size(); ++i)
        if (m_project.captions[i].id == id) return i;
    return std::nullopt;
}

QCoro::Task<> StudioModel::pauseTrackingForCaptions() {
    TrackingLog::write(QStringLiteral("studio: tracking paused for captions"));
    // The clock outlives a model closed meanwhile.
    const std::shared_ptr<Clock> clock = m_clock;
    co_await clock->sleep(kCaptionsPause);
}

void StudioModel::endTranscribing() { setTranscribing(false); }

// Four waits follow in turn: the pause, the segments of the takes, the words heard in them, and
// the captions built from those words. The project is edited after the last one, so a failure in
// the segments or the hearing leaves the old captions as they were.
QCoro::Task<> StudioModel::generateCaptions() {
    // The model may be closed while this waits; it then ends without touching it.
    const QPointer<StudioModel> self(this);
    setTranscribing(true);
    // Every wait awaits a task made in a statement of its own: the compiler mishandles
    // temporaries inside an awaited expression (they can be destroyed twice).
    QCoro::Task<> pause = pauseTrackingForCaptions();
    co_await pause;
    if (!self) co_return;

    std::vector<StudioExporter::Segment> segments;
    bool failed = false;
    try {
        QCoro::Task<std::vector<StudioExporter::Segment>> making = m_segments(m_project, m_store);
        segments = co_await making;
    } catch (...) {
        // Noted here and handled below, because the model must be known to exist before
        // endTranscribing touches it.
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        endTranscribing();
        co_return;
    }

    const QString script = captionScript();
    const QString language = captionLanguage(script);
    const QList<ScriptAlias> aliases = m_project.aliases;
    QList<TimedWord> words;
    const auto cancel = std::make_shared<CaptionTranscriber::CancelFlag>();
    // The member lets this run be cancelled from elsewhere in the model, while the local pointer
    // keeps the flag alive if the member is replaced or the model goes.
    m_captionsCancel = cancel;
    try {
        QCoro::Task<QList<TimedWord>> hearing = m_transcribe(std::move(segments), language, script, cancel);
        words = co_await hearing;
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    // Another run may have put its own flag in the member during the wait, and that one must stay.
    if (m_captionsCancel == cancel) m_captionsCancel.reset();
    if (failed) {
        endTranscribing();
        co_return;
    }

    QCoro::Task<QList<Caption>> building = CaptionBuilder::buildInBackground(script, aliases, words);
    const QList<Caption> captions = co_await building;
    if (!self) co_return;
    // The signature is stored with the captions because the export flow compares it to decide
    // whether they can be reused.
    editProject([&](RecordingProject& project) {
        project.captions = captions;
        project.captionsMadeFrom = project.selectedTakesSignature();
    });
    save();
    endTranscribing();
}

// Both numbers are offsets added to the present times. The neighbours set the limits, 0 stands in
// for a missing previous caption, and the last caption can grow without an upper limit.
void StudioModel::nudgeCaption(const QUuid& id, double start, double end) {
    const auto index = captionIndex(id);
    if (!index) return;
    const qsizetype i = *index;
    QList<Caption>& captions = m_project.captions;
    const double previousEnd = i > 0 ? captions[i - 1].end : 0.0;
    const double nextStart = i + 1 < captions.size() ? captions[i + 1].start : std::numeric_limits<double>::infinity();
    Caption& c = captions[i];
    // With the previous caption ending at 3.5, a caption starting at 4.0 and moved by -1.0 starts
    // at 3.5, not 3.0. The shortest length is applied last, so it wins over the neighbour's limit.
    c.start = std::min(std::max(previousEnd, c.start + start), c.end - kShortestEditedCaption);
    // This reads the start set just above, so the order of the two lines matters when both ends
    // move.
    c.end = std::max(std::min(c.end + end, nextStart), c.start + kShortestEditedCaption);
    save();
}

void StudioModel::markReviewed(const QUuid& id) {
    const auto index = captionIndex(id);
    if (!index) return;
    editProject([&](RecordingProject& project) { project.captions[*index].needsReview = false; });
    save();
}

void StudioModel::splitCaption(const QUuid& id) {
    const auto index = captionIndex(id);
    if (!index) return;
    // A copy is needed, since the edit below overwrites this entry in the list.
    const Caption c = m_project.captions[*index];
    const QStringList words = wordsOf(c.lines);
    if (words.size() < 2) return;
    // Two lines are cut at their break: three words above and two below give 3. Otherwise the
    // middle is rounded down, so five words give 2.
    qsizetype cut = c.lines.size() == 2 ? wordsOf({c.lines.first()}).size() : words.size() / 2;
    // Lines that split no word apart leave the middle.
    if (cut < 1 || cut >= words.size()) cut = words.size() / 2;
    const bool timedWords = c.wordStarts.size() == words.size();
    // With one start time per word, the second half begins with its first word. Otherwise time
    // follows the characters: from 10 to 14, with 6 of 8 characters before the cut, it begins at
    // 10 + 4 * 6 / 8 = 13.
    const double at = timedWords ? c.wordStarts[cut]
                                 : c.start + (c.end - c.start) * double(characters(words.mid(0, cut))) /
                                                 double(std::max<qsizetype>(characters(words), 1));
    const Caption first = made(c.start, at - CaptionBuilder::kCaptionGap,
                               CaptionBuilder::captionLines(words.mid(0, cut).join(QLatin1Char(' '))), false,
                               timedWords ? c.wordStarts.mid(0, cut) : QList<double>());
    const Caption second = made(at, c.end, CaptionBuilder::captionLines(words.mid(cut).join(QLatin1Char(' '))), false,
                                timedWords ? c.wordStarts.mid(cut) : QList<double>());
    editProject([&](RecordingProject& project) {
        project.captions[*index] = first;
        project.captions.insert(*index + 1, second);
    });
    save();
}

// Joins the caption to the one after it. Nothing changes and false comes back when the id is
// unknown, no caption follows, or the joined text needs two or more lines.
bool StudioModel::mergeCaption(const QUuid& id) {
    const auto index = captionIndex(id);
    if (!index || *index + 1 >= m_project.captions.size()) return false;
    const Caption a = m_project.captions[*index];
    const Caption b = m_project.captions[*index + 1];
    const QString text = TextDirection::stripBidiIsolates((a.lines + b.lines).join(QLatin1Char(' ')));
    const QStringList lines = CaptionBuilder::captionLines(text);
    if (lines.size() >= 2) return false;
    // Word times survive if both captions have them; half a list could not be matched to the
    // joined words.
    const QList<double> starts =
        !a.wordStarts.isEmpty() && !b.wordStarts.isEmpty() ? a.wordStarts + b.wordStarts : QList<double>();
    const Caption merged = made(a.start, b.end, lines, a.needsReview || b.needsReview, starts);
    editProject([&](RecordingProject& project) {
        project.captions[*index] = merged;
        project.captions.removeAt(*index + 1);
    });
    save();
    return true;
}

// Each line the text wraps to becomes a caption of its own, with an equal share of the old time:
// two lines over 10 to 14 give 10 to 12 and 12 to 14. If there are no lines, the caption is
// removed.
void StudioModel::setCaptionText(const QUuid& id, const QString& text) {
    const auto index = captionIndex(id);
    if (!index) return;
    const Caption c = m_project.captions[*index];
    const QStringList lines = CaptionBuilder::captionLines(text);
    QList<Caption> replacement;
    const double share = (c.end - c.start) / double(std::max<qsizetype>(lines.size(), 1));
    double start = c.start;
    for (const QString& line : lines) {
        // The old word times belong to the old words, so none are passed on, and a later split
        // goes by characters.
        replacement.append(made(start, start + share, {line}, false, {}));
        start += share;
    }
    editProject([&](RecordingProject& project) {
        project.captions.removeAt(*index);
        for (qsizetype k = 0; k < replacement.size(); ++k) project.captions.insert(*index + k, replacement[k]);
    });
    save();
}
