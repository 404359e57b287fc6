#include "Platform/PocketSphinx/SteadyHypothesis.h"

#include <gtest/gtest.h>

namespace {

const QStringList kScript = QStringLiteral("we have spent the last year building a quieter way to present the prompter "
                                           "follows your voice while you read your notes most speakers never look at the screen")
                                .split(QLatin1Char(' '));

QList<SteadyHypothesis::Word> hypothesis(const QString& text, int lastStart) {
    QList<SteadyHypothesis::Word> words;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype k = 0; k < parts.size(); ++k) words.append({parts[k], k + 1 == parts.size() ? lastStart : int(k) * 20});
    return words;
}

}  // namespace

TEST(SteadyHypothesis, reportsWordsOnceTheyAreSettled) {
    struct Case {
        const char* name;
        const char* before;  // last word reported before the utterance
        const char* words;   // the open utterance's hypothesis, steady for long enough
        const char* settled;
    };
    const Case cases[] = {
        {"in order", "", "we have spent the last", "we have spent the last"},
        {"a dropped word still counts as in order", "", "building quieter way", "building quieter way"},
        {"a guess after the last word waits", "", "spent the last year the", "spent the last year"},
        {"a guess followed by another guess waits", "", "the last year the on", "the last year"},
        {"a skip stands once the next word continues from it", "", "your voice most speakers", "your voice most speakers"},
        {"a skip waits for its next word", "", "your voice most", "your voice"},
        {"one misheard word inside in-order reading stands", "", "a quieter the to present", "a quieter the to present"},
        {"two words after a guess let it stand", "", "last year the prompter follows", "last year the prompter follows"},
        {"the word before the utterance counts", "never", "look", "look"},
        {"a skip from the word before the utterance stands with its next word", "voice", "most speakers", "most speakers"},
        {"a jump from the word before the utterance waits", "year", "the", ""},
        {"a word unknown to the script breaks the order", "", "we hello", "we"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteadyHypothesis steady(kScript);
        steady.startUtterance(QString::fromUtf8(c.before));
        const auto words = hypothesis(QString::fromUtf8(c.words), 100);
        steady.settled(words, 100);
        EXPECT_EQ(steady.settled(words, 100 + SteadyHypothesis::kSteadyFrames).join(QLatin1Char(' ')),
                  QString::fromUtf8(c.settled));
    }
}

TEST(SteadyHypothesis, holdsTheLastWordUntilItStaysTheSame) {
    SteadyHypothesis steady(kScript);
    steady.startUtterance({});
    const int wait = SteadyHypothesis::kSteadyFrames;
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 50), 60), QStringList{QStringLiteral("we")});
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 50), 60 + wait).size(), 2);
    // The same word with a new start frame is a new guess.
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 55), 61 + wait).size(), 1);
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 55), 61 + 2 * wait).size(), 2);
    // A new utterance forgets the last word.
    steady.startUtterance(QStringLiteral("have"));
    EXPECT_TRUE(steady.settled(hypothesis(QStringLiteral("spent"), 0), 5).isEmpty());
    EXPECT_TRUE(steady.settled({}, 6).isEmpty());
}

TEST(SteadyHypothesis, withoutAScriptOnlySteadinessCounts) {
    SteadyHypothesis steady;
    steady.startUtterance(QStringLiteral("anything"));
    const auto words = hypothesis(QStringLiteral("hello there world"), 10);
    steady.settled(words, 10);
    EXPECT_EQ(steady.settled(words, 10 + SteadyHypothesis::kSteadyFrames).size(), 3);
}
