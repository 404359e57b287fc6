// The aligner scores each distinct script form once and keeps only what its trace back needs;
// these tests hold it to the plain algorithm: full score, similarity and direction matrices
// with Aligner::tokenSimilarity() in every cell.
#include "ScriptFixtures.h"

#include "VoiceFollowing/TokenIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Aligns the spoken words q (rows) with the script tokens from start up to but not including end
// (columns). The position it returns counts from start, not from the beginning of the script. An
// empty window gives nullopt, and so does a query that matches nothing.
std::optional<Aligner::Alignment> plainAlign(const std::vector<const SpokenToken*>& q, const TrackedScript& script, int start,
                                             int end) {
    const int m = int(q.size()), n = end - start;
    if (n <= 0) return std::nullopt;
    // Row 0 and column 0 stay zero, so an alignment may begin at any spoken word and any script
    // token without cost.
    std::vector<std::vector<double>> H(m + 1, std::vector<double>(n + 1, 0.0)), S = H;
    std::vector<std::vector<int>> D(m + 1, std::vector<int>(n + 1, 0));
    auto w = [&](int j) -> const ScriptToken& { return script.tokens[start + j]; };
    for (int i = 1; i <= m; ++i) {
        for (int j = 1; j <= n; ++j) {
            const double s = Aligner::tokenSimilarity(w(j - 1), *q[i - 1]);
            S[i][j] = s;
            // A match earns 3s − 1, so similarity 1.0 gives 2 and 0.75 gives 1.25; anything below
            // 0.75 counts as a replaced word and costs 1.
            const double diagonal = H[i - 1][j - 1] + (s >= 0.75 ? 3 * s - 1 : -1);
            // Leaving out a spoken word costs 0.7, less than pairing it with a wrong script word.
            const double up = H[i - 1][j] - 0.7;
            // Passing over a script token costs 1.0, or only 0.2 if it is skippable.
            const double left = H[i][j - 1] - (w(j - 1).skippable ? 0.2 : 1.0);
            H[i][j] = std::max({0.0, diagonal, up, left});
            // Comparing doubles with == is sound here, because H[i][j] is a copy of one of these
            // very values. On a tie the diagonal wins over up, and up over left; the order decides
            // which path is traced and so the counts returned.
            D[i][j] = H[i][j] == 0 ? 0 : H[i][j] == diagonal ? 1 : H[i][j] == up ? 2 : 3;
        }
    }
    double best = 0;
    int bi = 0, bj = 0;
    // The alignment must end at the newest spoken word or the one before it. After two matches and
    // an unknown third word, row m − 1 holds 4 while row m holds 4 − 0.7 = 3.3, so the earlier row
    // wins. The margin of 1e-9 makes later cells strictly better, so ties go to row m and then to
    // the leftmost column.
    for (int row : {m, m - 1}) {
        if (row < 1 || (row == m - 1 && m <= 1)) continue;
        for (int j = 1; j <= n; ++j)
            if (H[row][j] > best + 1e-9) best = H[row][j], bi = row, bj = j;
    }
    if (!(best > 0)) return std::nullopt;
    int i = bi, j = bj, matched = 0, contiguous = 0, position = -1;
    // True until the trace back meets its first break, so contiguous counts only the matches at
    // the end of the phrase. Two matches followed by two unknown words end in row m − 1 on an up
    // step, which gives matched 2 but contiguous 0.
    bool run = true;
    while (i >= 1 && j >= 1 && H[i][j] > 0) {
        if (D[i][j] == 1) {
            if (S[i][j] >= 0.75) {
                ++matched;
                // The trace runs backwards, so the first match it meets is the last one in the
                // script.
                if (position < 0) position = j;
                if (run) ++contiguous;
            } else {
                run = false;
            }
            --i, --j;
        } else if (D[i][j] == 3) {
            if (!w(j - 1).skippable) run = false;
            --j;
        } else if (D[i][j] == 2) {
            run = false;
            --i;
        } else {
            break;
        }
    }
    if (matched == 0) return std::nullopt;
    return Aligner::Alignment{position - 1, matched, contiguous};
}

// Words that resemble each other in every way the similarity knows: prefixes, vowel letters,
// sounds, numbers in digits and words, English words and their Hebrew transcriptions.
const char* const kVocabulary[] = {
    "שלום", "שלם", "השלום", "ושלום", "בית", "הבית", "ובבית", "בתים", "ספר", "ספרים", "מספר", "משפחה", "מספחה",
    "ילד", "ילדים", "הילד", "יום", "ים", "היום", "אחד", "שתיים", "שלוש", "עשרים", "ושלוש", "מאות", "אלף", "3",
    "20", "23", "1984", "Python", "פייתון", "zoom", "זום", "AI", "איי", "CEO", "MP3", "check", "צ׳ק", "city",
    "סיטי", "hello", "הלו", "Google", "גוגל", "מחשב", "המחשב", "מחשבים", "תוכנה", "טוכנה", "קוד", "כוד", "עולם",
    "העולם", "לעולם", "מהר", "מהיר", "מיוחד", "מיחד", "ה-AI", "בית־ספר", "50%", "$20", "ו", "של", "אם", "e.g.",
    "naïve", "שָׁלוֹם", "café", "cafe\u0301", "קפה",
};

}  // namespace

// Every vocabulary word serves both as script and as speech, so all pairs are compared. The values
// must be identical, not merely close.
TEST(AlignerEquivalence, fastSimilarityEqualsTheCascade) {
    QStringList texts;
    for (const char* word : kVocabulary) texts.append(u8(word));
    TrackedScript script;
    for (const QString& text : texts) {
        // The position goes in before the tokens, so size − 1 in the next statement is the index
        // of this word.
        script.wordPositions.append({0, int(script.wordPositions.size())});
        script.tokens.append(Aligner::scriptTokens(text, int(script.wordPositions.size()) - 1, {}));
    }
    TokenIndex index(script);
    QList<SpokenToken> spoken;
    for (const QString& text : texts) spoken.append(spokenOf(text));
    // Spells out 1984 and 23, which the vocabulary holds as digits, so that numbers said in
    // several words are covered too.
    spoken.append(spokenOf(u8("אלף תשע מאות שמונים וארבע עשרים ושלוש")));
    spoken.append(SpokenToken());
    int matches = 0;
    for (const SpokenToken& p : spoken) {
        const TokenIndex::Probe probe = index.probe(p);
        for (int t = 0; t < script.tokens.size(); ++t) {
            const double expected = Aligner::tokenSimilarity(script.tokens[t], p);
            EXPECT_EQ(index.similarity(probe, t), expected) << t << " / " << p.keys.value(0).toStdString();
            matches += expected >= 0.75;
        }
    }
    EXPECT_GT(matches, int(spoken.size()));  // the vocabulary does exercise the matching steps
}

TEST(AlignerEquivalence, alignmentsEqualThePlainAlgorithm) {
    std::mt19937 random(20261212);
    QStringList vocabulary;
    for (const char* word : kVocabulary) vocabulary.append(u8(word));
    // n must be positive. The sequence of mt19937 is fixed by the C++ standard, so a failing trial
    // number names the same case on every run.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };

    QStringList lineTexts;
    QStringList scriptWords;
    for (int line = 0; line < 60; ++line) {
        QStringList words;
        for (int k = 0; k < 6; ++k) words.append(vocabulary[pick(int(vocabulary.size()))]);
        scriptWords += words;
        lineTexts.append(words.join(u' '));
    }
    const TrackedScript script = Aligner::buildTrackedScript(linesOf(lineTexts), {0, 20, 40}, {});
    // One aligner serves all trials, so state left behind by one call would show up as a
    // difference in a later one.
    Aligner aligner(script);
    const int tokenCount = int(script.tokens.size());

    int found = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // A stretch of the script read with slips: words dropped, replaced or added.
        const int from = pick(int(scriptWords.size()));
        QStringList said;
        // Takes 2 to 9 script words, fewer at the end of the script. One in ten is dropped, one in
        // ten replaced, and one in ten followed by an extra word.
        for (int k = from; k < std::min<int>(from + 2 + pick(8), int(scriptWords.size())); ++k) {
            const int slip = pick(10);
            if (slip == 0) continue;
            if (slip == 1) said.append(vocabulary[pick(int(vocabulary.size()))]);
            else said.append(scriptWords[k]);
            if (slip == 2) said.append(vocabulary[pick(int(vocabulary.size()))]);
        }
        const QList<SpokenToken> tokens = spokenOf(said.join(u' '));
        // Holds pointers into tokens, which must outlive it.
        std::vector<const SpokenToken*> query;
        for (const SpokenToken& token : tokens)
            if (!token.isFiller) query.push_back(&token);
        // Keeps the newest eight words, since the alignment has to end at the end of the query.
        if (query.size() > 8) query.erase(query.begin(), query.end() - 8);
        if (query.empty()) continue;
        const int start = pick(tokenCount);
        // The window is never empty and never passes the last token. Two trials in three keep it
        // to 46 tokens at most; every third may reach the end of the script.
        const int end = start + 1 + pick(std::min(tokenCount - start, trial % 3 == 0 ? tokenCount : 46));
        const auto expected = plainAlign(query, script, start, end);
        EXPECT_EQ(aligner.alignQuery(query, start, end), expected) << "trial " << trial;
        found += expected.has_value();
    }
    // Guards against a test that passes only because both sides return nullopt.
    EXPECT_GT(found, 1000);
}

TEST(AlignerEquivalence, editSimilarityOfNearWordsEqualsTheFullDistance) {
    // Short words over a small alphabet, so that many pairs lie within one or two edits.
    std::mt19937 random(7);
    const QString letters = QString::fromUtf8("אבגדרשת");
    auto word = [&] {
        QString w;
        const int length = 3 + int(random() % 9);
        for (int i = 0; i < length; ++i) w.append(letters[int(random() % unsigned(letters.size()))]);
        return w;
    };
    QStringList texts;
    for (int k = 0; k < 300; ++k) texts.append(word());
    // Variants one and two edits away from script words.
    QStringList spokenTexts;
    for (const QString& text : texts) {
        QString changed = text;
        changed[int(random() % unsigned(changed.size()))] = letters[int(random() % unsigned(letters.size()))];
        // Five spoken forms for each script word: one letter replaced, the first letter cut, a
        // letter added, a replacement plus the last letter cut, and an unrelated word.
        spokenTexts << changed << text.mid(1) << text + letters[0] << changed.left(changed.size() - 1) << word();
    }
    TrackedScript script;
    for (const QString& text : texts) {
        script.wordPositions.append({0, int(script.wordPositions.size())});
        script.tokens.append(Aligner::scriptTokens(text, int(script.wordPositions.size()) - 1, {}));
    }
    TokenIndex index(script);
    int near = 0;
    for (const QString& text : spokenTexts) {
        const SpokenToken spoken(text);
        const TokenIndex::Probe probe = index.probe(spoken);
        for (int t = 0; t < script.tokens.size(); ++t) {
            const double expected = Aligner::tokenSimilarity(script.tokens[t], spoken);
            ASSERT_EQ(index.similarity(probe, t), expected) << t << " / " << text.toStdString();
            // Counts pairs that are alike but score below 0.78, a band that spans the 0.75 match
            // threshold, where a slightly wrong distance would change the outcome.
            near += expected > 0 && expected < 0.78;
        }
    }
    EXPECT_GT(near, 100);
}
