/*
 * Tests script editing from the single text field up to the library. The lower level covers the
 * editor's paragraph directions and undo, and the history that takes in whole texts and joins them
 * into steps. Above that, the alias panel and the detail view are driven by key events, clicks and
 * cursor edits, and the result is read back from the library as well as from the widgets. Those
 * tests call start() with their scripts before building a view on them, and advance a hand-driven
 * clock to let delayed saves run.
 */
#include "LibraryFixture.h"

#include "App/AliasPanel.h"
#include "App/TextEditHistory.h"
#include "App/ScriptDetailView.h"
#include "App/ScriptTextEditor.h"
#include "InterfaceKit/EditableTitle.h"
#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);

// The x position of the caret before character `position` of the editor's text.
double caretX(ScriptTextEditor& editor, int position) {
    editor.document()->documentLayout()->documentSize();  // finishes the layout
    const QTextBlock block = editor.document()->findBlock(position);
    // Both layout calls count from the start of the paragraph, hence the subtraction. The
    // resulting x values can be compared only within one line of one paragraph, which is how the
    // test uses them.
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    EXPECT_TRUE(line.isValid()) << position;
    return line.isValid() ? line.cursorToX(position - block.position()) : -1;
}

// Sends one key press per character with no key code, so the receiver has to go by the event's
// text. sendEvent() returns after the widget has handled the press, so callers can check at once.
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

class ScriptEditingTest : public ::testing::Test, protected LibraryFixture {};

}  // namespace

// The first letter with a direction of its own decides. "123, 456!" has none and takes the
// script's direction, so it is the one paragraph whose result differs between the two cases; the
// quoted Hebrew word makes the last one right to left although most of it is English.
TEST(ScriptTextEditor, eachParagraphTakesItsOwnDirection) {
    const QString text = QString::fromUtf8("שלום לכולם\nHello everyone\n123, 456!\n\"שלום\" said the host");
    struct Case { TextDirection script; Qt::LayoutDirection expected[4]; };
    const Case kCases[] = {
        {TextDirection::rtl, {Qt::RightToLeft, Qt::LeftToRight, Qt::RightToLeft, Qt::RightToLeft}},
        {TextDirection::ltr, {Qt::RightToLeft, Qt::LeftToRight, Qt::LeftToRight, Qt::RightToLeft}},
    };
    for (const Case& c : kCases) {
        ScriptTextEditor editor(text, c.script, false);
        for (int block = 0; block < 4; ++block)
            EXPECT_EQ(editor.paragraphDirection(block), c.expected[block]) << int(c.script) << " paragraph " << block;
        EXPECT_EQ(editor.toPlainText(), text);  // no marks enter the stored text
    }
}

TEST(ScriptTextEditor, latinRunInsideHebrewKeepsItsOrder) {
    const QString text = QString::fromUtf8("אני אוהב big red apples מאוד");
    ScriptTextEditor editor(text, TextDirection::rtl, false);
    editor.resize(600, 300);
    editor.show();
    QApplication::processEvents();
    // Positions inside words, clear of the run's edges.
    const int big = int(text.indexOf(QStringLiteral("big"))) + 1;
    // "big" is found at 9, so its caret position is 10; red follows at 14, apples at 18 and the
    // last Hebrew word at 25. The text positions rise in reading order, while the x positions
    // below rise inside the English run and fall from one run to the next.
    const int red = int(text.indexOf(QStringLiteral("red"))) + 1;
    const int apples = int(text.indexOf(QStringLiteral("apples"))) + 1;
    const int before = 1;
    const int after = int(text.indexOf(QString::fromUtf8("מאוד"))) + 1;
    // Inside the run the words read left to right …
    EXPECT_LT(caretX(editor, big), caretX(editor, red));
    EXPECT_LT(caretX(editor, red), caretX(editor, apples));
    // … and the run sits left of the Hebrew before it and right of the Hebrew after it.
    EXPECT_GT(caretX(editor, before), caretX(editor, apples));
    EXPECT_LT(caretX(editor, after), caretX(editor, big));
    EXPECT_EQ(editor.toPlainText(), text);
}

TEST(ScriptTextEditor, editsRestyleInTheSameUndoStepAndWriteBack) {
    ScriptTextEditor editor(QStringLiteral("Hello\nworld"), TextDirection::ltr, false);
    QStringList written;
    editor.onTextEdited = [&](const QString& text) { written.append(text); };
    // A new cursor stands at position 0, so the Hebrew goes in front of "Hello" and changes that
    // paragraph's first letter. The second paragraph must keep its direction.
    QTextCursor cursor(editor.document());
    cursor.insertText(QString::fromUtf8("שלום "));
    EXPECT_EQ(editor.paragraphDirection(0), Qt::RightToLeft);
    EXPECT_EQ(editor.paragraphDirection(1), Qt::LeftToRight);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.last(), QString::fromUtf8("שלום Hello\nworld"));

    // Typing at the end of an English paragraph of the text keeps it left to right.
    QTextCursor end(editor.document()->lastBlock());
    end.movePosition(QTextCursor::EndOfBlock);
    end.insertText(QStringLiteral(" and more"));
    EXPECT_EQ(editor.paragraphDirection(1), Qt::LeftToRight);

    // Two insertions, two undo steps. If the restyle were a step of its own, two undos would stop
    // short of the original text.
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Hello\nworld"));
    EXPECT_EQ(editor.paragraphDirection(0), Qt::LeftToRight);  // the restyle went back with the edit
}

TEST(ScriptTextEditor, undoThroughADirectionChangeIsNotCaughtInALoop) {
    // A paragraph of digits in a right-to-left text needs a direction of its own; undoing
    // it must step back through the history, not restyle and cut off the redo.
    ScriptTextEditor editor(QString::fromUtf8("שלום"), TextDirection::rtl, false);
    QTextCursor cursor(editor.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("2024"));
    EXPECT_EQ(editor.paragraphDirection(1), Qt::RightToLeft);
    // The limit ends the test with a failure instead of a hang if undoing keeps adding new steps.
    for (int i = 0; i < 10 && editor.isUndoAvailable(); ++i) editor.undo();
    EXPECT_EQ(editor.toPlainText(), QString::fromUtf8("שלום"));
    EXPECT_TRUE(editor.isRedoAvailable());
}

TEST(ScriptTextEditor, replacesTheTextOnlyWhenItDiffers) {
    ScriptTextEditor editor(QStringLiteral("one"), TextDirection::ltr, false);
    QTextCursor cursor(editor.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" two"));
    editor.setTextCursor(cursor);
    ASSERT_TRUE(editor.isUndoAvailable());

    editor.setText(QStringLiteral("one two"));  // the editor's own write-back
    EXPECT_TRUE(editor.isUndoAvailable());
    // "one two" has 7 characters, so the caret is still at the end, where the test put it. Setting
    // an equal text must leave both the history and the caret alone, or typing would be disturbed
    // by its own write-back.
    EXPECT_EQ(editor.textCursor().position(), 7);

    editor.setText(QString::fromUtf8("טקסט אחר"));
    EXPECT_EQ(editor.toPlainText(), QString::fromUtf8("טקסט אחר"));
    EXPECT_EQ(editor.paragraphDirection(0), Qt::RightToLeft);

    editor.setText(QString());
    EXPECT_EQ(editor.paragraphDirection(0), Qt::LeftToRight);  // an empty text takes the script's direction
}

TEST_F(ScriptEditingTest, aliasPanelAddsRemovesAndEditsThroughTheLibrary) {
    start({script(QStringLiteral("S"), QStringLiteral("Welcome to {NASA|nasa} and the {API|a p i}."), kNow)});
    const QUuid id = library->scripts().first().id;
    AliasPanel panel(*library, id);
    EXPECT_FALSE(panel.showsInlineEmpty());
    // These rows come from the {display|spoken} marks in the body, in text order, and are separate
    // from the aliases stored with the script, of which there are none yet.
    EXPECT_EQ(panel.inlineRows(), (QList<QPair<QString, QString>>{{QStringLiteral("NASA"), QStringLiteral("nasa")},
                                                                    {QStringLiteral("API"), QStringLiteral("a p i")}}));

    // Three identical empty aliases must stay three; blanks and duplicates are kept as they are.
    panel.addButton()->click();
    panel.addButton()->click();
    panel.addButton()->click();
    ASSERT_EQ(library->scripts().first().aliases.size(), 3);
    ASSERT_EQ(panel.storedRows().size(), 3);
    EXPECT_TRUE(panel.storedRows()[2].display->text().isEmpty());

    type(panel.storedRows()[0].display, QStringLiteral("A"));
    type(panel.storedRows()[1].display, QStringLiteral("B"));
    // Time passes between the edits, so updatedAt can match the clock below only if the later edit
    // stamped the script too.
    clock->advance(5);
    type(panel.storedRows()[1].spoken, QStringLiteral("bee"));
    const Script edited = library->scripts().first();
    EXPECT_EQ(edited.aliases[1], (ScriptAlias{QStringLiteral("B"), QStringLiteral("bee")}));
    EXPECT_EQ(edited.aliases[0], (ScriptAlias{QStringLiteral("A"), QString()}));
    EXPECT_EQ(edited.updatedAt, clock->wallNow());  // every keystroke stamps the script

    // Removing row 0 shifts the rest up: B, until now at index 1, must lead both the library's
    // list and the panel's, and its spoken text must move with it. The blank alias stays.
    panel.storedRows()[0].remove->click();
    const QList<ScriptAlias> left = library->scripts().first().aliases;
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].display, QStringLiteral("B"));
    EXPECT_TRUE(left[1].display.isEmpty());
    ASSERT_EQ(panel.storedRows().size(), 2);
    EXPECT_EQ(panel.storedRows()[0].display->text(), QStringLiteral("B"));
    EXPECT_EQ(panel.storedRows()[0].spoken->text(), QStringLiteral("bee"));
}

TEST_F(ScriptEditingTest, aliasPanelWearsTheWindowsLook) {
    start({script(QStringLiteral("Talk"), QStringLiteral("Hello"), kNow, TextDirection::ltr, {ScriptAlias{QStringLiteral("GPU"), QStringLiteral("gee pee you")}})});
    AliasPanel panel(*library, library->scripts().first().id);
    panel.resize(280, 420);
    panel.show();
    QApplication::processEvents();
    // The panel is 280 by 420, so the point (140, 400) sampled below is centred and 20 above the
    // bottom edge, where the bare card is expected.
    const QImage picture = panel.grab().toImage();
    // A paper card like the editor, not the grey of a plain form.
    EXPECT_EQ(picture.pixelColor(140, 400).rgb(), Tokens::paper.color().rgb());
    const QString heebo = FontRegistry::font(FontRegistry::Family::heebo, 14, 400).family();
    ASSERT_EQ(panel.storedRows().size(), 1);
    EXPECT_EQ(panel.storedRows().first().display->font().family(), heebo);
    EXPECT_EQ(panel.addButton()->font().family(), heebo);
    // The add button carries the sky accent.
    const QRect add = panel.addButton()->geometry().translated(panel.addButton()->parentWidget()->mapTo(&panel, QPoint()));
    EXPECT_EQ(picture.pixelColor(add.left() + 6, add.center().y()).rgb(), Tokens::sky.color().rgb());
}

TEST_F(ScriptEditingTest, aliasPanelOfAMissingScriptShowsNothingAndChangesNothing) {
    start({script(QStringLiteral("S"), QStringLiteral("plain"), kNow)});
    // A fresh random ID matches no script, so the panel has nothing to show. The click must not
    // add an alias to the one script that does exist.
    AliasPanel panel(*library, QUuid::createUuid());
    EXPECT_TRUE(panel.showsInlineEmpty());
    EXPECT_TRUE(panel.storedRows().isEmpty());
    panel.addButton()->click();
    EXPECT_TRUE(library->scripts().first().aliases.isEmpty());
}

TEST_F(ScriptEditingTest, detailWritesTitleAndBodyThroughTheLibrary) {
    // The list runs from the newest change down. "English" is a day older, so it starts at index
    // 1, and the edit below can be seen to move it to the front.
    start({script(QStringLiteral("Top"), QStringLiteral("a"), kNow),
           script(QStringLiteral("English"), QStringLiteral("Hello"), kNow.addDays(-1), TextDirection::ltr)});
    const QUuid id = library->scripts()[1].id;
    ScriptDetailView detail(*library, id);
    EXPECT_FALSE(detail.isEmpty());
    EXPECT_FALSE(detail.showAliases());
    // isHidden() reports the panel's own state. isVisible() would be false here in any case,
    // because the detail view itself was never shown.
    EXPECT_TRUE(detail.aliasPanel()->isHidden());

    // Typing Hebrew first turns the script right to left and moves it to the top.
    QTextCursor cursor(detail.editor()->document());
    cursor.insertText(QString::fromUtf8("שלום "));
    EXPECT_EQ(library->scripts().first().id, id);
    EXPECT_EQ(library->scripts().first().body, QString::fromUtf8("שלום Hello"));
    EXPECT_EQ(library->scripts().first().direction, TextDirection::rtl);

    detail.title()->beginEditing();
    detail.title()->field()->setText(QStringLiteral("   "));
    detail.title()->endEditing(true);
    // A title of nothing but spaces is stored as empty; the placeholder is displayed but not
    // written to the script.
    EXPECT_TRUE(library->scripts().first().title.isEmpty());
    EXPECT_EQ(detail.title()->shownText(), Localization::text(QStringLiteral("script.untitled")));

    // A change from elsewhere shows at once.
    library->updateBody(id, QStringLiteral("From the phone"));
    EXPECT_EQ(detail.editor()->toPlainText(), QStringLiteral("From the phone"));

    detail.setShowAliases(true);
    EXPECT_FALSE(detail.aliasPanel()->isHidden());

    library->deleteScript(id);
    // The view outlives its script: after the deletion it turns empty by itself and drops the old
    // text.
    EXPECT_TRUE(detail.isEmpty());
    EXPECT_TRUE(detail.editor()->toPlainText().isEmpty());
}

TEST_F(ScriptEditingTest, undoAndRedoWalkThroughEveryEditTypedIntoTheDetail) {
    // A new empty script, and the practice-script case: a line typed under existing text.
    struct Case { const char* body; TextDirection direction; QList<QString> typed; };
    const Case kCases[] = {
        {"", TextDirection::rtl, {QStringLiteral("Hello there"), QStringLiteral("\n"), QStringLiteral("second line")}},
        {"ברוכים הבאים לפרומפטר", TextDirection::rtl, {QStringLiteral("\n"), QStringLiteral("undo me")}},
        {"Welcome", TextDirection::ltr, {QString::fromUtf8(" שלום"), QStringLiteral("\n"), QStringLiteral("123")}},
    };
    for (const Case& c : kCases) {
        start({script(QStringLiteral("Practice"), QString::fromUtf8(c.body), kNow, c.direction)});
        const QUuid id = library->scripts().first().id;
        ScriptDetailView detail(*library, id);
        detail.resize(700, 500);
        detail.show();
        ScriptTextEditor* editor = detail.editor();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        // Keeps the text before the first piece and after each one, so three pieces give four
        // states. The way back and forth is checked against this list.
        QStringList states{editor->toPlainText()};
        for (const QString& piece : c.typed) {
            if (piece == QStringLiteral("\n")) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QApplication::sendEvent(editor, &press);
            } else {
                type(editor, piece);
            }
            // The debounced save runs between the edits, as it does while the user types.
            clock->advance(5);
            QApplication::processEvents();
            states.append(editor->toPlainText());
        }
        const auto press = [&](QKeySequence::StandardKey key) {
            const QKeyCombination combination = QKeySequence(key)[0];
            QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
            QApplication::sendEvent(editor, &event);
            QApplication::processEvents();
        };
        // The last state is the current text, so undoing starts at the one before it: with four
        // states the expected indexes are 2, 1, 0, one per key press. The saves between the edits
        // must not have split or swallowed a step, and the library's body must go back along with
        // the editor.
        for (qsizetype i = states.size() - 2; i >= 0; --i) {
            press(QKeySequence::Undo);
            EXPECT_EQ(editor->toPlainText().toStdString(), states[i].toStdString()) << c.body << " undo to step " << i;
            EXPECT_EQ(library->scripts().first().body.toStdString(), states[i].toStdString()) << c.body << " undo to step " << i;
        }
        for (qsizetype i = 1; i < states.size(); ++i) {
            press(QKeySequence::Redo);
            EXPECT_EQ(editor->toPlainText().toStdString(), states[i].toStdString()) << c.body << " redo to step " << i;
        }
    }
}

TEST(TextEditHistory, deletingOnJoinsOneStepAndANewEditDropsTheRedo) {
    TextEditHistory history;
    history.reset(QStringLiteral("one two three"));
    // Backspace twice at the end, then Delete twice at the start: two steps.
    for (const char* text : {"one two thre", "one two thr", "ne two thr", "e two thr"}) history.record(QString::fromLatin1(text));
    // The four deletions were joined into two steps. The first undo takes back both Deletes and
    // restores "on", the second takes back both Backspaces and restores "ee".
    auto back = history.undo();
    ASSERT_TRUE(back);
    EXPECT_EQ(history.text(), QStringLiteral("one two thr"));
    EXPECT_EQ(back->caret, 2);  // after the restored "on"
    history.undo();
    EXPECT_EQ(history.text(), QStringLiteral("one two three"));
    EXPECT_FALSE(history.undo());
    // A replaced selection is a step of its own; a new edit after undoing drops the redo.
    history.record(QStringLiteral("one 2 three"));
    history.record(QStringLiteral("one 2 three!"));
    history.undo();
    // The undo has just removed "!", which is now open to redo; typing "?" in its place is a new
    // edit and gives that up.
    history.record(QStringLiteral("one 2 three?"));
    EXPECT_FALSE(history.canRedo());
    history.undo();
    EXPECT_EQ(history.text(), QStringLiteral("one 2 three"));
    history.undo();
    EXPECT_EQ(history.text(), QStringLiteral("one two three"));
}

TEST_F(ScriptEditingTest, returnMakesBlankLinesWhereverItIsPressed) {
    // Carets count characters from the start of the body. In the first case 15 is the end of the
    // text, and two returns leave one blank line before "Second". In the third, 4 is the empty
    // line itself: the body has two breaks there, and two more make four.
    struct Case { const char* body; int caret; int returns; const char* typed; const char* expected; };
    const Case kCases[] = {
        {"First paragraph", 15, 2, "Second", "First paragraph\n\nSecond"},
        {"one\ntwo", 3, 1, "", "one\n\ntwo"},
        {"one\n\ntwo", 4, 2, "", "one\n\n\n\ntwo"},
        {"שלום", 4, 3, "x", "שלום\n\n\nx"},
    };
    for (const Case& c : kCases) {
        start({script(QStringLiteral("Blank"), QString::fromUtf8(c.body), kNow)});
        ScriptDetailView detail(*library, library->scripts().first().id);
        detail.resize(700, 500);
        detail.show();
        ScriptTextEditor* editor = detail.editor();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(c.caret);
        editor->setTextCursor(cursor);
        // The caret is not set again between the presses, so it has to survive the save that the
        // clock sets off after each one.
        for (int i = 0; i < c.returns; ++i) {
            QTest::keyClick(editor, Qt::Key_Return);
            clock->advance(5);
            QApplication::processEvents();
        }
        type(editor, QString::fromUtf8(c.typed));
        EXPECT_EQ(editor->toPlainText().toStdString(), c.expected) << c.body;
        EXPECT_EQ(library->scripts().first().body.toStdString(), c.expected) << c.body;
    }
}

// Tab, Shift+Tab and Ctrl+Tab pressed in the window while the editor holds the keyboard move the
// focus along the window's chain and type nothing, also on a cue heading.
TEST_F(ScriptEditingTest, tabKeysMoveTheFocusOutOfTheEditorAndTypeNothing) {
    const QString body = QStringLiteral("## Opening\nHello");
    start({script(QStringLiteral("Cues"), body, kNow, TextDirection::ltr)});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Stands before the detail view in the focus chain, giving the backward keys a place to go.
    auto* before = new QLineEdit(&window);
    auto* detail = new ScriptDetailView(*library, library->scripts().first().id, &window);
    layout->addWidget(before);
    layout->addWidget(detail);
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ScriptTextEditor* editor = detail->editor();
    struct Case { Qt::Key key; Qt::KeyboardModifiers modifiers; };
    // Qt reports Shift+Tab as Key_Backtab, so the backward cases use that key together with the
    // Shift modifier.
    const Case kCases[] = {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Tab, Qt::ControlModifier},
                           {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}};
    for (const Case& c : kCases) {
        editor->setFocus();
        ASSERT_TRUE(editor->hasFocus());
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(3);  // inside the heading
        editor->setTextCursor(cursor);
        // Sent to the window rather than to the editor, so the key takes the route of a real press
        // and reaches the editor through the window's focus handling.
        QTest::keyClick(window.windowHandle(), c.key, c.modifiers);
        EXPECT_FALSE(editor->hasFocus()) << int(c.key) << " " << c.modifiers.toInt();
        EXPECT_EQ(editor->toPlainText(), body);
        EXPECT_EQ(library->scripts().first().body, body);
    }
}
