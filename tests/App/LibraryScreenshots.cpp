/*
 * Builds the library window once per shot, with the same three texts but a different language,
 * layout direction or selected script, and saves a picture of it. Each shot makes its own fixture
 * and view, so the process-wide language and direction are set before the window is built. Without
 * a target folder the test skips before touching either.
 */
#include "LibraryFixture.h"

#include "App/MainView.h"
#include "App/ScriptDetailView.h"
#include "Platform/Localization.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

// Pictures of the library window for a person to look at; written only when
// CADENZO_SCREENSHOT_DIR names a folder.
TEST(LibraryScreenshots, hebrewAndEnglishScriptSelectedInTurn) {
    const QString folder = qEnvironmentVariable("CADENZO_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set CADENZO_SCREENSHOT_DIR to write the pictures";
    QDir().mkpath(folder);

    struct Shot { const char* language; Qt::LayoutDirection layout; int selected; const char* file; };
    const Shot kShots[] = {
        {"he", Qt::RightToLeft, 0, "library-hebrew-script.png"},
        {"he", Qt::RightToLeft, 1, "library-english-script.png"},
        {"en", Qt::LeftToRight, 1, "library-english-ui.png"},
    };
    for (const Shot& shot : kShots) {
        Localization::setLanguage(QString::fromLatin1(shot.language));
        QApplication::setLayoutDirection(shot.layout);
        LibraryFixture f;
        const QDateTime now = f.clock->wallNow();
        // The scripts are given newest first, 2 minutes, 1 day and 9 days old, so selected 0 is
        // the Hebrew script and 1 the English one.
        f.start({
            LibraryFixture::script(QString::fromUtf8("נאום הפתיחה"),
                                   QString::fromUtf8("ערב טוב לכולם, ותודה שבאתם.\nהערב נדבר על Machine Learning ועל הדרך שבה "
                                                     "{NASA|נאסא} משתמשת בו.\nThe English quote stays left to right.\n"
                                                     "בשנת 2024 גדלנו ב-35%, וזה רק ההתחלה."),
                                   now.addSecs(-120)),
            LibraryFixture::script(QStringLiteral("Quarterly review"),
                                   QString::fromUtf8("Good morning, everyone.\nOur team in תל אביב shipped three releases.\n"
                                                     "שלום and welcome to the new members."),
                                   now.addDays(-1), TextDirection::ltr,
                                   {ScriptAlias{QStringLiteral("Q3"), QStringLiteral("third quarter")}}),
            LibraryFixture::script(QString(), QStringLiteral("draft"), now.addDays(-9)),
        });
        f.library->setSelection(f.library->scripts()[shot.selected].id);
        // The view works on the fixture's objects; declared after f, it is destroyed before them.
        MainView view(*f.library, f.dialogs, f.power, f.clock);
        view.resize(1100, 700);
        view.show();
        // Of the three scripts only the English one has an alias list, with Q3 standing for third
        // quarter.
        if (shot.selected == 1) view.detailView()->setShowAliases(true);
        QApplication::processEvents();
        EXPECT_TRUE(view.grab().save(folder + u'/' + QString::fromLatin1(shot.file)));
    }
    // Both settings are process-wide, so the last shot's English would otherwise carry over into
    // later tests.
    Localization::setLanguage(QStringLiteral("he"));
    QApplication::setLayoutDirection(Qt::LeftToRight);
}
