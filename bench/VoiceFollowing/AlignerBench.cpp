// Aligner costs on a 20,000-word script: a normal call, a widened window, a re-anchor across the
// whole script, and building the tracked script.
#include "VoiceFollowing/Aligner.h"

#include "Scripts/FormattedLine.h"
#include "Scripts/TextUnit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr int kScriptWords = 20000;
constexpr int kWordsPerLine = 7;
constexpr int kLinesPerCue = 40;

// A script that looks like a real one to the aligner: a Zipf-distributed vocabulary of Hebrew
// words, many with one-letter prefixes, with English words and numbers mixed in.
struct Fixture {
    QStringList words;
    QList<FormattedLine> lines;
    QList<int> cueLines;

    Fixture() {
        std::mt19937 random(1984);
        const QString letters = QString::fromUtf8("אבגדהוזחטיכלמנסעפצקרשת");
        const QString prefixes = QString::fromUtf8("והבכלמש");
        const char* english[] = {"Python", "AI", "ChatGPT", "Zoom", "cloud", "data", "API", "startup", "model", "deploy",
                                 "GPU", "pipeline", "feedback", "demo", "sprint", "backend", "mobile", "design"};
        QStringList vocabulary;
        for (int k = 0; k < 4000; ++k) {
            QString word;
            const int length = 2 + int(random() % 5);
            for (int i = 0; i < length; ++i) word.append(letters[int(random() % unsigned(letters.size()))]);
            vocabulary.append(word);
        }
        std::vector<double> weights;
        for (int k = 0; k < vocabulary.size(); ++k) weights.push_back(1.0 / (k + 1));
        std::discrete_distribution<int> zipf(weights.begin(), weights.end());

        for (int k = 0; k < kScriptWords; ++k) {
            const unsigned kind = random() % 100;
            if (kind < 4) words.append(QString::fromUtf8(english[random() % std::size(english)]));
            else if (kind < 6) words.append(QString::number(1 + random() % 2030));
            else {
                QString word = vocabulary[zipf(random)];
                if (random() % 10 < 3) word.prepend(prefixes[int(random() % unsigned(prefixes.size()))]);
                if (random() % 12 == 0) word.append(u',');
                words.append(word);
            }
        }
        for (int k = 0; k < kScriptWords; k += kWordsPerLine) {
            FormattedLine line;
            line.id = int(lines.size());
            line.units = TextUnit::units(QStringList(words.mid(k, kWordsPerLine)).join(u' '), TextDirection::rtl);
            if (line.id % kLinesPerCue == 0) cueLines.append(line.id);
            lines.append(line);
        }
        FormattedLine end;
        end.kind = FormattedLine::Kind::end;
        lines.append(end);
    }

    // What the presenter says for script words [from, from + count).
    QList<SpokenToken> said(int from, int count) const {
        return Aligner::spokenTokens(QStringList(words.mid(from, count)).join(u' '));
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Words that are nowhere in the script, so every cell runs the whole similarity cascade.
QList<SpokenToken> offScript() {
    return Aligner::spokenTokens(QString::fromUtf8("קופסת שוקולד מתוקה ליד חלון פתוח בערב חורפי"));
}

void BM_BuildTrackedScript(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(Aligner::buildTrackedScript(f.lines, f.cueLines, {}));
    state.counters["words"] = kScriptWords;
}

void BM_AlignerCreate(benchmark::State& state) {
    const TrackedScript script = Aligner::buildTrackedScript(fixture().lines, fixture().cueLines, {});
    for (auto _ : state) {
        Aligner aligner(script);
        benchmark::DoNotOptimize(aligner.cursor());
    }
}

void BM_SpokenTokensOfTranscript(benchmark::State& state) {
    const QString transcript = QStringList(fixture().words.mid(5000, 40)).join(u' ');
    for (auto _ : state) benchmark::DoNotOptimize(Aligner::spokenTokens(transcript));
}

// The reader is where the cursor is and says the next words: the window search accepts.
void BM_AdvanceNormal(benchmark::State& state) {
    const Fixture& f = fixture();
    const TrackedScript script = Aligner::buildTrackedScript(f.lines, f.cueLines, {});
    Aligner aligner(script);
    std::vector<std::pair<int, QList<SpokenToken>>> positions;
    for (int p = 0; p < 64; ++p) {
        const int cursor = 1000 + p * 290;
        positions.emplace_back(cursor, f.said(script.tokens[cursor].word + 1, 8));
    }
    size_t k = 0;
    double now = 1000;
    for (auto _ : state) {
        const auto& [cursor, spoken] = positions[k++ % positions.size()];
        aligner.setCursor(cursor);
        now += 0.1;
        benchmark::DoNotOptimize(aligner.advance(spoken, true, now));
    }
}

// Long speech without a match: the window reaches to the end of the next cue (state.range(0)
// = 1) or, in a script without cues, to the end of the script (0).
void BM_AdvanceWidened(benchmark::State& state) {
    const Fixture& f = fixture();
    const bool cues = state.range(0) != 0;
    const TrackedScript script = Aligner::buildTrackedScript(f.lines, cues ? f.cueLines : QList<int>{}, {});
    Aligner aligner(script);
    aligner.setCursor(100);
    const QList<SpokenToken> spoken = offScript();
    aligner.advance(spoken, true, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(aligner.advance(spoken, true, 1010));
    state.counters["cursor"] = aligner.cursor();
}

// The reader jumps from the end back to the start: no match in the window, then a re-anchor
// that aligns the query against all 20,000 words before it.
void BM_AdvanceReanchor(benchmark::State& state) {
    const Fixture& f = fixture();
    const TrackedScript script = Aligner::buildTrackedScript(f.lines, f.cueLines, {});
    Aligner aligner(script);
    const QList<SpokenToken> spoken = f.said(100, 8);
    const int last = int(script.tokens.size()) - 1;
    double now = 1000;
    for (auto _ : state) {
        aligner.setCursor(last);
        now += 0.1;
        benchmark::DoNotOptimize(aligner.advance(spoken, true, now));
    }
    state.counters["landedOnWord"] = script.tokens[aligner.cursor()].word;
}

}  // namespace

BENCHMARK(BM_BuildTrackedScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignerCreate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpokenTokensOfTranscript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvanceNormal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvanceWidened)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvanceReanchor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
