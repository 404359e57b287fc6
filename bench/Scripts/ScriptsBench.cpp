// The script core at library scale: parsing a long mixed Hebrew and English script into
// paragraphs with their directions and text units, and loading a library of 1,000 files.
#include "Scripts/JSONScriptStore.h"
#include "Scripts/ScriptMarkup.h"
#include "Scripts/TextUnit.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A script of `words` words: mostly Hebrew paragraphs with English names, numbers and
// prices in them, some English paragraphs with Hebrew words, cue headings with slide
// markers and inline aliases.
QString mixedScript(int words, unsigned seed) {
    static const char* const kHebrew[] = {"שלום", "לכולם", "היום", "נדבר", "על", "המוצר", "החדש", "שלנו", "וְהַתּוֹצָאוֹת",
                                          "בשנה", "האחרונה", "צה״ל", "פרופ׳", "ו-", "של", "הצוות", "מאוד", "גדול"};
    static const char* const kEnglish[] = {"Apple", "Vision", "Pro", "iPhone", "the", "team", "launch", "results",
                                           "quarter", "growth", "(beta)", "AI,", "GPU."};
    static const char* const kNumbers[] = {"2024", "$100", "50%", "3.5", "€20", "#1"};
    // Seeding the generator explicitly makes the text repeatable: the same `words` and `seed` give
    // the same script on every run, so timings can be compared.
    std::mt19937 random(seed);
    // Takes the list by reference to an array, since std::size would not compile on a decayed
    // pointer.
    auto pick = [&random](const auto& list) { return QString::fromUtf8(list[random() % std::size(list)]); };

    QString body;
    int written = 0;
    int paragraph = 0;
    while (written < words) {
        // Both %1 markers take the same number, so paragraph 16 opens with "## Part 3 [[slide
        // 3]]". Headings do not count towards `words`.
        if (paragraph % 8 == 0) body += QStringLiteral("## Part %1 [[slide %1]]\n").arg(paragraph / 8 + 1);
        const bool english = paragraph % 5 == 4;
        // Gives 12 to 31 words; the loop below cuts the last paragraph short so that exactly
        // `words` are written.
        const int length = 12 + int(random() % 20);
        for (int i = 0; i < length && written < words; ++i, ++written) {
            if (i > 0) body += QLatin1Char(' ');
            // Of ten equally likely rolls, 0-5 keep the paragraph's main language, 6-7 borrow from
            // the other one, 8 gives a number or price and 9 the alias, which counts as one word.
            const unsigned kind = random() % 10;
            if (kind < 6) body += english ? pick(kEnglish) : pick(kHebrew);
            else if (kind < 8) body += english ? pick(kHebrew) : pick(kEnglish);
            else if (kind < 9) body += pick(kNumbers);
            else body += QStringLiteral("{NASA|nasa}");
        }
        body += english ? QStringLiteral(".\n\n") : QStringLiteral(".\n");
        ++paragraph;
    }
    return body;
}

void parseDirectionAndUnits(benchmark::State& state) {
    const QString body = mixedScript(10000, 1);
    qsizetype units = 0;
    for (auto _ : state) {
        const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(body);
        // Reset on each pass so the counter reports the units of one parse, not a sum that grows
        // with the iteration count.
        units = 0;
        for (const QString& paragraph : parsed.paragraphs) {
            const TextDirection direction = TextDirection::detectDirection(paragraph, TextDirection::rtl);
            units += TextUnit::units(paragraph, direction).size();
        }
        benchmark::DoNotOptimize(units);
    }
    state.counters["units"] = double(units);
    // kIsRate divides the total by the measured time, hence the multiplication by the iterations.
    state.counters["words/s"] = benchmark::Counter(10000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(parseDirectionAndUnits)->Unit(benchmark::kMillisecond);

void parseOnly(benchmark::State& state) {
    // Same size and seed as in parseDirectionAndUnits, so the gap between the two timings is the
    // cost of directions and units.
    const QString body = mixedScript(10000, 1);
    for (auto _ : state) benchmark::DoNotOptimize(ScriptMarkup::parse(body));
}
BENCHMARK(parseOnly)->Unit(benchmark::kMillisecond);

void loadAllOf1000Files(benchmark::State& state) {
    QTemporaryDir folder;
    // Declared after `folder`, so the store is destroyed before the directory is removed.
    JSONScriptStore store(folder.path());
    for (int i = 0; i < 1000; ++i) {
        Script script;
        script.id = QUuid::createUuid();
        script.title = QStringLiteral("Script %1").arg(i);
        // The index as seed gives each script its own text, unchanged between runs; the ids do
        // differ. Writing the files stays outside the timed loop.
        script.body = mixedScript(400, unsigned(i));
        script.aliases = {{QStringLiteral("NASA"), QStringLiteral("nasa")}};
        script.createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(i);
        script.updatedAt = script.createdAt.addDays(1);
        store.save(script);
    }
    qsizetype loaded = 0;
    for (auto _ : state) {
        loaded = store.loadAll().size();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["scripts"] = double(loaded);
}
BENCHMARK(loadAllOf1000Files)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines the program's main(), so another file linked into the same program must not define one
// too.
BENCHMARK_MAIN();
