#include "App/CaretRest.h"

#include "FakeClock.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>

#include <gtest/gtest.h>

namespace {

void press(QWidget& field) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&field, &key);
}

void click(QWidget& field) {
    QMouseEvent button(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(&field, &button);
}

// A window left alone wakes nothing for its caret: ten seconds after the last key, click or
// wheel turn every caret stops blinking; the next input sets them blinking again, each input
// starting the ten seconds anew; the desktop's blink is left as it was found.
TEST(CaretRest, caretsRestTenSecondsAfterTheLastInputAndBlinkAgainAtTheNext) {
    QStyleHints* hints = QGuiApplication::styleHints();
    const int desktop = hints->cursorFlashTime();
    ASSERT_GT(desktop, 0);
    auto clock = std::make_shared<FakeClock>();
    QLineEdit field;
    {
        CaretRest rest(clock);
        clock->advance(9.0);
        press(field);
        clock->advance(9.5);  // 18.5 s from the start, 9.5 s from the key
        EXPECT_EQ(hints->cursorFlashTime(), desktop);
        clock->advance(0.5);
        EXPECT_EQ(hints->cursorFlashTime(), 0);
        EXPECT_TRUE(rest.resting());

        click(field);
        EXPECT_EQ(hints->cursorFlashTime(), desktop);
        for (int k = 0; k < 5; ++k) {  // quick typing: one timer all along
            clock->advance(3.0);
            press(field);
        }
        EXPECT_EQ(clock->pendingCount(), 1);
        clock->advance(9.9);
        EXPECT_EQ(hints->cursorFlashTime(), desktop);
        clock->advance(0.1);
        EXPECT_EQ(hints->cursorFlashTime(), 0);
    }
    EXPECT_EQ(hints->cursorFlashTime(), desktop);
}

}  // namespace
