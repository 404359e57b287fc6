/*
 * Times two parts of the prompter: breaking a 10,000-word mixed script into lines at two widths,
 * and advancing the scroll engine by one display frame in three modes. The layout benchmark lays
 * out the same text afresh in each iteration. The frame benchmark sets up one engine before timing
 * and carries its state from frame to frame, so a frame's cost depends on where the earlier ones
 * left it.
 */
#include "../Support/ApplicationMain.h"

#include "Prompter/LineLayout.h"
#include "Prompter/PrompterEngine.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The prompter's default characters per line.
constexpr int kPrompterWidth = 34;

// A Hebrew script of `words` words in paragraphs of 40 to 90 words, with English names and
// product words (some in runs), numbers, pointed words and punctuation mixed in.
QString mixedScript(int words) {
    const QStringList hebrew = {"שלום", "לכולם", "היום", "נדבר", "על", "הדרך", "שבה", "אנחנו", "בונים", "מוצר",
                                "ולמה", "זה", "חשוב", "לנו", "מאוד", "שאלה", "טובה", "בְּרֵאשִׁית", "והנה", "המערכת",
                                "עובדת", "בזמן", "אמת", "כמו", "שראינו", "קודם", "בעצם", "תוכנית", "העבודה", "שלנו"};
    const QStringList english = {"Zoom", "Visual", "Studio", "Code", "API", "Cadenzo", "iPhone", "Google", "Slides", "OK"};
    const QStringList marks = {",", ".", "…", "!", "?", ":", ""};
    // The fixed seed gives the same script on every run, so timings can be compared. Changing the
    // order or number of draws below changes the text.
    std::mt19937 random(7);
    QString text;
    int inParagraph = 0;
    int paragraphLength = 60;
    for (int i = 0; i < words; ++i) {
        const auto pick = [&](const QStringList& list) { return list[int(random() % list.size())]; };
        QString word;
        // Of 20 remainders, three give an English word, one a number below 2000, one an English
        // word in brackets, and the other 15 a Hebrew word.
        switch (random() % 20) {
        case 0: case 1: case 2: word = pick(english); break;
        case 3: word = QString::number(random() % 2000); break;
        case 4: word = QStringLiteral("(") + pick(english) + QStringLiteral(")"); break;
        default: word = pick(hebrew); break;
        }
        if (random() % 8 == 0) word += pick(marks);
        text += word;
        if (++inParagraph >= paragraphLength) {
            text += QLatin1Char('\n');
            inParagraph = 0;
            // The remainder is 0 to 50, hence 40 to 90 words; only the first paragraph has the set
            // length of 60.
            paragraphLength = 40 + int(random() % 51);
        } else {
            text += QLatin1Char(' ');
        }
    }
    return text;
}

void layoutMixedScript(benchmark::State& state) {
    const QString script = mixedScript(10000);
    const int width = int(state.range(0));
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto laidOut = layoutLines(QStringView(script), width, TextDirection::rtl);
        lines = laidOut.size();
        benchmark::DoNotOptimize(laidOut.data());
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(layoutMixedScript)->Arg(kPrompterWidth)->Arg(60)->Unit(benchmark::kMillisecond);

QList<FormattedLine> endLines(int count) {
    // Only the id is set, equal to the index; everything else keeps its default.
    QList<FormattedLine> lines(count);
    for (int i = 0; i < count; ++i) lines[i].id = i;
    return lines;
}

// One display frame of each scroll mode: the voice-activity step and the tick.
void engineFrame(benchmark::State& state) {
    PrompterEngine engine;
    const int mode = int(state.range(0));  // 0 fixed speed, 1 voice-activated, 2 word tracking
    engine.load(endLines(3000), {0, 500, 1000, 1500, 2000, 2500});
    QList<double> places;
    for (int line = 0; line < 2999; ++line)
        for (int k = 0; k < 6; ++k) places.append(line + k / 6.0);
    engine.setWordPlaces(places);
    engine.setFollowsVoice(mode == 1);
    engine.setTracksWords(mode == 2);
    engine.setSpeedIndex(0);
    engine.onCueChange = [](std::optional<int>) {};
    engine.onShownWord = [](int) {};
    engine.play();
    VoiceFrame frame;
    frame.isSpeaking = true;
    frame.syllableRate = 4.2;
    int word = 0;
    int frameCount = 0;
    for (auto _ : state) {
        engine.updateVoiceActivity(frame, 1.0 / 60);
        engine.tick(1.0 / 60);
        // Twenty frames of 1/60 s make a third of a second. The counter advances only in mode 2,
        // and the pause keeps wordHeard out of the frame time.
        if (mode == 2 && ++frameCount % 20 == 0) {
            state.PauseTiming();
            word = (word + 3) % int(places.size());  // a recognised word three times a second
            engine.wordHeard(word);
            state.ResumeTiming();
        }
        // The library picks the iteration count, so a long run can reach the end; going back to
        // the top keeps the engine scrolling.
        if (engine.isAtEnd()) engine.moveTo(0);
    }
    benchmark::DoNotOptimize(engine.offset());
}
BENCHMARK(engineFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);

}  // namespace

// The view is a widget.
int main(int argc, char** argv) { return runBenchmarksInApplication<QApplication>(argc, argv); }
