// The opening's window outline: laying it out for a window size (the strand masks) and one
// display frame (the turned gradients through the masks), at 1 and 2 device pixels per point.

#include "../Support/ApplicationMain.h"

#include "Onboarding/NeonContourLayer.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

class StillMotion final : public MotionPreferences {
public:
    bool reduceMotion() const override { return false; }
};

class StillClock final : public Clock {
public:
    double now() const override { return 0; }
    QDateTime wallNow() const override { return {}; }
    std::unique_ptr<Timer> schedule(double, std::function<void()>) override { return nullptr; }
};

std::shared_ptr<NeonContourLayer> makeContour(double scale) {
    auto contour = std::make_shared<NeonContourLayer>(std::make_shared<StillClock>(), std::make_shared<StillMotion>());
    contour->anchorPoint = QPointF(0, 0);
    contour->inset = 4;
    contour->outlineRadius = 16;
    contour->contentsScale = scale;
    return contour;
}

// The library window's opening size.
constexpr double kWidth = 1100;
constexpr double kHeight = 700;

void layOut(benchmark::State& state) {
    const double scale = double(state.range(0));
    for (auto _ : state) {
        auto contour = makeContour(scale);
        contour->setFrame(QRectF(0, 0, kWidth, kHeight));
        contour->layoutSublayers();
        benchmark::DoNotOptimize(contour->strands()[0].tiles.data());
    }
}
BENCHMARK(layOut)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void frame(benchmark::State& state) {
    const double scale = double(state.range(0));
    auto contour = makeContour(scale);
    contour->setFrame(QRectF(0, 0, kWidth, kHeight));
    contour->layoutSublayers();
    QImage target(QSize(int(kWidth * scale), int(kHeight * scale)), QImage::Format_ARGB32_Premultiplied);
    double t = 2;  // after the fade and the wipe: the turn and the breathing run
    for (auto _ : state) {
        contour->present(t);
        t += 1.0 / 60;
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.scale(scale, scale);
        painter.translate(0, kHeight);
        painter.scale(1, -1);
        contour->render(painter);
    }
}
BENCHMARK(frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runBenchmarksInApplication<QGuiApplication>(argc, argv); }
