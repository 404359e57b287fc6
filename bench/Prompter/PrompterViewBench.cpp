// One display frame of the prompter view: the engine and glow step, then the whole layer tree
// (surface, contour with its halos, ten visible lines through the fade mask, the word
// underline) painted offscreen at 1×.
#include "../Support/StillScene.h"

#include "Prompter/LineLayout.h"
#include "Prompter/PrompterEngine.h"
#include "Prompter/PrompterView.h"

#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QString script() {
    const QString paragraph = QStringLiteral(
        "שלום לכולם, היום נדבר על הדרך שבה אנחנו בונים מוצר ולמה זה חשוב לנו מאוד. שאלה טובה: איך Visual Studio Code "
        "והמערכת עובדים בזמן אמת כמו שראינו קודם, ומה תוכנית העבודה שלנו לרבעון הבא.");
    QString text;
    for (int i = 0; i < 8; ++i) text += paragraph + QLatin1Char('\n');
    return text;
}

void prompterFrame(benchmark::State& state) {
    const double level = double(state.range(0)) / 100;
    auto clock = std::make_shared<StillClock>();
    PrompterEngine engine;
    PrompterView view(engine, clock);
    view.backingScaleOverride = 1;
    view.setTopInset(32);
    view.setCutoutWidth(185);
    view.setVisibleLines(10);
    view.resize(440 + 68, int(32 + 10 * view.lineHeight() + 24));
    view.layoutLayers();
    engine.load(layoutLines(QStringView(script()), 34, TextDirection::rtl), {});
    engine.setOffset(4.3);
    view.reloadLines();
    view.moveUnderline(5, 2);
    if (level > 0) view.levelSource = std::make_shared<SteadyVoice>(level);
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    // Warm up: draw every line once and let the glow reach its level.
    for (int i = 0; i < 120; ++i) {
        clock->time += 1.0 / 60;
        view.tick(clock->time);
    }
    for (auto _ : state) {
        clock->time += 1.0 / 60;
        view.tick(clock->time);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        view.renderTo(painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["lines"] = double(engine.lines().size());
}
BENCHMARK(prompterFrame)->Arg(0)->Arg(70)->ArgName("voice%")->Unit(benchmark::kMicrosecond);

}  // namespace
