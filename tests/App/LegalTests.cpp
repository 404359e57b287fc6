/*
 * Checks how stored settings become an interface language, how site links and the credits are
 * formed, and how the credits view lays them out. Settings decide the current language, applying
 * it rewrites the AppleLanguages entry, and a later load switches the texts and the layout
 * direction, so the order is write, apply, load. The tests share process-wide settings, language
 * and direction, which the fixture saves and restores around each one.
 */
#include "App/AppVersion.h"
#include "App/CreditsList.h"
#include "App/Legal.h"
#include "Platform/Localization.h"
#include "Platform/ToolkitTranslations.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Loading the interface language changes the whole process: its texts, Qt's own translations
// and the layout direction. Each test puts them back as it found them.
class LegalTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::clearSettings();
        m_language = Localization::language();
        m_direction = QGuiApplication::layoutDirection();
    }
    void TearDown() override {
        TestSupport::clearSettings();
        Localization::setLanguage(m_language);
        ToolkitTranslations::load(QStringLiteral("en"));  // tests run without Qt's own translations
        QGuiApplication::setLayoutDirection(m_direction);
    }

private:
    QString m_language;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
};

const QString kLanguages = QStringLiteral("AppleLanguages");

}  // namespace

TEST_F(LegalTest, languageResolutionAndTheOverrideItWrites) {
    struct Case {
        const char* name;
        QVariant language;                 // "settings.language"; invalid = absent
        QVariant legacyOverride;           // "settings.languageOverride"; invalid = absent
        QStringList storedLanguages;       // "AppleLanguages" before; empty = absent
        const char* current;
        QStringList languagesAfterApply;   // empty = removed
    };
    // An explicit choice wins, even one such as fr, which is passed on unchanged. With only the
    // legacy key present, its value makes no difference in these rows and the first stored
    // language decides: he-IL gives he, while fr-FR followed by he gives en, since the second
    // entry is not looked at. Without a list the answer is he.
    const Case cases[] = {
        {"nothing-stored", {}, {}, {}, "he", {"he"}},
        {"english", QStringLiteral("en"), {}, {}, "en", {"en"}},
        {"hebrew", QStringLiteral("he"), {}, {"en-US"}, "he", {"he"}},
        {"system", QStringLiteral("system"), {}, {"he"}, "system", {}},
        {"legacy-british-first", {}, QStringLiteral("en"), {"en-GB", "he-IL"}, "en", {"en"}},
        {"legacy-hebrew-first", {}, true, {"he-IL", "en-GB"}, "he", {"he"}},
        {"legacy-other-first", {}, 1, {"fr-FR", "he"}, "en", {"en"}},
        {"legacy-without-list", {}, QStringLiteral("x"), {}, "he", {"he"}},
        {"choice-beats-legacy", QStringLiteral("he"), QStringLiteral("en"), {"en-GB"}, "he", {"he"}},
        {"unknown-choice-passes-on", QStringLiteral("fr"), {}, {}, "fr", {"fr"}},
    };
    for (const auto& c : cases) {
        // SetUp ran once for the whole table, so each row clears again; otherwise a legacy
        // override from one row would still count in the next.
        TestSupport::clearSettings();
        QSettings settings;
        if (c.language.isValid()) settings.setValue(QStringLiteral("settings.language"), c.language);
        if (c.legacyOverride.isValid()) settings.setValue(QStringLiteral("settings.languageOverride"), c.legacyOverride);
        if (!c.storedLanguages.isEmpty()) settings.setValue(kLanguages, c.storedLanguages);
        settings.sync();

        EXPECT_EQ(Legal::currentLanguage(), QLatin1String(c.current)) << c.name;
        Legal::applyLanguage();
        QSettings after;
        // An absent key also reads as an empty list, so the presence check is what tells a removed
        // entry, as in the system row, from one stored empty.
        EXPECT_EQ(after.contains(kLanguages), !c.languagesAfterApply.isEmpty()) << c.name;
        EXPECT_EQ(after.value(kLanguages).toStringList(), c.languagesAfterApply) << c.name;
    }
}

TEST_F(LegalTest, siteLinksUseTheEnglishFolderOnlyForEnglish) {
    const QString base = QLatin1String(Legal::kSiteBase);
    EXPECT_TRUE(base.startsWith(QStringLiteral("https://")));
    // The links below are the base plus a path that starts with a slash, so a trailing slash here
    // would double it.
    EXPECT_FALSE(base.endsWith(QLatin1Char('/')));
    EXPECT_EQ(Legal::siteURL(QStringLiteral("privacy"), QStringLiteral("en")), QUrl(base + QStringLiteral("/en/privacy")));
    EXPECT_EQ(Legal::siteURL(QStringLiteral("privacy"), QStringLiteral("he")), QUrl(base + QStringLiteral("/privacy")));
    // The value system is not resolved to a real language first; like fr it gets the address
    // without a language folder, the same as Hebrew.
    EXPECT_EQ(Legal::siteURL(QStringLiteral("terms"), QStringLiteral("system")), QUrl(base + QStringLiteral("/terms")));
    EXPECT_EQ(Legal::siteURL(QStringLiteral("terms"), QStringLiteral("fr")), QUrl(base + QStringLiteral("/terms")));
}

TEST_F(LegalTest, interfaceLanguageFollowsTheFirstHebrewOrEnglishEntry) {
    struct Case { QStringList preferred; const char* expected; };
    // Entries are taken in order and other languages skipped: fr-FR, en-US, he gives en because
    // en-US comes before he. A region may follow a hyphen or an underscore, and a list with
    // neither language, or an empty one, falls back to he.
    const Case cases[] = {
        {{"he"}, "he"},
        {{"en"}, "en"},
        {{"en-GB", "he-IL"}, "en"},
        {{"fr-FR", "en-US", "he"}, "en"},
        {{"de", "he_IL"}, "he"},
        {{"fr"}, "he"},
        {{}, "he"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Legal::interfaceLanguage(c.preferred), QLatin1String(c.expected)) << c.preferred.join(',').toStdString();
}

TEST_F(LegalTest, theOverrideTakesEffectAtTheNextLoad) {
    QSettings().setValue(QStringLiteral("settings.language"), QStringLiteral("en"));
    Legal::applyLanguage();
    Legal::loadInterfaceLanguage();
    EXPECT_EQ(Localization::language(), QStringLiteral("en"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    QSettings().setValue(QStringLiteral("settings.language"), QStringLiteral("he"));
    Legal::applyLanguage();
    EXPECT_EQ(Localization::language(), QStringLiteral("en"));  // this run keeps its texts
    Legal::loadInterfaceLanguage();
    EXPECT_EQ(Localization::language(), QStringLiteral("he"));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(LegalTest, creditsNameEveryShippedComponentWithItsLicence) {
    QStringList names;
    for (const auto& credit : Legal::credits()) {
        names << credit.name;
        EXPECT_FALSE(credit.notice.isEmpty()) << credit.name.toStdString();
        EXPECT_FALSE(credit.license.isEmpty()) << credit.name.toStdString();
    }
    // removeDuplicates returns how many entries it took out, so zero means no component is listed
    // twice.
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_EQ(names.mid(names.size() - 3), QStringList({"Heebo", "Assistant", "Rubik"}));
    for (const auto& credit : Legal::credits().mid(names.size() - 3))
        EXPECT_EQ(credit.license, QStringLiteral("SIL Open Font License 1.1"));
}

TEST_F(LegalTest, creditsViewKeepsItsOrderLeftToRightUnderAHebrewInterface) {
    Localization::setLanguage(QStringLiteral("he"));
    const auto previousDirection = QApplication::layoutDirection();
    QApplication::setLayoutDirection(Qt::RightToLeft);
    CreditsList view;
    QApplication::setLayoutDirection(previousDirection);

    EXPECT_EQ(view.layoutDirection(), Qt::LeftToRight);
    QStringList texts;
    // Direct children come back in the order they stand in the view's child list, which is what
    // lets the texts be compared by position below.
    for (const QLabel* label : view.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
        EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
        texts << label->text();
    }
    const auto labels = view.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // Label 0 is the version and label 1 the first credit's name; the assertion stops the test
    // before labels[1] could be read out of range.
    ASSERT_GT(labels.size(), 1);
    EXPECT_EQ(labels[1]->font().family(), QStringLiteral("Heebo"));
    EXPECT_EQ(labels[1]->font().weight(), 500);
    // The version first, then the credits.
    EXPECT_EQ(texts.first(), QString::fromUtf8("גרסה ") + AppVersion::text());
    const auto& credits = Legal::credits();
    // One version label, two labels per credit and one closing licence text: three credits would
    // give 8 labels, with names at 1, 3 and 5, notices at 2, 4 and 6 and the licence text at 7. It
    // is asserted because the loop below indexes by it.
    ASSERT_EQ(texts.size(), credits.size() * 2 + 2);
    for (qsizetype i = 0; i < credits.size(); ++i) {
        EXPECT_EQ(texts[2 * i + 1], credits[i].name);
        EXPECT_EQ(texts[2 * i + 2], credits[i].notice + QString::fromUtf8(" · ") + credits[i].license);
    }
    EXPECT_TRUE(texts.last().startsWith(
        QStringLiteral("MIT: Permission is hereby granted, free of charge, to any person obtaining a copy of this software")));
    EXPECT_EQ(texts.last().split(QStringLiteral("\n\n")).size(), 3);
}
