/*
 * Guards the onboarding texts from two sides. The first test compares the two JSON tables
 * directly: same keys, same number of placeholders, Hebrew letters in the Hebrew values. The
 * second walks the real view through its steps in each language and looks for raw keys among the
 * texts on screen.
 */
#include "Onboarding/OnboardingView.h"
#include "Onboarding/ProgressDots.h"

#include "OnboardingFixture.h"

#include "Platform/Localization.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A file that does not open is recorded as a failure but does not stop the test; the caller then
// gets an empty object.
QJsonObject table(const char* language) {
    QFile file(QStringLiteral(":/Translations/%1/Onboarding.json").arg(QLatin1String(language)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(OnboardingTexts, bothLanguagesHaveEveryKeyWithItsSpecifiersAndTheHebrewIsHebrew) {
    const QJsonObject english = table("en");
    const QJsonObject hebrew = table("he");
    EXPECT_EQ(english.keys(), hebrew.keys());
    static const QRegularExpression hebrewLetter(QStringLiteral("[\\x{05D0}-\\x{05EA}]"));
    for (const QString& key : english.keys()) {
        // The key itself carries the placeholders, so it sets the count: a key with two "%lld"
        // needs two in both translations.
        EXPECT_EQ(english.value(key).toString().count(QStringLiteral("%lld")), key.count(QStringLiteral("%lld"))) << key.toStdString();
        EXPECT_EQ(hebrew.value(key).toString().count(QStringLiteral("%lld")), key.count(QStringLiteral("%lld"))) << key.toStdString();
        // The product's name is the same in both.
        if (key != QLatin1String("app.displayName")) {
            EXPECT_TRUE(hebrew.value(key).toString().contains(hebrewLetter)) << key.toStdString();
        }
    }
}

// A key missing from a table shows itself on screen: no text of any page may look like one.
TEST(OnboardingTexts, everyTextThePagesShowIsFoundInBothLanguages) {
    // Matches dotted names such as "onboarding.skip", also when a space and more text follow.
    // "Step 1 of 3" does not match, since it starts with a capital and has no dot.
    static const QRegularExpression looksLikeAKey(QStringLiteral("^[a-z]+(\\.[A-Za-z]+)+( .*)?$"));
    for (const char* language : {"en", "he"}) {
        Localization::setLanguage(QString::fromLatin1(language));
        OnboardingFixture fixture;
        OnboardingView view(fixture.environment(), [] {});
        for (int step = 0; step < OnboardingView::kStepCount; ++step) {
            QStringList texts{view.dots()->accessibleName()};
            // Labels come from the current page, buttons from the whole view, because the primary
            // and secondary buttons are part of the check as well.
            for (QLabel* label : view.page()->findChildren<QLabel*>()) texts.append(label->text());
            for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) texts.append(button->text());
            for (const QString& text : texts) {
                EXPECT_FALSE(looksLikeAKey.match(text).hasMatch()) << language << ": " << text.toStdString();
            }
            view.moveBy(+1);
            // Lets the slide finish, so the page that left is gone before the next round collects
            // its buttons.
            fixture.clock->advance(2);
        }
    }
    // The language is global to the process, so it is put back for the tests that follow.
    Localization::setLanguage(QStringLiteral("he"));
}

}  // namespace
