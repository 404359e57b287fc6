// Captions at a film's scale: building the captions of a 60-minute film (about 9,000 heard words
// against a 9,000-word script, a twentieth of them misheard and some skipped) with the time and
// the peak memory the alignment table takes; and transcribing a synthesised English reading with
// PocketSphinx, as seconds of work per minute of sound.
#include "../FollowingEndToEnd/FollowingFixtures.h"

#include "Studio/CaptionBuilder.h"
#include "Studio/CaptionTranscriber.h"

#include "Platform/Media/MediaWriter.h"
#include "Platform/WavFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

// Resident memory in kB: the peak since the last reset, or now.
long memoryKB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Starts a new peak of resident memory from what is resident now.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct Film {
    QString script;
    QList<TimedWord> heard;
};

// A Hebrew talk with English names and numbers, read at 2.5 words a second: one word in twenty
// misheard, one in fifty skipped, one in a hundred said twice.
Film film(int words, unsigned seed) {
    static const char* const kWords[] = {"שלום", "לכולם", "היום", "נדבר", "על", "המוצר", "החדש", "שלנו", "בשנה",
                                         "האחרונה", "הצוות", "מאוד", "גדול", "עבדנו", "קשה", "כדי", "להגיע", "לכאן",
                                         "Vision", "launch", "team", "2024", "50%", "והתוצאות", "מדהימות", "באמת"};
    static const char* const kMisheard[] = {"אממ", "כאילו", "בסדר", "okay", "יאללה", "טוב"};
    std::mt19937 random(seed);
    Film made;
    QStringList sentence;
    double at = 0.0;
    for (int i = 0; i < words; ++i) {
        const QString word = QString::fromUtf8(kWords[random() % std::size(kWords)]);
        sentence << word;
        if (sentence.size() >= 8 + int(random() % 8)) {
            made.script += sentence.join(QLatin1Char(' ')) + QStringLiteral(".\n");
            sentence.clear();
        }
        const unsigned roll = random() % 100;
        if (roll < 2) continue;  // skipped
        const QString said = roll < 7 ? QString::fromUtf8(kMisheard[random() % std::size(kMisheard)]) : word;
        made.heard.append({said, at, at + 0.32});
        at += 0.4;
        if (roll == 99) {
            made.heard.append({said, at, at + 0.32});
            at += 0.4;
        }
    }
    made.script += sentence.join(QLatin1Char(' '));
    return made;
}

void BM_CaptionsOfAnHourLongFilm(benchmark::State& state) {
    const Film input = film(int(state.range(0)), 7);
    long peak = 0;
    std::size_t captions = 0;
    for (auto _ : state) {
        const long before = memoryKB("VmRSS:");
        resetPeak();
        const QList<Caption> built = CaptionBuilder::build(input.script, {}, input.heard);
        peak = std::max(peak, memoryKB("VmHWM:") - before);
        captions = std::size_t(built.size());
        benchmark::DoNotOptimize(built);
    }
    state.counters["heard_words"] = double(input.heard.size());
    state.counters["captions"] = double(captions);
    state.counters["peak_extra_MB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_CaptionsOfAnHourLongFilm)->Arg(9000)->Arg(2250)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TranscriptionWithPocketSphinx(benchmark::State& state) {
    const auto recognition = systemSpeechRecognition();
    if (!recognition->recognizer(QStringLiteral("en-US"), {})->isAvailable()) {
        state.SkipWithError("the PocketSphinx US English model or its helper is missing");
        return;
    }
    QTemporaryDir folder;
    QString error;
    FollowingFixtures::Reading reading{QStringLiteral("verbatim"), {}};
    for (int s = 0; s < int(FollowingFixtures::scriptSentences().size()); ++s) reading.pieces.push_back({s, {}});
    const auto audio = FollowingFixtures::make(reading, folder.path(), &error)
                           ? WavFile::read(folder.path() + QStringLiteral("/verbatim.wav"))
                           : std::nullopt;
    if (!audio) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QString take = folder.path() + QStringLiteral("/take.mov");
    auto writer = MediaWriter::create(take, std::nullopt, MediaAudioSettings{});
    if (!writer || !writer->writeAudio(audio->samples.data(), int(audio->samples.size()), 0) || !writer->finish()) {
        state.SkipWithError("the take could not be written");
        return;
    }
    writer.reset();
    const double minutes = double(audio->samples.size()) / audio->format.sampleRate / 60.0;
    CaptionTranscriber::Options options;
    options.recognition = recognition;
    options.script = FollowingFixtures::scriptText();
    double seconds = 0.0;
    int words = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QList<TimedWord> heard = CaptionTranscriber::transcribeNow({{take, 0.0, minutes * 60.0}},
                                                                         QStringLiteral("en"), options);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        words = int(heard.size());
    }
    state.counters["audio_s"] = minutes * 60.0;
    state.counters["words"] = words;
    state.counters["s_per_audio_minute"] = seconds / minutes;
}
BENCHMARK(BM_TranscriptionWithPocketSphinx)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
