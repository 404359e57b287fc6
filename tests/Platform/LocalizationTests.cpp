/*
 * Tests text lookup by key in English and Hebrew, and the filling of placeholders in the texts
 * found. The language is shared by the whole process, so each test's teardown sets it back to
 * Hebrew.
 */
#include "Platform/Localization.h"

#include <gtest/gtest.h>

class LocalizationTest : public ::testing::Test {
protected:
    void TearDown() override { Localization::setLanguage(QStringLiteral("he")); }
};

TEST_F(LocalizationTest, looksUpBothLanguagesAndFallsBackToTheKey) {
    Localization::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(Localization::text(QStringLiteral("script.untitled")), QStringLiteral("Untitled"));
    // The placeholder is part of the key itself; the number replaces it in the translated text,
    // not in the key.
    EXPECT_EQ(Localization::format(QStringLiteral("cue.slide %lld"), 3), QStringLiteral("Slide 3"));
    Localization::setLanguage(QStringLiteral("he"));
    EXPECT_EQ(Localization::format(QStringLiteral("cue.slide %lld"), 12), QString::fromUtf8("שקופית 12"));
    EXPECT_EQ(Localization::text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    // With Hebrew in force, asking for an unsupported language leaves Hebrew in force.
    Localization::setLanguage(QStringLiteral("fr"));
    EXPECT_EQ(Localization::language(), QStringLiteral("he"));
}

TEST_F(LocalizationTest, substitutesSpecifiersInOrderAndByPosition) {
    struct Case { const char* pattern; QStringList args; const char* expected; };
    // A doubled percent sign uses up no argument, so 7 still reaches %d. A missing argument
    // becomes empty text, leaving the trailing space, and a surplus one is dropped.
    const Case cases[] = {
        {"%@ of %lld", {"a", "2"}, "a of 2"},
        {"%2$@ then %1$@", {"x", "y"}, "y then x"},
        {"100%% sure %d", {"7"}, "100% sure 7"},
        {"missing %@ %@", {"one"}, "missing one "},
        {"no specifiers", {"unused"}, "no specifiers"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Localization::substitute(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;
}
