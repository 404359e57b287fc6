// A presenter reads a mixed Hebrew and English script while the speech engine sends its growing
// transcript: reading on, reading ahead past skipped words, jumping back two sections, stalling.
#include "ScriptFixtures.h"

#include <gtest/gtest.h>

namespace {

struct Update {
    const char* said;  // appended to the transcript
    double now;
    bool speaking;
    int line;  // expected position of the word being read (−1: none)
    int inLine;
    bool moved;
    bool lost;
};

const Update kWalk[] = {
    {"שלום לכולם", 1000.0, true, 0, 1, true, false},
    {"וברוכים הבאים להרצאה", 1000.5, true, 0, 4, true, false},
    {"אממ על בינה מלאכותית", 1001.0, true, 1, 2, true, false},
    {"בעולם של היום", 1001.5, true, 1, 5, true, false},
    // An English word said in Hebrew letters matches it by sound.
    {"נתחיל בסיפור קצר על פייתון", 1002.0, true, 2, 4, true, false},
    // The reader skips a line; the year is said in words.
    {"בשנת אלף תשע מאות שמונים וארבע המחשב", 1002.5, true, 4, 2, true, false},
    {"האישי שינה את הדרך", 1003.0, true, 5, 1, true, false},
    // Reads ahead past the rest of the line and the acronym spoken letter by letter.
    {"כלים כמו איי איי וגם צ׳אט", 1003.5, true, 6, 4, true, false},
    {"עוזרים לנו לכתוב קוד", 1004.0, true, 7, 3, true, false},
    {"מהר יותר בסוף ההרצאה", 1004.5, true, 8, 1, true, false},
    // Back two sections: the first section again.
    {"רגע רגע על בינה מלאכותית בעולם של", 1005.0, true, 1, 4, true, false},
    {"היום", 1005.3, true, 1, 5, true, false},
    // A stall: talk that is not in the script. Lost only after three seconds, and only while speaking.
    {"אני לא זוכר", 1006.0, true, 1, 5, false, false},
    {"רציתי להגיד משהו אחר", 1008.0, true, 1, 5, false, false},
    {"משהו אחר לגמרי", 1008.4, true, 1, 5, false, true},
    {"", 1009.0, false, 1, 5, false, false},
};

}  // namespace

TEST(AlignerWalk, followsAMixedScriptThroughSkipsJumpsAndStalls) {
    const QStringList texts = lectureTexts();
    const TrackedScript script = Aligner::buildTrackedScript(linesOf(texts), {0, 4, 8}, {});
    Aligner aligner(script);
    aligner.setLostAfter(3.0);

    QString transcript;
    for (const Update& update : kWalk) {
        if (*update.said) transcript += QLatin1Char(' ') + u8(update.said);
        const Aligner::Result result = aligner.advance(Aligner::spokenTokens(transcript), update.speaking, update.now);
        ASSERT_TRUE(result.word) << update.said;
        const WordPosition position = script.wordPositions[*result.word];
        EXPECT_EQ(position, (WordPosition{update.line, update.inLine})) << update.said << " → " << position.line << "/" << position.inLine;
        EXPECT_EQ(result.moved, update.moved) << update.said;
        EXPECT_EQ(result.lost, update.lost) << update.said;
    }
}
