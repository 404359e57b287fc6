/*
 * Turns timed heard words into captions in the script's wording. build() cuts the script and the
 * heard words into words and tokens and pairs the tokens with align(), which fills a score table
 * and walks back from its best end. Walk then turns the heard words into items, holding unmatched
 * ones as pending until the next match or the end decides how the gap is shown. group(),
 * fixLoneWords(), caption() and settleTimes() follow in that order, each working on the result of
 * the one before.
 */
#include "CaptionBuilder.h"

#include "PoolTask.h"

#include "Prompter/LineLayout.h"
#include "Scripts/ScriptMarkup.h"
#include "Scripts/TextDirection.h"
#include "Scripts/UnicodeText.h"
#include "VoiceFollowing/Aligner.h"
#include "VoiceFollowing/SpokenForms.h"
#include "VoiceFollowing/TextCharacters.h"

#include <QCoroFuture>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

namespace CaptionBuilder {

namespace {

// From this similarity on, a pair is a match and scores twice its similarity, so at least 1.5. A
// mismatch costs 1.0, as much as skipping both tokens at 0.5 each.
constexpr double kMatch = 0.75;
constexpr double kSkip = 0.5;
// The cheaper skip for script tokens marked skippable: ten of them cost as much as two ordinary
// ones.
constexpr double kSkipLatinScript = 0.1;
constexpr double kMismatch = -1.0;

// The values must fit in the two bits MoveTable gives a cell; 0 is what a fresh table holds.
enum Move : std::uint8_t { none = 0, diagonal = 1, skipSpoken = 2, skipScript = 3 };

qsizetype characters(QStringView text) { return TextCharacters::characterCount(text); }

// The fields tokenSimilarity() reads, as one text: equal texts compare the same with anything.
QString comparable(const QStringList& keys, const QString& loose, const std::optional<qint64>& number, bool isLatin,
                   const QStringList& sounds, const QStringList& alike) {
    // Control characters part the entries and the fields, so that the keys "ab" and the keys "a",
    // "b" do not give the same text.
    const QChar unit(0x1F), record(0x1E);
    QString text = keys.join(unit);
    // A missing number becomes "-", which no number prints as.
    text += record + loose + record + (number ? QString::number(*number) : QStringLiteral("-")) + record +
            (isLatin ? u'L' : u'H') + record + sounds.join(unit) + record + alike.join(unit);
    return text;
}

// The class of a form: its number among the distinct forms seen so far, a new one recorded
// with the token that first had it.
int classOf(QHash<QString, int>& classes, const QString& form, std::vector<int>& examples, int token) {
    const auto found = classes.constFind(form);
    if (found != classes.constEnd()) return found.value();
    // Classes are numbered from 0 without gaps, so a class is also the index of its example token.
    const int added = int(examples.size());
    classes.insert(form, added);
    examples.push_back(token);
    return added;
}

// Moves of the alignment table, two bits a cell.
class MoveTable {
public:
    // Four cells share a byte and the 3 rounds up: a table of 3 by 3 has 9 cells and takes 3
    // bytes.
    MoveTable(std::size_t rows, std::size_t columns) : m_columns(columns), m_bits((rows * columns + 3) / 4, 0) {}
    void set(std::size_t row, std::size_t column, Move move) {
        const std::size_t cell = row * m_columns + column;
        // Cell 6 lies in byte 1, shifted by 4 bits. The move is or-ed in and old bits are not
        // cleared, so a cell may be set once only.
        m_bits[cell / 4] = std::uint8_t(m_bits[cell / 4] | (move << ((cell % 4) * 2)));
    }
    Move get(std::size_t row, std::size_t column) const {
        const std::size_t cell = row * m_columns + column;
        return Move((m_bits[cell / 4] >> ((cell % 4) * 2)) & 3);
    }

private:
    std::size_t m_columns;
    std::vector<std::uint8_t> m_bits;
};

// The state of one build while its words are walked.
struct Walk {
    // A reference: the list must outlive the walk.
    const QStringList& scriptWords;
    QList<TimedWord> pending;
    // The script word of the latest match shown. It is empty before the first match, so script
    // words ahead of that match are not filled in.
    std::optional<int> lastEmitted;
    QList<Item> items;

    // Fills the script words skipped before `target` from the pending words or the time gap,
    // or shows the pending words as heard; the pending list ends empty.
    void flushGap(int target, bool atEnd, std::optional<double> nextStart) {
        QList<int> skipped;
        // After word 4, a target of 7 gives the skipped words 5 and 6. A target at or before the
        // next word gives none, and at the end of the film the rest of the script is not counted
        // as skipped.
        if (!atEnd && lastEmitted)
            for (int k = *lastEmitted + 1; k < target; ++k) skipped.append(k);
        if (pending.isEmpty()) {
            // Nothing was heard in the gap: one or two skipped script words are still shown and
            // share the time up to the next word, a longer run is left out. Two words between 10.0
            // and 10.6 s get 0.3 s each.
            if (!skipped.isEmpty() && skipped.size() <= 2 && !items.isEmpty() && nextStart) {
                const double from = items.last().end;
                // When the item before already reaches past the next start, the share is 0 rather
                // than negative.
                const double share = std::max(*nextStart - from, 0.0) / double(skipped.size());
                for (qsizetype k = 0; k < skipped.size(); ++k)
                    items.append({scriptWords[skipped[k]], from + share * double(k), from + share * double(k + 1), false});
            }
        } else {
            QStringList heard, written;
            for (const TimedWord& word : std::as_const(pending)) heard.append(word.text);
            for (int k : std::as_const(skipped)) written.append(scriptWords[k]);
            // A short misheard run takes the script's wording if it sounds alike. The two counts
            // may differ: three script words for two heard ones lasting from 5.0 to 6.2 s get 0.4
            // s each. Otherwise the heard words stay, marked as said, which flags their caption
            // for review.
            if (!skipped.isEmpty() && skipped.size() <= 4 && pending.size() <= 4 && soundsAlike(heard, written)) {
                const double from = pending.first().start;
                const double share = (pending.last().end - from) / double(skipped.size());
                for (qsizetype k = 0; k < skipped.size(); ++k)
                    items.append({written[k], from + share * double(k), from + share * double(k + 1), false});
            } else {
                for (const TimedWord& word : std::as_const(pending)) items.append({word.text, word.start, word.end, true});
            }
        }
        pending.clear();
    }
};

bool endsWithAny(const QString& text, QStringView characters) {
    return !text.isEmpty() && characters.contains(text.back());
}

// With `extra`, group() can measure the text a further item would give before adding that item.
QString joined(const QList<Item>& items, const Item* extra = nullptr) {
    QStringList texts;
    for (const Item& item : items) texts.append(item.text);
    if (extra) texts.append(extra->text);
    return texts.join(QLatin1Char(' '));
}

}  // namespace

QStringList captionLines(const QString& text) {
    QStringList lines;
    for (const FormattedLine& line : layoutLines(QStringView(text), kLineCharacters, TextDirection::rtl))
        lines.append(displayText(line));
    return lines;
}

QList<TimedWord> splitWords(const TimedWord& word) {
    // Marks are removed before the characters are counted, so they take no share of the time and
    // leave no piece of their own.
    QString text = TextDirection::stripBidiIsolates(word.text);
    text.remove(QChar(0x200E));
    text.remove(QChar(0x200F));
    text.remove(QChar(0x061C));
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<TimedWord> result;
    if (pieces.isEmpty()) return result;
    qsizetype total = 0;
    for (const QString& piece : pieces) total += characters(piece);
    const double duration = word.end - word.start;
    // Pieces of 2 and 3 characters in a word from 1.0 to 2.0 s get 0.2 s a character: 1.0 to 1.4
    // and 1.4 to 2.0. The maximum keeps a total of 0 from dividing.
    const double perCharacter = duration / double(std::max<qsizetype>(total, 1));
    double start = word.start;
    for (const QString& piece : pieces) {
        const double end = start + perCharacter * double(characters(piece));
        result.append({piece, start, end});
        start = end;
    }
    return result;
}

// A cell (i, j) stands for the first i spoken and the first j script tokens, and its score is the
// best of pairing the last two, skipping the spoken one or skipping the script one. Two rows of
// scores are enough to go forward; the moves are kept for the whole table, because the pairs are
// read off by walking back.
std::vector<std::pair<int, int>> align(const QList<SpokenToken>& spoken, const QList<ScriptToken>& script) {
    const std::size_t n = std::size_t(spoken.size()), m = std::size_t(script.size());
    if (n == 0 || m == 0) return {};

    // The similarity of two tokens depends only on their forms, which repeat a great deal in a
    // long script; each distinct pair is compared once.
    QHash<QString, int> scriptForms, spokenForms;
    std::vector<int> scriptClass(m), spokenClass(n);
    std::vector<int> scriptExample, spokenExample;
    for (std::size_t j = 0; j < m; ++j) {
        const ScriptToken& t = script[qsizetype(j)];
        scriptClass[j] = classOf(scriptForms, comparable(t.keys, t.loose, t.number, t.isLatin, t.sounds, t.alike),
                                 scriptExample, int(j));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const SpokenToken& s = spoken[qsizetype(i)];
        spokenClass[i] = classOf(spokenForms, comparable(s.keys, s.loose, s.number, s.isLatin, s.sounds, s.alike),
                                 spokenExample, int(i));
    }
    // One row for each distinct spoken form, filled when first asked for. The script is not empty
    // here, so a filled row is not empty either and an empty one means not yet computed. The outer
    // list keeps its size, so the references handed out stay valid.
    std::vector<std::vector<double>> similarities(spokenExample.size());
    auto row = [&](std::size_t i) -> const std::vector<double>& {
        std::vector<double>& values = similarities[std::size_t(spokenClass[i])];
        if (values.empty()) {
            values.resize(scriptExample.size());
            const SpokenToken& s = spoken[spokenExample[std::size_t(spokenClass[i])]];
            for (std::size_t c = 0; c < scriptExample.size(); ++c)
                values[c] = Aligner::tokenSimilarity(script[scriptExample[c]], s);
        }
        return values;
    };

    MoveTable moves(n + 1, m + 1);
    std::vector<double> above(m + 1), current(m + 1);
    for (std::size_t j = 1; j <= m; ++j) {
        // With no spoken token used yet, a cell of the first row can be reached only by skipping
        // script tokens.
        above[j] = -kSkip * double(j);
        moves.set(0, j, skipScript);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        const std::vector<double>& sims = row(i - 1);
        current[0] = -kSkip * double(i);
        moves.set(i, 0, skipSpoken);
        for (std::size_t j = 1; j <= m; ++j) {
            const double sim = sims[std::size_t(scriptClass[j - 1])];
            // A similarity of 0.9 adds 1.8; one of 0.6 is below the match limit and takes away
            // 1.0.
            const double diag = above[j - 1] + (sim >= kMatch ? 2.0 * sim : kMismatch);
            const double up = above[j] - kSkip;
            const double left = current[j - 1] - (script[qsizetype(j - 1)].skippable ? kSkipLatinScript : kSkip);
            const double best = std::max({diag, up, left});
            current[j] = best;
            // `best` is a copy of one of the three scores, so comparing with == is exact. On a tie
            // the diagonal wins, then the skipped spoken token.
            moves.set(i, j, best == diag ? diagonal : best == up ? skipSpoken : skipScript);
        }
        std::swap(above, current);
    }
    // `above` holds the last row.
    std::size_t j = 0;
    // The walk back starts at the best column of the last row, so script after the point where the
    // film stops costs nothing. The strict comparison keeps the shortest such prefix on a tie.
    for (std::size_t c = 1; c <= m; ++c)
        if (above[c] > above[j]) j = c;

    std::vector<std::pair<int, int>> pairs;
    std::size_t i = n;
    // When either side has run out, what is left of the other can only be skipped and gives no
    // pair.
    while (i >= 1 && j >= 1) {
        switch (moves.get(i, j)) {
        case skipSpoken: --i; break;
        case skipScript: --j; break;
        default:
            // A diagonal move may also be a mismatch that was cheap enough; it uses up both tokens
            // but must not be reported as a pair.
            if (row(i - 1)[std::size_t(scriptClass[j - 1])] >= kMatch) pairs.emplace_back(int(i - 1), int(j - 1));
            --i;
            --j;
            break;
        }
    }
    // The pairs were gathered from the end, while build() relies on ascending order.
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

QString soundKey(const QStringList& words) {
    QString key;
    for (const QString& word : words) {
        const QString spoken = SpokenForms::spokenWords(word).join(QString());
        // A word without a spoken form or without a key adds nothing, so the whole key can come
        // out empty.
        if (spoken.isEmpty()) continue;
        const QStringList keys = SpokenForms::keys(spoken);
        if (keys.isEmpty()) continue;
        QString sound = SpokenForms::phoneticKey(keys.first());
        sound.replace(QChar(0x05E9), QChar(0x05E1));
        key += sound;
    }
    return key;
}

bool soundsAlike(const QStringList& heard, const QStringList& written) {
    const QString keyA = soundKey(heard), keyB = soundKey(written);
    const QList<QStringView> x = UnicodeText::split(keyA), y = UnicodeText::split(keyB);
    // A key this short says too little about the sound, so such runs do not count as alike.
    if (x.size() < 2 || y.size() < 2) return false;
    // Longest common subsequence, one row at a time.
    std::vector<int> previous(std::size_t(y.size()) + 1, 0), row(std::size_t(y.size()) + 1, 0);
    // Column 0 stays 0 in both rows and the other cells are written anew in each round, so the
    // swapped row needs no clearing.
    for (qsizetype i = 1; i <= x.size(); ++i) {
        for (qsizetype j = 1; j <= y.size(); ++j)
            row[std::size_t(j)] = x[i - 1] == y[j - 1] ? previous[std::size_t(j - 1)] + 1
                                                       : std::max(previous[std::size_t(j)], row[std::size_t(j - 1)]);
        std::swap(previous, row);
    }
    const double common = previous[std::size_t(y.size())];
    const double shorter = double(std::min(x.size(), y.size()));
    // With a shorter key of 2 both characters must be shared (1.5 rounded up); with 4 it takes 3,
    // with 10 it takes 6.
    return shorter < 3 ? common >= 0.75 * shorter : common >= 0.6 * shorter;
}

QList<QList<Item>> group(const QList<Item>& items) {
    QList<QList<Item>> groups;
    QList<Item> open;
    for (const Item& item : items) {
        if (!open.isEmpty()) {
            const Item& last = open.last();
            // An item starts a new caption after a pause of more than 0.45 s, when the text would
            // pass 20 characters or the time 3.2 s, or after closing punctuation. A comma closes a
            // caption too, unless its word is still alone in it. The limits are tested when
            // joining, so one overlong item still gets a caption of its own.
            const bool joins = item.start - last.end <= kJoinGap &&
                               characters(joined(open, &item)) <= kLineCharacters &&
                               !endsWithAny(last.text, u".!?:;") &&
                               (!endsWithAny(last.text, u",") || open.size() == 1) &&
                               item.end - open.first().start <= kLongestCaption;
            if (!joins) groups.append(std::exchange(open, {}));
        }
        open.append(item);
    }
    if (!open.isEmpty()) groups.append(open);
    return groups;
}

void fixLoneWords(QList<QList<Item>>& groups) {
    for (qsizetype g = 1; g < groups.size(); ++g) {
        QList<Item>& lone = groups[g];
        QList<Item>& before = groups[g - 1];
        // The giving group needs at least three items, so it keeps two. A group that has just
        // received a word holds two and so does not pass one on.
        if (lone.size() != 1 || before.size() <= 2) continue;
        // Refers into `before`, so it may be read only until takeLast() below.
        const Item& moved = before.last();
        if (lone.first().start - moved.end > kJoinGap) continue;
        if (characters(QString(moved.text + QLatin1Char(' ') + lone.first().text)) > kLineCharacters) continue;
        // "a b c" followed by "d" becomes "a b" and "c d".
        lone.prepend(before.takeLast());
    }
}

Caption caption(const QList<Item>& items) {
    Caption c;
    c.id = QUuid::createUuid();
    // `items` must not be empty, as first() and last() are read below; build() passes over empty
    // groups.
    c.start = items.first().start;
    c.end = items.last().end + kEndPadding;
    c.lines = captionLines(joined(items));
    // One word shown as heard is enough to flag the whole caption.
    c.needsReview = std::any_of(items.begin(), items.end(), [](const Item& item) { return item.said; });
    for (const Item& item : items) c.wordStarts.append(item.start);
    return c;
}

QList<Caption> settleTimes(QList<Caption> captions) {
    for (qsizetype i = 0; i < captions.size(); ++i) {
        Caption& c = captions[i];
        c.end = std::min(c.end, c.start + kLongestCaption);
        if (i + 1 < captions.size()) c.end = std::min(c.end, captions[i + 1].start - kCaptionGap);
        // The lower limit comes last and so wins over the other two: a caption starting at 1.0
        // with the next at 1.2 is cut to 1.16, then raised to 1.3.
        c.end = std::max(c.end, c.start + kShortestCaption);
    }
    return captions;
}

QList<Caption> build(const QString& script, const QList<ScriptAlias>& aliases, const QList<TimedWord>& words) {
    const QStringList paragraphs = ScriptMarkup::parse(script).paragraphs;
    const QList<FormattedLine> lines = layoutLines(paragraphs, kScriptLineCharacters, TextDirection::rtl);
    const TrackedScript tracked = Aligner::buildTrackedScript(lines, {}, aliases);
    // Cut from the same lines that buildTrackedScript() was given, because a token's word number
    // is used as an index into this list.
    QStringList scriptWords;
    for (const FormattedLine& line : lines)
        for (const QString& word : line.plainText().split(QLatin1Char(' '), Qt::SkipEmptyParts)) scriptWords.append(word);

    QList<TimedWord> timed;
    // One heard word may give several entries or none; the indexes below count entries of `timed`,
    // not of `words`.
    for (const TimedWord& word : words) timed.append(splitWords(word));
    if (timed.isEmpty()) return {};

    QStringList texts;
    for (const TimedWord& word : std::as_const(timed)) texts.append(word.text);
    QList<SpokenToken> spoken;
    // The index in `timed` of the word each spoken token came from. Several tokens may share a
    // word, and a word may have none.
    std::vector<int> owner;
    std::vector<bool> hasToken(std::size_t(timed.size()), false);
    for (auto& [token, source] : Aligner::spokenTokens(texts)) {
        spoken.append(std::move(token));
        owner.push_back(source);
        hasToken[std::size_t(source)] = true;
    }
    std::vector<std::optional<int>> matched(std::size_t(timed.size()));
    for (const auto& [s, t] : align(spoken, tracked.tokens)) {
        // Pairs arrive in ascending order and an entry already filled is kept, so a heard word of
        // several tokens takes the earliest script word matched.
        std::optional<int>& word = matched[std::size_t(owner[std::size_t(s)])];
        const int scriptWord = tracked.tokens[t].word;
        // A word outside the laid-out words cannot be shown in the script's form.
        if (!word && scriptWord >= 0 && scriptWord < scriptWords.size()) word = scriptWord;
    }

    Walk walk{scriptWords, {}, std::nullopt, {}};
    std::optional<int> previousMatch;
    for (qsizetype i = 0; i < timed.size(); ++i) {
        const TimedWord& word = timed[i];
        // A heard word without a token is not shown by itself but lengthens the word before it.
        // With nothing before it, it waits as pending.
        if (!hasToken[std::size_t(i)]) {
            if (!walk.pending.isEmpty()) walk.pending.last().end = word.end;
            else if (!walk.items.isEmpty()) walk.items.last().end = word.end;
            else walk.pending.append(word);
            continue;
        }
        const std::optional<int> w = matched[std::size_t(i)];
        if (!w) {
            walk.pending.append(word);
            continue;
        }
        // Two heard words in a row matched to one script word show it once, lasting until the end
        // of the second.
        if (previousMatch && *previousMatch == *w && walk.pending.isEmpty() && !walk.items.isEmpty()) {
            walk.items.last().end = word.end;
        } else {
            // The gap goes first: its items lie earlier in time, and it is counted from the old
            // lastEmitted.
            walk.flushGap(*w, false, word.start);
            walk.items.append({scriptWords[*w], word.start, word.end, false});
            walk.lastEmitted = *w;
        }
        previousMatch = *w;
    }
    // Shows pending words as heard; the target is not used at the end.
    walk.flushGap(0, true, std::nullopt);

    QList<QList<Item>> groups = group(walk.items);
    fixLoneWords(groups);
    QList<Caption> captions;
    for (const QList<Item>& items : std::as_const(groups))
        if (!items.isEmpty()) captions.append(caption(items));
    return settleTimes(std::move(captions));
}

QCoro::Task<QList<Caption>> buildInBackground(QString script, QList<ScriptAlias> aliases, QList<TimedWord> words) {
    // The lambda owns its three arguments, so the work does not depend on the caller's copies
    // staying alive.
    auto work = onThreadPool(
        [script = std::move(script), aliases = std::move(aliases), words = std::move(words)] { return build(script, aliases, words); });
    co_return co_await work;
}

}  // namespace CaptionBuilder
