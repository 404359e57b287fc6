#include "InterfaceKit/FocusRing.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// A window of its own with the ring installed, shown and holding the keyboard with no control
// focused.
struct FocusRingTest : ::testing::Test {
    QWidget window;

    void SetUp() override {
        FocusRing::install();
        window.resize(300, 200);
    }
    void show() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // From nothing, Tab goes to the first control.
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    }
    QWidget* tab() {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key_Tab);
        return QApplication::focusWidget();
    }
    // A press and release of the pointer that moves no focus (the window's own background).
    void pressPointer() {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(1, 1), window.mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &event);
        }
    }
    // The pixels inside `area` (window coordinates) that the ring changes: the window with it,
    // against the window after a pointer press took it away.
    int ringPixelsIn(const QRect& area) {
        const QImage ringed = window.grab().toImage();
        pressPointer();
        const QImage plain = window.grab().toImage();
        const double scale = ringed.devicePixelRatio();
        const QRect pixels = QRect((QPointF(area.topLeft()) * scale).toPoint(), (QSizeF(area.size()) * scale).toSize()) & ringed.rect();
        int count = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x) count += ringed.pixel(x, y) != plain.pixel(x, y);
        return count;
    }
};

// The ring marks the keyboard's focus: it comes with Tab or a shortcut, and with any move of the
// focus while the keys were used last; it never comes with a click, nor with a move of the focus
// after one (a focused control that hides passes the focus on with Tab as its reason).
TEST_F(FocusRingTest, showsOnlyWhereTheKeyboardMovedTheFocus) {
    auto* layout = new QHBoxLayout(&window);
    QPushButton* buttons[3];
    for (QPushButton*& button : buttons) layout->addWidget(button = new QPushButton(QStringLiteral("Button"), &window));
    show();

    struct Step {
        const char* what;
        std::function<void()> act;
        QWidget* ringed;
    };
    const Step steps[] = {
        {"Tab", [&] { tab(); }, buttons[0]},
        {"Tab again", [&] { tab(); }, buttons[1]},
        {"a pointer press elsewhere", [&] { pressPointer(); }, nullptr},
        {"a click", [&] { QTest::mouseClick(buttons[2], Qt::LeftButton); }, nullptr},
        {"a move of the focus after the click", [&] { buttons[0]->setFocus(Qt::OtherFocusReason); }, nullptr},
        {"Backtab", [&] { QTest::keyClick(buttons[0], Qt::Key_Backtab); }, buttons[2]},
        {"a key, then a move of the focus", [&] {
             QTest::keyClick(buttons[2], Qt::Key_A);
             buttons[1]->setFocus(Qt::OtherFocusReason);
         }, buttons[1]},
        {"a click on the focused control", [&] { QTest::mouseClick(buttons[1], Qt::LeftButton); }, nullptr},
        {"a focused control hidden after a click", [&] { buttons[1]->hide(); }, nullptr},
        {"a shortcut", [&] { buttons[0]->setFocus(Qt::ShortcutFocusReason); }, buttons[0]},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(FocusRing::ringedControl(), step.ringed) << step.what;
    }
}

// The ring lies outside its control even where the control's parent holds it tightly (the
// segments of a picker), and inside where the control meets the window's edge.
TEST_F(FocusRingTest, theRingIsWholeAroundATightlyHeldControlAndInsideAtTheWindowsEdge) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 40, 0, 0);
    auto* picker = new QWidget(&window);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    auto* segment = new QPushButton(QStringLiteral("Segment"), picker);
    segments->addWidget(segment);
    segments->addStretch(1);
    layout->addWidget(picker);
    auto* wide = new QPushButton(QStringLiteral("Wide"), &window);
    wide->setFixedHeight(60);
    layout->addWidget(wide);
    layout->addStretch(1);
    show();

    ASSERT_EQ(tab(), segment);
    const QRect held(segment->mapTo(&window, QPoint(0, 0)), segment->size());
    EXPECT_GT(ringPixelsIn(QRect(held.left(), held.top() - 6, held.width(), 6)), held.width()) << "above the picker";

    tab();  // a pointer press took the ring away: the keyboard brings it back
    ASSERT_EQ(FocusRing::ringedControl(), wide);
    const QRect edge(wide->mapTo(&window, QPoint(0, 0)), wide->size());
    EXPECT_GT(ringPixelsIn(QRect(edge.left(), edge.top() + 10, 8, edge.height() - 20)), edge.height() - 20) << "inside the left edge";
}

// A control in a scroll area: while it is wholly in view its ring may reach beyond the viewport;
// scrolled partly out of view, its ring is cut off at the viewport's edge as the control is.
TEST_F(FocusRingTest, aScrolledControlsRingStopsAtTheViewport) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* area = new QScrollArea(&window);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* first = new QPushButton(QStringLiteral("First"), content);
    first->setFixedHeight(40);
    column->addWidget(first);
    for (int i = 0; i < 6; ++i) column->addWidget(new QPushButton(QStringLiteral("More"), content));
    area->setWidget(content);
    area->setWidgetResizable(true);
    layout->addWidget(area);
    show();

    ASSERT_EQ(tab(), first);
    const QRect viewport(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
    const QRect above(viewport.left() - 8, viewport.top() - 8, viewport.width() + 16, 8);
    EXPECT_GT(ringPixelsIn(above), 40) << "wholly in view";

    tab();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(FocusRing::ringedControl(), first);
    area->verticalScrollBar()->setValue(20);
    ASSERT_LT(first->mapTo(area->viewport(), QPoint(0, 0)).y(), 0);
    EXPECT_EQ(ringPixelsIn(above), 0) << "partly scrolled out";
}

}  // namespace
