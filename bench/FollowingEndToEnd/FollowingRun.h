#pragma once

// Plays a reading through the whole voice-following chain on a simulated clock and measures
// how closely the tracked word follows the reader: scripted audio backend → voice input and
// its detector → word tracker → system speech engine (PocketSphinx) → aligner. One 1,024-frame
// block at a time: after each block the recogniser finishes its queued audio, the main thread
// handles the updates, and the clock moves on by the block's duration.

#include "FollowingFixtures.h"
#include "GatedAudioBackend.h"

#include "../../tests/Fakes/FakeClock.h"

#include "Audio/AudioSpeechEngineFactory.h"
#include "Audio/VoiceInput.h"
#include "Audio/VoiceInputTap.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Platform/SpeechRecognizer.h"
#include "Platform/WavFile.h"
#include "Scripts/FormattedLine.h"
#include "Scripts/TextUnit.h"
#include "VoiceFollowing/WordTracker.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace FollowingRun {

using FollowingFixtures::TruthWord;

// One result the recogniser reported, at a time on the audio clock.
struct Heard {
    double time = 0.0;
    QString text;
};

// The system recogniser, remembering what it made so the driver can wait for it, and every
// result it reported.
class SteppedRecognition final : public SpeechRecognition {
public:
    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID, const QList<RecognitionWord>& vocabulary) override {
        auto made = m_system->recognizer(localeID, vocabulary);
        if (!made) return made;
        m_made.push_back(made);
        return std::make_shared<Recording>(made, this);
    }
    Authorization authorizationStatus() override { return m_system->authorizationStatus(); }
    void requestAuthorization(std::function<void(Authorization)> done) override {
        m_system->requestAuthorization(std::move(done));
    }
    void waitUntilIdle() {
        for (auto& recognizer : m_made) recognizer->waitUntilIdle();
    }

    // Gives the results that came since the last call the time `now`.
    void stamp(double now) {
        std::lock_guard guard(m_lock);
        for (auto it = m_heard.rbegin(); it != m_heard.rend() && it->time < 0.0; ++it) it->time = now;
    }
    // The results so far.
    std::vector<Heard> heard() {
        std::lock_guard guard(m_lock);
        return m_heard;
    }

private:
    class Recording final : public SpeechRecognizer {
    public:
        Recording(std::shared_ptr<SpeechRecognizer> inner, SteppedRecognition* owner)
            : m_inner(std::move(inner)), m_owner(owner) {}
        bool isAvailable() const override { return m_inner->isAvailable(); }
        bool supportsOnDeviceRecognition() const override { return m_inner->supportsOnDeviceRecognition(); }
        std::shared_ptr<Request> makeRequest() override { return m_inner->makeRequest(); }
        std::shared_ptr<Task> recognitionTask(std::shared_ptr<Request> request, ResultHandler handler) override {
            return m_inner->recognitionTask(std::move(request), [owner = m_owner, handler](std::optional<Result> result,
                                                                                           std::optional<QString> error) {
                if (result) {
                    std::lock_guard guard(owner->m_lock);
                    owner->m_heard.push_back({-1.0, result->text});  // stamped by the driver
                }
                handler(result, error);
            });
        }
        void waitUntilIdle() override { m_inner->waitUntilIdle(); }

    private:
        std::shared_ptr<SpeechRecognizer> m_inner;
        SteppedRecognition* m_owner;
    };

    std::shared_ptr<SpeechRecognition> m_system = systemSpeechRecognition();
    std::vector<std::shared_ptr<SpeechRecognizer>> m_made;
    std::mutex m_lock;
    std::vector<Heard> m_heard;
};

struct Report {
    int words = 0;               // spoken words that are script words
    int reached = 0;             // of them, reached by the tracker
    double medianLag = 0.0;      // seconds from a word's end to the tracker reaching it
    double p90Lag = 0.0;
    double withinTwo = 0.0;      // share of script words with the tracker within ±2 words at the next word's end
    int within = 0;              // the number of those words
    std::vector<double> lags;    // every reached word's lag, seconds
    int wrongJumps = 0;          // moves of more than 3 words to where the reader was not
    struct Jump {
        double time = 0.0;
        int from = -1, to = -1, reader = -1;
        double held = 0.0;  // seconds until the tracker was back within 3 words of the reader
        QStringList heard;  // the recogniser's latest results up to the jump, newest last
    };
    std::vector<Jump> jumps;     // every wrong jump, to see what caused it
    std::vector<int> resync;     // words spoken after each skip or re-read until the tracker was back
    struct Miss {
        int word = -1;     // the script word read
        int tracked = -1;  // where the tracker stood when the next word ended
        bool reached = false;
    };
    std::vector<Miss> misses;    // read words the tracker was not within ±2 of, to see where they gather
    double audioSeconds = 0.0;
    double cpuSeconds = 0.0;     // processor time of the chain (this process and the recogniser's helper)
    QString lastHeard;           // the recogniser's last result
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
                           {QStringLiteral("within"), within},
                           {QStringLiteral("lagsMs"), lagsJson()},
                           {QStringLiteral("wrongJumps"), wrongJumps},
                           {QStringLiteral("resyncWords"), resyncs},
                           {QStringLiteral("audioSeconds"), audioSeconds},
                           {QStringLiteral("cpuSeconds"), std::round(cpuSeconds * 1000.0) / 1000.0},
                           {QStringLiteral("lastHeard"), lastHeard},
                           {QStringLiteral("misses"), missesJson()},
                           {QStringLiteral("jumps"), jumpsJson()}};
    }
    QJsonArray lagsJson() const {
        QJsonArray out;
        for (double lag : lags) out.append(std::round(lag * 1000.0));
        return out;
    }
    QJsonArray missesJson() const {
        QJsonArray out;
        for (const Miss& m : misses) out.append(QJsonArray{m.word, m.tracked, m.reached});
        return out;
    }
    QJsonArray jumpsJson() const {
        QJsonArray out;
        for (const Jump& j : jumps)
            out.append(QJsonObject{{QStringLiteral("time"), std::round(j.time * 1000.0) / 1000.0},
                                   {QStringLiteral("from"), j.from},
                                   {QStringLiteral("to"), j.to},
                                   {QStringLiteral("reader"), j.reader},
                                   {QStringLiteral("held"), std::round(j.held * 1000.0) / 1000.0},
                                   {QStringLiteral("heard"), QJsonArray::fromStringList(j.heard)}});
        return out;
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

// The last few words of each of the latest results up to a time.
inline QStringList heardBefore(const std::vector<Heard>& heard, double time) {
    QStringList out;
    for (const Heard& h : heard) {
        if (h.time > time) break;
        const QStringList words = h.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        out << words.mid(std::max<qsizetype>(0, words.size() - 10)).join(QLatin1Char(' '));
        if (out.size() > 3) out.removeFirst();
    }
    return out;
}

inline Report measure(const std::vector<Step>& steps, const std::vector<TruthWord>& truth,
                      const std::vector<Heard>& heard = {}) {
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
        else report.misses.push_back({t.scriptWord, tracked, reached[k]});
    }
    report.medianLag = quantile(lags, 0.5);
    report.p90Lag = quantile(lags, 0.9);
    report.lags = lags;
    report.within = within;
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
        if (reader < 0 || std::abs(steps[s].word - reader) > 3) {
            ++report.wrongJumps;
            // Held until a later step brings the tracker back near the reader (or to the end),
            // or the reader to it, whichever comes first.
            std::vector<double> moments;
            for (std::size_t later = s + 1; later < steps.size(); ++later) moments.push_back(steps[later].time);
            for (const TruthWord& t : truth)
                if (t.start > steps[s].time) moments.push_back(t.start);
            std::sort(moments.begin(), moments.end());
            double back = truth.empty() ? steps[s].time : std::max(steps[s].time, truth.back().end + 1.0);
            for (double moment : moments) {
                const int at = readerAt(moment);
                if (at >= 0 && std::abs(trackedAt(steps, moment) - at) <= 3) {
                    back = moment;
                    break;
                }
            }
            report.jumps.push_back({steps[s].time, steps[s - 1].word, steps[s].word, reader, back - steps[s].time,
                                    heardBefore(heard, steps[s].time)});
        }
    }

    // After every place where the reading leaves the script's order (a skip or a return; a
    // single word said differently is not one), count the spoken words until the tracker
    // reached one.
    int previous = -1;
    for (std::size_t k = 0; k < truth.size(); ++k) {
        const int word = truth[k].scriptWord;
        if (word < 0) continue;
        if (previous >= 0 && (word > previous + 2 || word <= previous)) {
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

// A microphone that plays `audio` as fast as it is read, one authorised device, its blocks let
// through only when the caller steps the gate.
struct ReadingBackend {
    std::shared_ptr<ScriptedAudioBackend> scripted;
    std::shared_ptr<GatedAudioBackend> gated;
};
inline ReadingBackend readingBackend(const WavFile& audio) {
    auto scripted = std::make_shared<ScriptedAudioBackend>();
    scripted->setSource(audio.samples, audio.format);
    scripted->setDevices({{1, QStringLiteral("reading"), QStringLiteral("Reading"), 1, false}}, 1u);
    scripted->setPace(ScriptedAudioBackend::Pace::asFastAsPossible);
    scripted->setAuthorization(AudioBackend::Authorization::authorized);
    return {scripted, std::make_shared<GatedAudioBackend>(scripted)};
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

    const auto microphone = readingBackend(*audio);
    const auto& scripted = microphone.scripted;
    const auto& gated = microphone.gated;
    auto clock = std::make_shared<FakeClock>(0.0);

    const QList<FormattedLine> lines = layout(scriptText);
    auto recognition = std::make_shared<SteppedRecognition>();
    auto engines = std::make_shared<AudioSpeechEngineFactory>(recognition);
    VoiceInput voice(gated, clock);
    WordTracker tracker(std::make_shared<VoiceInputTap>(voice), engines, clock, [](const QString&) {});
    engines->setScriptSource([&] { return tracker.aligner() ? &tracker.aligner()->script() : nullptr; });
    std::vector<Step> steps;
    tracker.onWord = [&](int word) { steps.push_back({clock->now(), word}); };
    QCoro::waitFor(tracker.start(lines, {}, {}, TrackingEngineChoice::apple));
    if (!tracker.isRunning()) {
        report.error = QStringLiteral("tracking did not start: ") + tracker.lastError().value_or(QString());
        return report;
    }
    auto starting = voice.start(QStringLiteral("prompter"));
    const double blockSeconds = double(AudioBackend::kBlockFrames) / rate;
    for (long long b = 1; b <= blocks; ++b) {
        if (!gated->waitForBlocks(b, [&] { return scripted->blocksDelivered() >= blocks; })) break;
        clock->advance(blockSeconds);  // the clock now stands at the end of this block's audio
        recognition->waitUntilIdle();
        recognition->stamp(clock->now());
        for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
        gated->allow(b + 1);
    }
    gated->open();
    tracker.stop();
    voice.removeOwner(QStringLiteral("prompter"));
    voice.stopEngine();
    for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();

    const std::vector<Heard> heard = recognition->heard();
    report = measure(steps, truth, heard);
    if (!heard.empty()) report.lastHeard = heard.back().text;
    report.audioSeconds = double(audio->frames()) / rate;
    if (stepsOut) *stepsOut = steps;
    return report;
}

}  // namespace FollowingRun
