/*
 * Feeds word lists to SteadyHypothesis against a known script and compares the words it reports
 * and the script index it has reached. Two entrances are driven: settled() takes the open
 * utterance's hypothesis with a frame number, and finished() takes final words and moves place().
 * Where reading is to resume, a test first calls finished() with the words already read, then
 * startUtterance(), then gives the utterance in question. The newest word is held back until it
 * has stayed the same for kSteadyFrames, so open hypotheses are mostly passed twice and the second
 * answer is compared.
 */
#include "Platform/PocketSphinx/SteadyHypothesis.h"

#include <gtest/gtest.h>

namespace {

// Indices matter here, since place() is one: "we" is 0, "year" 5, "present" 11, "while" 17,
// "speakers" 23 and "screen" 28. "the" stands at 3, 12 and 27 and "your" at 15 and 20, so one
// heard word can fit several places. Changing a word shifts the expected results below.
const QStringList kScript = QStringLiteral("we have spent the last year building a quieter way to present the prompter "
                                           "follows your voice while you read your notes most speakers never look at the screen")
                                .split(QLatin1Char(' '));

// Only the last word's start frame is the caller's choice, as it tells an unchanged last word from
// a new guess; the others get 0, 20, 40 and so on. With lastStart 100 and twelve words the
// eleventh starts at 200, so the starts need not rise.
QList<SteadyHypothesis::Word> hypothesis(const QString& text, int lastStart) {
    QList<SteadyHypothesis::Word> words;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype k = 0; k < parts.size(); ++k) words.append({parts[k], k + 1 == parts.size() ? lastStart : int(k) * 20});
    return words;
}

// The script read as far as "speakers".
constexpr const char* kReadToSpeakers = "we have spent the last year building a quieter way to present the prompter "
                                        "follows your voice while you read your notes most speakers";

}  // namespace

// Each case reads `before` as a finished utterance, opens a new one and offers the same words
// twice, kSteadyFrames apart. The last word has therefore settled by the second call, and a word
// still left out was held for its position in the script, not for its age.
TEST(SteadyHypothesis, reportsWordsOnceTheyAreSettled) {
    struct Case {
        const char* name;
        const char* before;  // an earlier utterance, which sets the place reached
        const char* words;   // the open utterance's hypothesis, steady for long enough
        const char* settled;
    };
    // To follow a case, number its words by kScript. In "the newest word may pass a short word"
    // the place is 6 ("building") and "quieter" is 8, so only "a" is passed and it stands. With
    // the place at 16 ("voice"), "you" at 18 passes "while", so it waits until "read" (19) goes on
    // from it; "screen" (28) does not.
    const Case cases[] = {
        {"in order", "", "we have spent the last", "we have spent the last"},
        {"a dropped word still counts as in order", "we have spent the last year", "building quieter way",
         "building quieter way"},
        {"a guess after the last word waits", "we have", "spent the last year the", "spent the last year"},
        {"a guess followed by another guess waits", "we have spent", "the last year the on", "the last year"},
        {"a short word that occurs further on waits", "we have spent the last year building a quieter way to",
         "present the prompter follows your voice while you read your notes the", 
         "present the prompter follows your voice while you read your notes"},
        {"a skip stands once the next word continues from it", "", "we have most speakers never",
         "we have most speakers never"},
        {"a skip waits for its next word", "", "we have most", "we have"},
        {"the last word of a partial result confirms nothing", "", "we have most speakers", "we have"},
        {"a skip of two short words waits for a third", "we have spent the last year building a quieter way to present",
         "the prompter follows your voice at the", "the prompter follows your voice"},
        {"a skip by short words stands with two words after it", "", "we have look at the screen",
         "we have look at the screen"},
        {"one misheard word inside in-order reading goes", "we have spent the last year building", "a read way to present",
         "a way to present"},
        {"a misheard word and the word after it wait while that word passes a long one",
         "we have spent the last year building", "a read way", "a"},
        {"a misheard word goes as soon as the word after it goes on in order",
         "we have spent the last year building a quieter", "way at present", "way present"},
        {"a misheard word that occurs just ahead goes", "we have spent the last year building a quieter",
         "way the present", "way present"},
        {"the place of the utterance before counts", "most speakers never", "look", "look"},
        {"a jump from the place before waits", "we have spent the last year", "the", ""},
        {"a re-read stands once the words after it continue", "we have spent the last year building a quieter way",
         "we have spent the", "we have spent the"},
        {"a return of a few words waits for one word more", "we have spent the last year building", "we have spent the",
         ""},
        {"a return of a few words stands with one word more", "we have spent the last year building",
         "we have spent the last", "we have spent the last"},
        {"the newest word may pass a short word", "we have spent the last year building", "quieter", "quieter"},
        {"the newest word waits while it passes a long word",
         "we have spent the last year building a quieter way to present", "the prompter follows your voice you",
         "the prompter follows your voice"},
        {"a word past a long one waits while the word after it does not go on from it",
         "we have spent the last year building a quieter way to present", "the prompter follows your voice you screen",
         "the prompter follows your voice"},
        {"the word past a long one stands once the word after it goes on",
         "we have spent the last year building a quieter way to present", "the prompter follows your voice you read",
         "the prompter follows your voice you read"},
        {"a return whose words go on only past a long word waits", kReadToSpeakers, "a way to present", ""},
        {"the same return stands when its words pass no long word", kReadToSpeakers, "a quieter way to present",
         "a quieter way to present"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteadyHypothesis steady(kScript);
        // An empty `before` must give an empty list; without SkipEmptyParts the split would yield
        // one empty word.
        steady.finished(QString::fromUtf8(c.before).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        steady.startUtterance();
        const auto words = hypothesis(QString::fromUtf8(c.words), 100);
        // The first sight of the last word only starts its wait, so this answer is not checked.
        steady.settled(words, 100);
        EXPECT_EQ(steady.settled(words, 100 + SteadyHypothesis::kSteadyFrames).join(QLatin1Char(' ')),
                  QString::fromUtf8(c.settled));
    }
}

// finished() gets no frames and no second call, so it decides on the words alone, and a doubtful
// word is dropped instead of held. The place becomes the script index of the last word kept.
TEST(SteadyHypothesis, aFinishedUtteranceLeavesOutWordsInDoubtAndMovesThePlace) {
    struct Case {
        const char* name;
        const char* words;
        const char* reported;
        int place;
    };
    // In the second case the final "the" could be 12 or 27, but no word follows to confirm it, so
    // the place stays at 5 ("year"). "your voice while" skips from 2 to 15, 16 and 17 and stands
    // because its words run on together. In the last case "on" occurs nowhere in the script and
    // "at" (26) has nothing to support it, so the place keeps its start value, -1.
    const Case cases[] = {
        {"in order", "we have spent", "we have spent", 2},
        {"a guess at the end goes", "we have spent the last year the", "we have spent the last year", 5},
        {"a guess between goes where the next word goes on in order", "we have spent on the last",
         "we have spent the last", 4},
        {"a skip that goes on stands", "we have spent your voice while", "we have spent your voice while", 17},
        {"words from nowhere go", "on at", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteadyHypothesis steady(kScript);
        EXPECT_EQ(steady.finished(QString::fromUtf8(c.words).split(QLatin1Char(' '))).join(QLatin1Char(' ')),
                  QString::fromUtf8(c.reported));
        EXPECT_EQ(steady.place(), c.place);
    }
}

// The number of words a jump back needs depends on its distance. The script grows to 38 words and
// is read to its end, index 37. From there "we have spent" would return to 0 to 2 and is refused,
// while a fourth word, "the" at 3, carries it. "toward their audience" at 34 to 36 is close behind
// and stands with three.
TEST(SteadyHypothesis, aReturnFarBackNeedsOneWordMore) {
    QStringList script = kScript;
    script << QStringLiteral("after which every reader turns toward their audience again").split(QLatin1Char(' '));
    struct Case {
        const char* words;  // said after the whole script
        const char* reported;
        int place;
    };
    const Case cases[] = {
        {"we have spent", "", int(script.size()) - 1},
        {"we have spent the", "we have spent the", 3},
        {"toward their audience", "toward their audience", int(script.size()) - 2},  // a short way back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        SteadyHypothesis steady(script);
        steady.finished(script);
        EXPECT_EQ(steady.finished(QString::fromUtf8(c.words).split(QLatin1Char(' '))).join(QLatin1Char(' ')),
                  QString::fromUtf8(c.reported));
        EXPECT_EQ(steady.place(), c.place);
    }
}

// A word heard between words read in order that, with the next word, also reads the script on
// from a little further ahead: a cursor would jump there ("we are" said for other words after
// "points", where "we are here" follows a few words on).
TEST(SteadyHypothesis, aMisheardWordThatReadsOnFromJustAheadWaitsForAThirdWord) {
    // By index, "are" is 5 and 9, "not" 6, "we" 8 and "here" 10, with the place at 2 ("points").
    // So "we are" fits 8 and 9, but "are" could also be 5 with "we" misheard. The third word
    // decides: "not" continues from 5, "here" from 9.
    const QStringList script =
        QStringLiteral("score reached points but numbers are not why we are here").split(QLatin1Char(' '));
    struct Case {
        const char* name;
        const char* words;
        bool open;  // still being decoded (the last word steady) or finished
        const char* reported;
    };
    const Case cases[] = {
        {"open, the words cannot tell yet", "we are", true, ""},
        {"open, the third word is still a guess", "we are not", true, ""},
        {"open, the third word confirms the skip", "we are here because", true, "we are here"},
        {"finished, the next words go on in order", "we are not", false, "are not"},
        {"finished, the next words go on from ahead", "we are here", false, "we are here"},
        {"finished, a misheard word elsewhere goes", "here are not", false, "are not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteadyHypothesis steady(script);
        steady.finished(QStringLiteral("score reached points").split(QLatin1Char(' ')));
        steady.startUtterance();
        // An open utterance may withhold words until more arrive, while a finished one must decide
        // at once. That is why "we are not" gives nothing while open and "are not" once finished.
        if (c.open) {
            const auto words = hypothesis(QString::fromUtf8(c.words), 100);
            steady.settled(words, 100);
            EXPECT_EQ(steady.settled(words, 100 + SteadyHypothesis::kSteadyFrames).join(QLatin1Char(' ')),
                      QString::fromUtf8(c.reported));
        } else {
            EXPECT_EQ(steady.finished(QString::fromUtf8(c.words).split(QLatin1Char(' '))).join(QLatin1Char(' ')),
                      QString::fromUtf8(c.reported));
        }
    }
}

// The wait counts from the first call that shows a guess, not from the guess's start frame. The
// one starting at 55 is first seen at 61 + wait, already more than wait frames after its start,
// and is still held back.
TEST(SteadyHypothesis, holdsTheLastWordUntilItStaysTheSame) {
    SteadyHypothesis steady(kScript);
    steady.startUtterance();
    const int wait = SteadyHypothesis::kSteadyFrames;
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 50), 60), QStringList{QStringLiteral("we")});
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 50), 60 + wait).size(), 2);
    // The same word with a new start frame is a new guess.
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 55), 61 + wait).size(), 1);
    // Exactly kSteadyFrames after the first sight is enough; the bound is inclusive.
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("we have"), 55), 61 + 2 * wait).size(), 2);
    // A new utterance forgets the last word.
    steady.finished({QStringLiteral("we"), QStringLiteral("have")});
    steady.startUtterance();
    // "spent" comes right after "we have" in the script, so its position is not in doubt; only the
    // missing wait keeps it out.
    EXPECT_TRUE(steady.settled(hypothesis(QStringLiteral("spent"), 0), 5).isEmpty());
    EXPECT_TRUE(steady.settled({}, 6).isEmpty());
}

// Separates a word's age from its position. The place is 1 ("have") and "most speakers never" are
// 22 to 24. On the first call "never" is too new to report, but "speakers" has a word after it and
// so can already confirm the jump to "most".
TEST(SteadyHypothesis, whileTheLastWordChangesTheWordsBeforeItConfirmASkip) {
    SteadyHypothesis steady(kScript);
    steady.finished({QStringLiteral("we"), QStringLiteral("have")});
    steady.startUtterance();
    // "most speakers" skip ahead; the search's guess after them has just appeared.
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("most speakers never"), 90), 90).join(QLatin1Char(' ')),
              QStringLiteral("most speakers"));
    // Once that guess has stayed, it stands too: it is read in order after them.
    EXPECT_EQ(steady.settled(hypothesis(QStringLiteral("most speakers never"), 90), 90 + SteadyHypothesis::kSteadyFrames)
                  .join(QLatin1Char(' ')),
              QStringLiteral("most speakers never"));
}

// A default-built object has no script to place words in, so position holds nothing back and these
// words pass once the last one is steady.
TEST(SteadyHypothesis, withoutAScriptOnlySteadinessCounts) {
    SteadyHypothesis steady;
    steady.startUtterance();
    const auto words = hypothesis(QStringLiteral("hello there world"), 10);
    steady.settled(words, 10);
    EXPECT_EQ(steady.settled(words, 10 + SteadyHypothesis::kSteadyFrames).size(), 3);
}

// Weighs a jump back against misheard words. "notebook" is at 3 and 18. With the place at 15
// ("still"), 18 lies just ahead, so "had a" is dropped and the place moves to 18. With the place
// at 19 ("next"), both are behind, and the words are taken as a return to 1 to 3.
TEST(SteadyHypothesis, aReturnWhoseLongWordAlsoReadsOnInOrderIsTakenForMisheardWords) {
    const QStringList script = QStringLiteral("she had a notebook full of sketches peter met her at the quay and she still "
                                              "keeps the notebook next to her bed")
                                   .split(QLatin1Char(' '));
    const auto words = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    struct Case {
        const char* name;
        const char* before;
        const char* reported;
        int place;
    };
    const Case cases[] = {
        // "keeps the notebook" heard as "had a notebook": "notebook" goes on just ahead, and the
        // words before it were misheard.
        {"the long word reads on ahead", "she had a notebook full of sketches peter met her at the quay and she still",
         "notebook", 18},
        {"a return stands where its words read on only from there",
         "she had a notebook full of sketches peter met her at the quay and she still keeps the notebook next",
         "had a notebook", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteadyHypothesis steady(script);
        steady.finished(words(c.before));
        steady.startUtterance();
        EXPECT_EQ(steady.finished(words("had a notebook")).join(QLatin1Char(' ')), QString::fromUtf8(c.reported));
        EXPECT_EQ(steady.place(), c.place);
    }
}

// A return of a few words whose words also read on just ahead, to a follower that takes a plural
// for its singular ("tonne of" and "tonnes of"), waits for one word more than other short returns.
TEST(SteadyHypothesis, aShortReturnThatReadsOnAheadByItsLettersWaitsForOneWordMore) {
    // The place is 10 ("close"), "each tonne of" is at 5 to 7 and "tonnes of" at 13 and 14. Going
    // back to "each" therefore competes with words three places ahead that differ from "tonne of"
    // by one letter.
    const QStringList script = QStringLiteral("the pressure of the air each tonne of ammonia releases close to 2.4 tonnes "
                                              "of carbon dioxide")
                                   .split(QLatin1Char(' '));
    struct Case {
        const char* words;  // said again after "close", the last word steady
        const char* reported;
    };
    const Case cases[] = {
        // Two distinctive words and one more would do for a short return; "tonne of" needs one
        // more again, and the last word, a guess, confirms nothing.
        {"each tonne of ammonia", ""},
        {"each tonne of ammonia releases", "each tonne of ammonia releases"},
        // Words that read on ahead to no one: three short words and one more.
        {"of ammonia releases close to", "of ammonia releases close to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        SteadyHypothesis steady(script);
        steady.finished(script.mid(0, 11));
        steady.startUtterance();
        const auto words = hypothesis(QString::fromUtf8(c.words), 100);
        steady.settled(words, 100);
        EXPECT_EQ(steady.settled(words, 100 + SteadyHypothesis::kSteadyFrames).join(QLatin1Char(' ')),
                  QString::fromUtf8(c.reported));
    }
}
