#include "Prompter/PrompterFrameLoop.h"
#include "PrompterLines.h"
#include "Prompter/PrompterPointerHandler.h"

#include "FakeClock.h"
#include "InterfaceKit/Layer.h"
#include "Prompter/PrompterEngine.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

#include <gtest/gtest.h>

namespace {


// The view's widget coordinates (y down) of a y-up view point.
QPointF widgetPoint(const QWidget& view, QPointF p) { return {p.x(), view.height() - p.y()}; }

class PointerOnView : public ::testing::Test {
protected:
    PointerOnView() {
        engine.load(makeLines(20), {});
        view.resize(508, 74);
        view.onResize = [this](double width, double lines, bool commit, PrompterView::Edge edge) {
            reported = {width, lines};
            committed = commit;
            reportedEdge = edge;
        };
    }

    void mouse(QEvent::Type type, QPointF local, QPointF global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    PrompterEngine engine;
    PrompterView view{engine, clock};
    int wakes = 0;
    PrompterPointerHandler handler{view, [this] { ++wakes; }, [this] { return clock->now(); }};
    std::pair<double, double> reported{-1, -1};
    std::optional<PrompterView::Edge> reportedEdge;
    bool committed = false;
};

TEST_F(PointerOnView, draggingTheLeftEdgeWidensTheBodyTwice) {
    // The first point from the left, half-way up, that is on the left edge.
    std::optional<QPointF> onEdge;
    for (double x = 0; x < view.width() / 2 && !onEdge; x += 1)
        if (handler.edge({x, 40}) == PrompterView::Edge::left) onEdge = QPointF(x, 40);
    ASSERT_TRUE(onEdge);
    EXPECT_FALSE(handler.edge({onEdge->x(), qreal(view.height() - 5)}));  // the top strip never resizes
    EXPECT_EQ(handler.edge({254, 2}), PrompterView::Edge::bottom);

    const QPointF local = widgetPoint(view, *onEdge);
    const QPointF global = local + QPointF(700, 0);
    mouse(QEvent::MouseButtonPress, local, global, Qt::LeftButton);
    EXPECT_TRUE(handler.isDraggingEdge());
    mouse(QEvent::MouseMove, local - QPointF(10, 0), global - QPointF(10, 0), Qt::LeftButton);
    EXPECT_EQ(reported.first, view.innerWidth() + 20);
    EXPECT_EQ(reported.second, view.visibleLines());
    EXPECT_FALSE(committed);
    EXPECT_EQ(reportedEdge, PrompterView::Edge::left);
    mouse(QEvent::MouseButtonRelease, local - QPointF(10, 0), global - QPointF(10, 0), Qt::NoButton);
    EXPECT_TRUE(committed);
    EXPECT_EQ(reportedEdge, PrompterView::Edge::left);
    EXPECT_FALSE(handler.isDraggingEdge());

    // The end of a drag of the bottom says so: it changed the lines alone.
    const QPointF bottom = widgetPoint(view, {254, 2});
    mouse(QEvent::MouseButtonPress, bottom, bottom + QPointF(700, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, bottom + QPointF(0, 30), bottom + QPointF(700, 30), Qt::NoButton);
    EXPECT_TRUE(committed);
    EXPECT_EQ(reportedEdge, PrompterView::Edge::bottom);
}

TEST_F(PointerOnView, aFloatingCardAsksTheWindowManagerToMoveItOncePerPress) {
    // Once asked, the window manager owns the pointer until the release; a second request
    // arriving late would start a move with no button held.
    view.setMode(PrompterView::Mode::floating);
    int requests = 0;
    handler.startWindowDrag = [&](Qt::Edges edges) {
        ++requests;
        EXPECT_EQ(edges, Qt::Edges());
    };
    for (int press = 1; press <= 2; ++press) {
        const QPointF local(254, 40);
        mouse(QEvent::MouseButtonPress, local, local, Qt::LeftButton);
        for (int step = 1; step <= 5; ++step)
            mouse(QEvent::MouseMove, local + QPointF(step, step), local + QPointF(step, step), Qt::LeftButton);
        EXPECT_EQ(requests, press);
        mouse(QEvent::MouseButtonRelease, local, local, Qt::NoButton);
    }
    // Where the press landed decides between a move and a resize, not where the pointer is when
    // the first move arrives: on a busy machine that can be far past the card's rim already.
    std::vector<Qt::Edges> asked;
    handler.startWindowDrag = [&](Qt::Edges edges) { asked.push_back(edges); };
    const struct { QPointF press, firstMove; Qt::Edges edges; } kPresses[] = {
        {{254, 40}, {454, 240}, Qt::Edges()},
        {{254, 72}, {254, 40}, Qt::BottomEdge},
        {{2, 40}, {200, 40}, Qt::LeftEdge},
    };
    for (const auto& p : kPresses) {
        mouse(QEvent::MouseButtonPress, p.press, p.press, Qt::LeftButton);
        mouse(QEvent::MouseMove, p.firstMove, p.firstMove, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p.firstMove, p.firstMove, Qt::NoButton);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), p.edges) << p.press.x() << "," << p.press.y();
    }

    // Moving with no button held never drags, nor does a drag in the notch.
    mouse(QEvent::MouseMove, QPointF(260, 40), QPointF(260, 40), Qt::NoButton);
    view.setMode(PrompterView::Mode::notch);
    mouse(QEvent::MouseButtonPress, QPointF(254, 20), QPointF(254, 20), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(250, 20), QPointF(250, 20), Qt::LeftButton);
    EXPECT_EQ(asked.size(), std::size(kPresses));
}

TEST_F(PointerOnView, lineStepWheelScrollsBackFourTenthsOfALine) {
    engine.setOffset(5);
    QWheelEvent wheel(QPointF(254, 30), QPointF(954, 30), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_EQ(view.lineHeight(), 25);
    EXPECT_NEAR(engine.offset(), 4.6, 1e-9);
    EXPECT_EQ(wakes, 1);
}

TEST_F(PointerOnView, hoverPausesShowsControlsAndResumes) {
    int hoverReports = 0;
    view.onHoverBegan = [&] { ++hoverReports; };
    engine.play();
    QEnterEvent enter(QPointF(254, 30), QPointF(254, 30), QPointF(954, 30));
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_EQ(hoverReports, 1);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(view.isHovering);
    EXPECT_EQ(view.playPauseIcon()->opacity, 0.92);
    EXPECT_EQ(view.handle(PrompterView::Edge::bottom)->opacity, 0.4);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(view.playPauseIcon()->opacity, 0);
    EXPECT_EQ(view.handle(PrompterView::Edge::bottom)->opacity, 0);
}

TEST_F(PointerOnView, frameLoopPausesAtRestAndWakesOnActivity) {
    PrompterFrameLoop loop(view, clock);
    loop.frameClock().attach();
    clock->advance(0.2);
    EXPECT_FALSE(loop.frameClock().isRunning());
    engine.play();  // the engine's activity wakes the clock at once
    EXPECT_TRUE(loop.frameClock().isRunning());
    const double before = engine.offset();
    clock->advance(0.5);
    EXPECT_GT(engine.offset(), before);
    engine.pause();
    clock->advance(0.5);
    EXPECT_FALSE(loop.frameClock().isRunning());
}

}  // namespace
