/*
 * Checks which way a layer view shows a new frame: handed to a frame presenter when the view alone
 * fills its window, or through an ordinary paint event otherwise. A window fixture holds the view
 * and a fake presenter that records frames, and an event filter counts the paints. Events are
 * drained before the counter is attached, so paints left over from showing or rearranging the
 * window are not counted.
 */
#include "InterfaceKit/LayerView.h"

#include "FakeFramePresenter.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the paint event go on to the widget.
        return false;
    }
};

// A 120 × 60 window whose content is a layer view with a red band along its bottom, shown.
struct Window {
    QWidget window;
    // The window owns the view as its Qt parent, so the window member has to come first.
    LayerView* view = new LayerView(&window);
    std::shared_ptr<FakeFramePresenter> presenter = std::make_shared<FakeFramePresenter>();

    Window() {
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(120, 60);
        view->setGeometry(window.rect());
        view->rootLayer()->setFrame(QRectF(0, 0, 120, 60));
        auto band = std::make_shared<Layer>();
        band->setFrame(QRectF(0, 0, 120, 10));
        band->backgroundColor = Qt::red;
        view->rootLayer()->addSublayer(band);
        view->setFramePresenter(presenter);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(LayerViewPresent, aViewAloneInItsWindowHandsItsFrameToThePresenterDrawnAfresh) {
    Window w;
    PaintCounter counter(*w.view);
    int presented = 0;
    QObject::connect(w.view, &LayerView::presented, [&] { ++presented; });

    w.view->present();
    ASSERT_EQ(w.presenter->frames, 1);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(w.presenter->lastWindow, w.window.windowHandle());
    // The frame is what a paint shows: the old frame the image held is gone.
    const QImage frame = w.presenter->lastFrame.convertToFormat(QImage::Format_ARGB32);
    const QImage painted = w.view->renderImage(w.view->backingScale()).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(frame.size(), painted.size());
    EXPECT_TRUE(frame == painted);
    // Layer geometry is y-up, so the band from 0 to 10 lands in the last rows; checking it here
    // keeps two equally empty images from passing.
    EXPECT_EQ(frame.pixel(5, frame.height() - 2), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(frame.pixel(5, 2)), 0);
    // A repaint may only be queued, so the queue is run before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "a presented frame needs no repaint";
}

TEST(LayerViewPresent, aViewThatDoesNotShowAloneInItsWindowIsRepaintedInstead) {
    struct Case {
        const char* name;
        std::function<void(Window&)> arrange;
    };
    const Case cases[] = {
        {"the presenter cannot show the frame", [](Window& w) { w.presenter->available = false; }},
        {"another widget shows in the window", [](Window& w) { (new QLabel(QStringLiteral("x"), &w.window))->show(); }},
        {"the view covers part of the window", [](Window& w) { w.view->setGeometry(0, 0, 60, 60); }},
        {"a widget shows inside the view", [](Window& w) { (new QLabel(QStringLiteral("x"), w.view))->show(); }},
        {"the view is hidden", [](Window& w) { w.view->hide(); }},
        {"no presenter", [](Window& w) { w.view->setFramePresenter(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An arrangement changes the window or its presenter for good, so each case starts with a
        // new one.
        Window w;
        c.arrange(w);
        QCoreApplication::processEvents();
        PaintCounter counter(*w.view);
        w.view->present();
        EXPECT_EQ(w.presenter->frames, 0);
        // A hidden widget gets no paint events, so for that case only the absence of a presented
        // frame is checked.
        if (w.view->isVisible()) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return counter.paints > 0; }, 2000)) << "repainted";
        }
    }
}
