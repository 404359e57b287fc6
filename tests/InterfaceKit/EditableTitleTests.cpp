/*
 * Drives an inline title editor through the ways an edit can end and checks which renames it
 * reports. A table pairs a stored title and typed text with an ending and the expected callback
 * calls; each row gets its own window, opens the field, replaces its text and ends the edit with a
 * synthetic event or by hiding the title. A second test covers a title with no text, where a
 * placeholder is shown in its stead.
 */
#include "InterfaceKit/EditableTitle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

enum class Ending { returnKey, escape, focusLoss, clickOutside, clickInside, rightClickOutside, hidden };

struct Case {
    const char* name;
    QString stored;
    QString typed;
    Ending ending;
    // Each call of the rename callback in order: an empty list means it was not called, while a
    // list holding one empty string means it was called once to clear the title.
    QStringList renamed;
};

// A window holding the title above a button, so presses can land inside or outside it.
struct TitleWindow {
    QWidget window;
    QStringList renamed;
    EditableTitle* title = nullptr;
    QPushButton* other = nullptr;

    explicit TitleWindow(const QString& stored) {
        auto* layout = new QVBoxLayout(&window);
        title = new EditableTitle(stored, QStringLiteral("Untitled"), [this](const QString& t) { renamed.append(t); }, &window);
        other = new QPushButton(QStringLiteral("other"), &window);
        layout->addWidget(title);
        layout->addWidget(other);
        window.resize(400, 200);
        window.show();
        // Handles the events that showing the window queued, so the widgets have their places
        // before press() maps points between them.
        QApplication::processEvents();
    }

    // Sends a press with no release. The same point is given in widget, window and global
    // coordinates, so a handler that compares global positions also sees it inside the target.
    void press(QWidget* target, Qt::MouseButton button) {
        const QPointF local(3, 3);
        QMouseEvent event(QEvent::MouseButtonPress, local, target->mapTo(&window, local.toPoint()),
                          target->mapToGlobal(local.toPoint()), button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    void end(Ending ending) {
        switch (ending) {
        case Ending::returnKey: {
            // Sent straight to the field, so the result does not depend on the window being active
            // or holding the keyboard focus.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(title->field(), &key);
            break;
        }
        case Ending::escape: {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(title->field(), &key);
            break;
        }
        case Ending::focusLoss: {
            QFocusEvent focus(QEvent::FocusOut, Qt::MouseFocusReason);
            QApplication::sendEvent(title->field(), &focus);
            break;
        }
        // The press is delivered to the button, not to the title or its field, so the title has to
        // notice presses elsewhere in order to end the edit.
        case Ending::clickOutside: press(other, Qt::LeftButton); break;
        case Ending::rightClickOutside: press(other, Qt::RightButton); break;
        case Ending::clickInside: press(title->field(), Qt::LeftButton); break;
        case Ending::hidden: title->hide(); break;
        }
    }
};

}  // namespace

TEST(EditableTitle, commitsAndCancelsAsTheTableSays) {
    // Ends in a plain e and a combining accent, five code units against four in the typed form.
    // The strings differ under == but are canonically equivalent, and the last row expects no
    // rename for them.
    const QString decomposed = QStringLiteral("Cafe\u0301");
    // Typed text is compared after trimming: "  Title  " becomes "Title", equals the stored title
    // and reports nothing, while "  New  " reports "New". Cleared text counts as a change and
    // reports an empty string.
    const Case kCases[] = {
        {"unchanged with spaces", QStringLiteral("Title"), QStringLiteral("  Title  "), Ending::returnKey, {}},
        {"new text trimmed", QStringLiteral("Title"), QStringLiteral("  New  "), Ending::returnKey, {QStringLiteral("New")}},
        {"cleared", QStringLiteral("Title"), QString(), Ending::returnKey, {QString()}},
        {"escape cancels", QStringLiteral("Title"), QStringLiteral("New"), Ending::escape, {}},
        {"focus loss commits", QStringLiteral("Title"), QStringLiteral("New"), Ending::focusLoss, {QStringLiteral("New")}},
        {"click outside commits", QStringLiteral("Title"), QStringLiteral("New"), Ending::clickOutside, {QStringLiteral("New")}},
        {"right click outside commits", QStringLiteral("Title"), QStringLiteral("New"), Ending::rightClickOutside, {QStringLiteral("New")}},
        {"click inside keeps editing", QStringLiteral("Title"), QStringLiteral("New"), Ending::clickInside, {}},
        {"hiding commits", QStringLiteral("Title"), QStringLiteral("New"), Ending::hidden, {QStringLiteral("New")}},
        {"canonically equal", decomposed, QStringLiteral("Caf\u00e9"), Ending::returnKey, {}},
    };
    for (const Case& c : kCases) {
        TitleWindow w(c.stored);
        w.title->beginEditing();
        EXPECT_TRUE(w.title->isEditing()) << c.name;
        EXPECT_EQ(w.title->field()->text(), c.stored) << c.name;
        EXPECT_EQ(w.title->field()->selectedText(), c.stored) << c.name;  // typing replaces the title
        w.title->field()->setText(c.typed);
        w.end(c.ending);
        EXPECT_EQ(w.renamed, c.renamed) << c.name;
        EXPECT_EQ(w.title->isEditing(), c.ending == Ending::clickInside) << c.name;
        // A second ending (the focus loss after Return or Escape) changes nothing.
        w.title->endEditing(true);
        // After a click inside, the field was still open, so the call above is its first real
        // ending and may rename; the list is compared again only for the other rows.
        if (c.ending != Ending::clickInside) {
            EXPECT_EQ(w.renamed, c.renamed) << c.name;
        }
    }
}

TEST(EditableTitle, anEmptyTitleShowsThePlaceholderButEditsEmptyText) {
    QStringList renamed;
    EditableTitle title(QString(), QStringLiteral("Untitled"), [&](const QString& t) { renamed.append(t); });
    EXPECT_EQ(title.shownText(), QStringLiteral("Untitled"));
    title.beginEditing();
    EXPECT_TRUE(title.field()->text().isEmpty());
    EXPECT_EQ(title.field()->placeholderText(), QStringLiteral("Untitled"));
    // Committing the untouched field compares empty with empty, so nothing is reported and the
    // placeholder is never taken for a title.
    title.endEditing(true);
    EXPECT_TRUE(renamed.isEmpty());
    title.setStored(QStringLiteral("Named"));
    EXPECT_EQ(title.shownText(), QStringLiteral("Named"));
}
