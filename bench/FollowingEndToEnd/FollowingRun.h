#pragma once

// Plays a reading through the whole voice-following chain on a simulated clock and measures
// how closely the tracked word follows the reader: scripted audio backend → voice input and
// its detector → audio sink → system speech engine (PocketSphinx) → aligner. One 1,024-frame
// block at a time: after each block the recogniser finishes its queued audio, the main thread
// handles the updates, and the clock moves on by the block's duration.

#include "FollowingFixtures.h"
#include "GatedAudioBackend.h"

#include "../../tests/Fakes/FakeClock.h"

#include "Audio/AppleSpeechEngine.h"
#include "Audio/VoiceInput.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Platform/SpeechRecognizer.h"
#include "Platform/WavFile.h"
#include "Scripts/FormattedLine.h"
#include "Scripts/TextUnit.h"
#include "VoiceFollowing/Aligner.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace FollowingRun {

using FollowingFixtures::TruthWord;

// The system recogniser, remembering what it made so the driver can wait for it.
class SteppedRecognition final : public SpeechRecognition {
public:
    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID, const QStringList& vocabulary) override {
        auto made = m_system->recognizer(localeID, vocabulary);
        if (made) m_made.push_back(made);
        return made;
    }
    Authorization authorizationStatus() override { return m_system->authorizationStatus(); }
    void requestAuthorization(std::function<void(Authorization)> done) override {
        m_system->requestAuthorization(std::move(done));
    }
    void waitUntilIdle() {
        for (auto& recognizer : m_made) recognizer->waitUntilIdle();
    }

private:
    std::shared_ptr<SpeechRecognition> m_system = systemSpeechRecognition();
    std::vector<std::shared_ptr<SpeechRecognizer>> m_made;
};

struct Report {
    int words = 0;               // spoken words that are script words
    int reached = 0;             // of them, reached by the tracker
    double medianLag = 0.0;      // seconds from a word's end to the tracker reaching it
    double p90Lag = 0.0;
    double withinTwo = 0.0;      // share of script words with the tracker within ±2 words at the next word's end
    int wrongJumps = 0;          // moves of more than 3 words to where the reader was not
    std::vector<int> resync;     // words spoken after each skip or re-read until the tracker was back
    double audioSeconds = 0.0;
    QString error;

    QJsonObject json(const QString& name) const {
        QJsonArray resyncs;
        for (int r : resync) resyncs.append(r);
        return QJsonObject{{QStringLiteral("reading"), name},
                           {QStringLiteral("words"), words},
                           {QStringLiteral("reached"), reached},
                           {QStringLiteral("medianLagMs"), std::round(medianLag * 1000.0)},
                           {QStringLiteral("p90LagMs"), std::round(p90Lag * 1000.0)},
                           {QStringLiteral("withinTwo"), std::round(withinTwo * 1000.0) / 1000.0},
                           {QStringLiteral("wrongJumps"), wrongJumps},
                           {QStringLiteral("resyncWords"), resyncs},
                           {QStringLiteral("audioSeconds"), audioSeconds}};
    }
    QString summary(const QString& name) const {
        QStringList r;
        for (int k : resync) r << QString::number(k);
        return QStringLiteral("%1: median lag %2 ms, p90 %3 ms, %4 % within ±2 (%5 of %6 reached), %7 wrong jumps, "
                              "re-sync [%8] words")
            .arg(name)
            .arg(std::lround(medianLag * 1000.0))
            .arg(std::lround(p90Lag * 1000.0))
            .arg(withinTwo * 100.0, 0, 'f', 1)
            .arg(reached)
            .arg(words)
            .arg(wrongJumps)
            .arg(r.join(QStringLiteral(", ")));
    }
};

// The prompter's lines for a plain script: eight words a line, then the end line.
inline QList<FormattedLine> layout(const QString& script) {
    QList<FormattedLine> lines;
    int paragraph = 0;
    for (const QString& text : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QList<TextUnit> units = TextUnit::units(text, TextDirection::ltr);
        for (qsizetype at = 0; at < units.size(); at += 8) {
            FormattedLine line;
            line.id = int(lines.size());
            line.paragraph = paragraph;
            line.direction = TextDirection::ltr;
            line.units = units.mid(at, 8);
            line.firstUnit = int(at);
            lines << line;
        }
        ++paragraph;
    }
    FormattedLine end;
    end.id = int(lines.size());
    end.kind = FormattedLine::Kind::end;
    lines << end;
    return lines;
}

// One position the tracker reported, at a time on the audio clock.
struct Step {
    double time = 0.0;
    int word = -1;
};

inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const auto low = std::size_t(std::floor(at));
    const auto high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

// The tracked word at a time (the last step at or before it), −1 before the first.
inline int trackedAt(const std::vector<Step>& steps, double time) {
    int word = -1;
    for (const Step& step : steps) {
        if (step.time > time) break;
        word = step.word;
    }
    return word;
}

inline Report measure(const std::vector<Step>& steps, const std::vector<TruthWord>& truth) {
    Report report;
    std::vector<double> lags;
    int within = 0;
    // Whether the tracker reached word k: a step onto it (or up to two words on) after it began,
    // before the reader left it far behind.
    auto reachedAt = [&](std::size_t k) -> std::optional<double> {
        const TruthWord& t = truth[k];
        const double until = k + 3 < truth.size() ? truth[k + 3].end : t.end + 2.0;
        for (const Step& step : steps) {
            if (step.time < t.start || step.time > until) continue;
            if (step.word >= t.scriptWord && step.word <= t.scriptWord + 2) return step.time;
        }
        return std::nullopt;
    };
    std::vector<bool> reached(truth.size(), false);
    for (std::size_t k = 0; k < truth.size(); ++k) {
        const TruthWord& t = truth[k];
        if (t.scriptWord < 0) continue;
        ++report.words;
        if (auto at = reachedAt(k)) {
            ++report.reached;
            reached[k] = true;
            lags.push_back(std::max(0.0, *at - t.end));
        }
        const double check = k + 1 < truth.size() ? truth[k + 1].end : t.end + 0.5;
        const int tracked = trackedAt(steps, check);
        if (tracked >= 0 && std::abs(tracked - t.scriptWord) <= 2) ++within;
    }
    report.medianLag = quantile(lags, 0.5);
    report.p90Lag = quantile(lags, 0.9);
    report.withinTwo = report.words ? double(within) / double(report.words) : 0.0;

    // The script word the reader is at, at a time: the last spoken script word begun by then.
    auto readerAt = [&](double time) {
        int word = -1;
        for (const TruthWord& t : truth)
            if (t.start <= time && t.scriptWord >= 0) word = t.scriptWord;
        return word;
    };
    for (std::size_t s = 1; s < steps.size(); ++s) {
        if (steps[s].word < 0 || steps[s - 1].word < 0) continue;
        if (std::abs(steps[s].word - steps[s - 1].word) <= 3) continue;
        const int reader = readerAt(steps[s].time);
        if (reader < 0 || std::abs(steps[s].word - reader) > 3) ++report.wrongJumps;
    }

    // After every place where the reading leaves the script's order, count the spoken words
    // until the tracker reached one.
    int previous = -1;
    for (std::size_t k = 0; k < truth.size(); ++k) {
        const int word = truth[k].scriptWord;
        if (word < 0) continue;
        if (previous >= 0 && word != previous + 1) {
            int spoken = 0;
            bool back = false;
            for (std::size_t j = k; j < truth.size() && !back; ++j) {
                if (truth[j].scriptWord < 0) continue;
                ++spoken;
                back = reached[j];
            }
            report.resync.push_back(back ? spoken : -1);
        }
        previous = word;
    }
    return report;
}

// Runs one reading; the tracker's steps go to `steps` when given.
inline Report run(const QString& scriptText, const QString& audioPath, const std::vector<TruthWord>& truth,
                  std::vector<Step>* stepsOut = nullptr) {
    Report report;
    const auto audio = WavFile::read(audioPath, &report.error);
    if (!audio) return report;
    const double rate = audio->format.sampleRate;
    report.audioSeconds = double(audio->frames()) / rate;
    const long long blocks = (audio->frames() + AudioBackend::kBlockFrames - 1) / AudioBackend::kBlockFrames;

    auto scripted = std::make_shared<ScriptedAudioBackend>();
    scripted->setSource(audio->samples, audio->format);
    scripted->setDevices({{1, QStringLiteral("reading"), QStringLiteral("Reading"), 1, false}}, 1u);
    scripted->setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
    scripted->setAuthorization(AudioBackend::Authorization::authorized);
    auto gated = std::make_shared<GatedAudioBackend>(scripted);
    auto clock = std::make_shared<FakeClock>(0.0);

    const QList<FormattedLine> lines = layout(scriptText);
    Aligner aligner(Aligner::buildTrackedScript(lines, {}, {}));
    aligner.setLostAfter(3.0);
    QStringList words;
    for (const FormattedLine& line : lines)
        for (const TextUnit& unit : line.units) words << unit.core;

    auto recognition = std::make_shared<SteppedRecognition>();
    auto engine = std::make_shared<AppleSpeechEngine>(true, words, recognition, [](const QString&) {});
    auto started = [&]() -> QCoro::Task<QString> {
        try {
            co_await engine->start();
        } catch (const std::exception& error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    report.error = QCoro::waitFor(started());
    if (!report.error.isEmpty()) return report;

    VoiceInput voice(gated, clock);
    voice.shared().setSink(std::make_shared<VoiceAudioSink>(
        VoiceAudioSink{[engine](std::vector<float> samples, double sampleRate) { engine->feed(samples, sampleRate); }}));

    std::vector<Step> steps;
    double lastWordsAt = -1e9;
    QString lastText;
    auto listen = [&]() -> QCoro::Task<void> {
        TranscriptStream stream = engine->updates();
        while (auto update = co_await stream.next()) {
            const double now = clock->now();
            const QString& text = update->text;
            if (text.size() > lastText.size() || !text.startsWith(lastText.left(8))) {
                if (!text.isEmpty()) lastWordsAt = now;
            }
            lastText = text;
            const bool speaking = voice.currentFrame().isSpeaking || now - lastWordsAt < 1.5;
            const Aligner::Result result = aligner.advance(Aligner::spokenTokens(text), speaking, now);
            if (result.word && (steps.empty() || steps.back().word != *result.word))
                steps.push_back({now, *result.word});
        }
    };
    auto listening = listen();

    auto starting = voice.start(QStringLiteral("prompter"));
    const double blockSeconds = double(AudioBackend::kBlockFrames) / rate;
    for (long long b = 1; b <= blocks; ++b) {
        if (!gated->waitForBlocks(b, [&] { return scripted->blocksDelivered() >= blocks; })) break;
        clock->advance(blockSeconds);  // the clock now stands at the end of this block's audio
        recognition->waitUntilIdle();
        for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
        gated->allow(b + 1);
    }
    gated->open();
    voice.shared().setSink(nullptr);
    voice.removeOwner(QStringLiteral("prompter"));
    voice.stopEngine();
    engine->stop();
    for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();

    report = measure(steps, truth);
    report.audioSeconds = double(audio->frames()) / rate;
    if (stepsOut) *stepsOut = steps;
    return report;
}

}  // namespace FollowingRun
