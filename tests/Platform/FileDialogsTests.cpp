/*
 * Drives the real file dialogs from within: a timer is set first, then the call that opens the
 * dialog blocks while the timer's action inspects it and accepts or rejects it. What the action
 * saw is copied into locals and checked after the call returns. A last test covers Qt's own dialog
 * texts in the interface language.
 */
#include "Platform/Dialogs.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/Localization.h"
#include "Platform/ToolkitTranslations.h"

#include "TestSupport.h"
#include "VisualOrder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace TestSupport;

namespace {

// Runs `act` on the file dialog once it is up (the dialogs are modal).
void whenShown(std::function<void(QFileDialog&)> act) {
    // On the heap because this function returns before the dialog opens; the timer then fires
    // inside the dialog's own event loop.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before the action runs, since an action that waits handles events and would
        // otherwise be started again by the next tick.
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start(5);
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder used last is remembered between dialogs, so leftovers from another test would
        // change where the first one opens.
        clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
    }
    void TearDown() override { clearSettings(); }
    std::unique_ptr<Dialogs> dialogs = makeSystemDialogs();
};

}  // namespace

TEST_F(FileDialogs, openShowsNamedTypesAndAllFilesAndStartsAtHome) {
    QStringList filters;
    QString folder;
    bool detailsHidden = false;
    whenShown([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        folder = dialog.directory().absolutePath();
        detailsHidden = dialog.testOption(QFileDialog::HideNameFilterDetails);
        // Every action has to close the dialog, or the blocked call below would not return.
        dialog.reject();
    });
    EXPECT_TRUE(dialogs->openFiles(nullptr, QStringLiteral("Import"), {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("docx")}).isEmpty());
    EXPECT_EQ(filters, (QStringList{QStringLiteral("All supported documents (*.txt *.md *.docx)"), QStringLiteral("Plain text (*.txt)"),
                                    QStringLiteral("Markdown (*.md)"), QStringLiteral("Word document (*.docx)"),
                                    QStringLiteral("All files (*)")}));
    EXPECT_TRUE(detailsHidden) << "the patterns are not shown, only the names";
    EXPECT_EQ(folder, QDir(QDir::homePath()).absolutePath());
}

TEST_F(FileDialogs, theNextDialogStartsInTheFolderUsedLastAndMatchesNamesInAnyCase) {
    const QString folder = freshFolder(QStringLiteral("dialog-folder"));
    // One name in capitals that matches txt, one for another type and one picture, so the listing
    // below shows what the filter lets through.
    for (const char* name : {"NOTES.TXT", "talk.md", "photo.png"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    whenShown([&](QFileDialog& dialog) {
        dialog.setDirectory(folder);
        dialog.selectFile(folder + QStringLiteral("/NOTES.TXT"));
        // Called by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    EXPECT_EQ(dialogs->openFiles(nullptr, QStringLiteral("Import"), {QStringLiteral("txt"), QStringLiteral("md")}),
              QStringList{folder + QStringLiteral("/NOTES.TXT")});

    // The save dialog opens there too and lists what its filter lets through, in any case,
    // with dates that read left to right in a right-to-left interface.
    QString startedIn;
    QStringList listed;
    QString date;
    whenShown([&](QFileDialog& dialog) {
        startedIn = dialog.directory().absolutePath();
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (view) {
            // The file model fills in the background, so rows are awaited before they are read.
            waitUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 1; }, 5000);
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                listed.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
                // Column 3 of Qt's file model is the date of the last change.
                date = view->model()->index(row, 3, view->rootIndex()).data().toString();
            }
        }
        dialog.reject();
    });
    EXPECT_FALSE(dialogs->saveFile(nullptr, QStringLiteral("txt"), QStringLiteral("Talk.txt")));
    EXPECT_EQ(startedIn, folder);
    EXPECT_EQ(listed, QStringList{QStringLiteral("NOTES.TXT")});
    ASSERT_FALSE(date.isEmpty());
    QString bare = date;
    // Removes the invisible marks that isolate left-to-right text, leaving the bare date to
    // compare the display order with.
    bare.remove(QChar(0x2066)).remove(QChar(0x2069));
    EXPECT_TRUE(VisualOrder::showsLeftToRight(date, bare)) << date.toStdString();
}

TEST(ToolkitTranslations, qtsOwnDialogTextsFollowTheInterfaceLanguage) {
    // The Hebrew texts come from a separate package, so their absence skips the test instead of
    // failing it.
    if (!ToolkitTranslations::load(QStringLiteral("he")))
        GTEST_SKIP() << "Qt's Hebrew translations are not installed (qt6-translations-l10n)";
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    EXPECT_NE(lookIn, QStringLiteral("Look in:"));
    // Loading English afterwards must also take the Hebrew texts away again.
    EXPECT_TRUE(ToolkitTranslations::load(QStringLiteral("en")));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}
