/*
 * Checks the script values by themselves, without a store: when scripts and aliases count as
 * equal, and the texts that depend on the language. The language is one setting for the whole
 * process, so tests that change it use the Localised fixture, which sets Hebrew again afterwards.
 */
#include "Scripts/Cue.h"
#include "Scripts/Script.h"

#include "Platform/Localization.h"
#include "TranslationTables.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

Script sample() {
    Script script;
    script.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    script.title = u8("Launch");
    script.body = u8("## Opening\nשלום");
    // Both aliases share a display text and differ in the spoken one, so swapping them gives a
    // different list.
    script.aliases = {{u8("NASA"), u8("nasa")}, {u8("NASA"), u8("nay-sa")}};
    script.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    script.updatedAt = script.createdAt;
    return script;
}

class Localised : public ::testing::Test {
protected:
    // GoogleTest runs this after a failed assertion too, so English does not leak into the next
    // test.
    void TearDown() override { Localization::setLanguage(QStringLiteral("he")); }
};

TEST_F(Localised, displayTitleFallsBackToTheUntitledText) {
    Script script = sample();
    script.title.clear();
    Localization::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(script.displayTitle(), u"Untitled");
    Localization::setLanguage(QStringLiteral("he"));
    EXPECT_EQ(script.displayTitle(), u8("ללא שם"));
    // The fallback is for an empty title; a single space is kept as it is.
    script.title = QStringLiteral(" ");
    EXPECT_EQ(script.displayTitle(), u" ");
}

TEST_F(Localised, slideNamesFollowTheLanguage) {
    Localization::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(Cue::slideName(3), u"Slide 3");
    // The largest signed 64-bit number, 2^63 - 1: cut to 32 bits it would read -1.
    EXPECT_EQ(Cue::slideName(9223372036854775807LL), u"Slide 9223372036854775807");
    Localization::setLanguage(QStringLiteral("he"));
    EXPECT_EQ(Cue::slideName(12), u8("שקופית 12"));
}

TEST(ScriptsTexts, bothLanguagesHaveEveryKey) {
    expectBothLanguagesMatch(QStringLiteral("Scripts"));
    expectBothLanguagesMatch(QStringLiteral("Import"));
}

TEST(Script, equalityComparesEveryField) {
    const Script base = sample();
    EXPECT_EQ(base, sample());

    Script reordered = base;
    std::swap(reordered.aliases[0], reordered.aliases[1]);
    EXPECT_NE(reordered, base);

    Script later = base;
    // One millisecond is enough to differ.
    later.updatedAt = base.updatedAt.addMSecs(1);
    EXPECT_NE(later, base);

    Script otherDirection = base;
    // Works because sample() leaves the direction at its default, which must not be ltr.
    otherDirection.direction = TextDirection::ltr;
    EXPECT_NE(otherDirection, base);

    // Canonically equivalent texts are equal: é precomposed or as e + combining acute.
    Script composed = base;
    Script decomposed = base;
    // Four UTF-16 units here against five below, so a plain QString comparison would call them
    // different.
    composed.title = u8("caf\u00e9");
    decomposed.title = u8("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
}

TEST(ScriptAlias, equalityAndHashOverBothTexts) {
    const ScriptAlias a{u8("NASA"), u8("nasa")};
    EXPECT_NE(a, (ScriptAlias{u8("NASA"), u8("nay-sa")}));
    EXPECT_NE(a, (ScriptAlias{u8("nasa"), u8("NASA")}));
    // Four entries make two: equal aliases must also have equal hashes, or the set would keep both
    // spellings of café.
    const QSet<ScriptAlias> set{a, ScriptAlias{u8("NASA"), u8("nasa")}, ScriptAlias{u8("caf\u00e9"), u8("x")},
                                ScriptAlias{u8("cafe\u0301"), u8("x")}};
    EXPECT_EQ(set.size(), 2);
}

}  // namespace
