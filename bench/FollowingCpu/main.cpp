// followingCpu: what the whole program costs the processor while the prompter follows a voice.
// Runs the application as main.cpp does (the launch, the library window, the prompter's own
// windows, the real speech recogniser and its helper cadenzo-sphinx) on a private HOME, with a
// microphone that plays a flite reading of an eight-sentence script at the real pace, and
// measures four phases:
//
//   closed        the program runs, the prompter has never been opened
//   open, silent  the prompter is open and listens, the microphone hears only room noise
//   following     the reading plays and the prompter follows it
//   closed again  the prompter has been closed after following
//
// For each: processor time of the application and of the helper as a share of one core, their
// wake-ups (voluntary and involuntary context switches) a second, and the prompter's frames a
// second. While following it also gives the frame rate while the text moves and the real-time
// lag of the tracked word behind the reader. A developer's tool, not part of the application.
//
//   followingCpu [--runs N] [--closed S] [--silent S] [--rate HZ] [--threads] [--microphone scripted|system]
//
// Run it under X (xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/FollowingCpu/followingCpu)
// or with QT_QPA_PLATFORM=offscreen. --threads lists the application's threads in each phase.
// --rate is the scripted microphone's sample rate (48000 unless given, what a PulseAudio input
// usually delivers; the reading is resampled to it).
// --microphone system listens to the system's default input instead and plays the reading with
// paplay when the speech is due (a PulseAudio null sink whose monitor is the default source
// makes a virtual microphone).

#include "ProcessUsage.h"

#include "../FollowingEndToEnd/FollowingFixtures.h"
#include "../FollowingEndToEnd/FollowingRun.h"
#include "../../tests/Fakes/FakeLoginItemService.h"
#include "../../tests/Fakes/FakeSingleInstance.h"
#include "../../tests/Fakes/RecordingScriptStore.h"

#include "App/AppDelegate.h"
#include "App/Legal.h"
#include "App/MainView.h"
#include "App/SettingsWindow.h"
#include "Onboarding/OnboardingWindow.h"
#include "Platform/Clock.h"
#include "Platform/Dialogs.h"
#include "Platform/PowerState.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Platform/WavFile.h"
#include "Prompter/PrompterEngine.h"
#include "Prompter/PrompterView.h"
#include "Prompter/ScreenPrompterStage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs the event loop until the steady clock reaches `when`.
void runUntil(double when) {
    const double wait = when - now();
    if (wait <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(int(std::ceil(wait * 1000.0)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` or the time-out; false on the time-out.
bool runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const double until = now() + timeoutSeconds;
    while (!done()) {
        if (now() > until) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The audio backend the application runs on, noting when a capture starts.
class NotingBackend final : public AudioBackend {
public:
    explicit NotingBackend(std::shared_ptr<AudioBackend> inner) : m_inner(std::move(inner)) {}
    double lastStart = 0.0;  // steady clock seconds; 0 while none started

    std::vector<Device> devices() override { return m_inner->devices(); }
    std::optional<Device> device(std::uint32_t id) override { return m_inner->device(id); }
    std::optional<std::uint32_t> defaultInputId() override { return m_inner->defaultInputId(); }
    std::unique_ptr<Subscription> observeDevices(std::function<void()> handler) override {
        return m_inner->observeDevices(std::move(handler));
    }
    Authorization authorization() override { return m_inner->authorization(); }
    void requestAccess(std::function<void(bool)> done) override { m_inner->requestAccess(std::move(done)); }
    std::unique_ptr<Capture> makeCapture() override { return std::make_unique<NotingCapture>(m_inner->makeCapture(), this); }

private:
    class NotingCapture final : public Capture {
    public:
        NotingCapture(std::unique_ptr<Capture> inner, NotingBackend* owner) : m_inner(std::move(inner)), m_owner(owner) {}
        bool setDevice(std::uint32_t id) override { return m_inner->setDevice(id); }
        AudioFormat inputFormat() const override { return m_inner->inputFormat(); }
        std::optional<QString> start(BlockHandler handler) override {
            const double at = now();
            auto error = m_inner->start(std::move(handler));
            if (!error) m_owner->lastStart = at;
            return error;
        }
        void stop() override { m_inner->stop(); }
        std::optional<std::uint32_t> currentDevice() const override { return m_inner->currentDevice(); }
        bool interrupted() const override { return m_inner->interrupted(); }
        std::unique_ptr<Subscription> observeConfigurationChanges(std::function<void()> handler) override {
            return m_inner->observeConfigurationChanges(std::move(handler));
        }

    private:
        std::unique_ptr<Capture> m_inner;
        NotingBackend* m_owner;
    };

    std::shared_ptr<AudioBackend> m_inner;
};

// Counts the prompter view's paints, and the paints that show the text somewhere new.
class FrameCounter final : public QObject {
public:
    FrameCounter(PrompterView& view) : m_view(view) { view.installEventFilter(this); }
    long long frames = 0;
    struct Moving {
        long long frames = 0;   // paints that followed a paint less than 0.1 s before, both with the text moving
        double seconds = 0.0;   // the time between them
    } moving;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_view && event->type() == QEvent::Paint) {
            ++frames;
            const double t = now(), offset = m_view.engine().offset();
            const bool moved = offset != m_lastOffset;
            if (moved && m_lastMoved && t - m_lastTime < 0.1) {
                ++moving.frames;
                moving.seconds += t - m_lastTime;
            }
            m_lastOffset = offset;
            m_lastMoved = moved;
            m_lastTime = t;
        }
        return false;
    }

private:
    PrompterView& m_view;
    double m_lastOffset = -1.0, m_lastTime = 0.0;
    bool m_lastMoved = false;
};

struct Snapshot {
    double time = 0.0;
    ProcessUsage::Usage app;
    std::optional<ProcessUsage::Usage> helper;
    pid_t helperPid = 0;
    std::map<pid_t, ProcessUsage::Thread> threads;
    long long frames = 0;
};

// Readings that cost the reader some processor time come before the application's own
// counters at a phase's start and after them at its end, so the phase does not pay for them.
Snapshot snapshot(bool start, const FrameCounter* counter) {
    Snapshot s;
    const auto rest = [&] {
        s.helperPid = ProcessUsage::child(QStringLiteral("cadenzo-sphinx"));
        if (s.helperPid) s.helper = ProcessUsage::process(s.helperPid);
        s.threads = ProcessUsage::threads(getpid());
    };
    if (start) rest();
    s.frames = counter ? counter->frames : 0;
    s.app = ProcessUsage::self();
    s.time = now();
    if (!start) rest();
    return s;
}

struct Phase {
    explicit Phase(QString phaseName) : name(std::move(phaseName)) {}
    QString name;
    Snapshot from, to;

    double seconds() const { return to.time - from.time; }
    double appPercent() const { return 100.0 * (to.app.cpuSeconds - from.app.cpuSeconds) / seconds(); }
    double appWakes() const { return double(to.app.switches() - from.app.switches()) / seconds(); }
    bool hasHelper() const { return from.helper && to.helper && from.helperPid == to.helperPid; }
    double helperPercent() const {
        return hasHelper() ? 100.0 * (to.helper->cpuSeconds - from.helper->cpuSeconds) / seconds() : 0.0;
    }
    double helperWakes() const {
        return hasHelper() ? double(to.helper->switches() - from.helper->switches()) / seconds() : 0.0;
    }
    double framesPerSecond() const { return double(to.frames - from.frames) / seconds(); }
};

struct Run {
    std::vector<Phase> phases;
    double movingFps = 0.0;
    double movingShare = 0.0;
    FollowingRun::Report lag;
};

void printPhases(const std::vector<Phase>& phases) {
    std::printf("  %-14s %7s %7s %9s %8s %12s %15s %9s\n", "phase", "seconds", "app %", "helper %", "total %",
                "app wakes/s", "helper wakes/s", "frames/s");
    for (const Phase& p : phases) {
        const QString helper = p.hasHelper() ? QString::number(p.helperPercent(), 'f', 2) : QStringLiteral("-");
        const QString helperWakes = p.hasHelper() ? QString::number(p.helperWakes(), 'f', 0) : QStringLiteral("-");
        std::printf("  %-14s %7.1f %7.2f %9s %8.2f %12.0f %15s %9.1f\n", qPrintable(p.name), p.seconds(), p.appPercent(),
                    qPrintable(helper), p.appPercent() + p.helperPercent(), p.appWakes(), qPrintable(helperWakes),
                    p.framesPerSecond());
    }
}

void printThreads(const Phase& p) {
    struct Row {
        QString name;
        pid_t tid;
        double percent, wakes;
    };
    std::vector<Row> rows;
    for (const auto& [tid, thread] : p.to.threads) {
        const auto before = p.from.threads.find(tid);
        const ProcessUsage::Usage base = before != p.from.threads.end() ? before->second.usage : ProcessUsage::Usage{};
        const double percent = 100.0 * (thread.usage.cpuSeconds - base.cpuSeconds) / p.seconds();
        const double wakes = double(thread.usage.switches() - base.switches()) / p.seconds();
        if (percent > 0.0 || wakes >= 0.5) rows.push_back({thread.name, tid, percent, wakes});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.wakes > b.wakes; });
    std::printf("    threads in \"%s\" (cpu from ticks of 10 ms):\n", qPrintable(p.name));
    for (const Row& r : rows) std::printf("      %-18s %7d %7.2f %% %8.1f wakes/s\n", qPrintable(r.name), int(r.tid), r.percent, r.wakes);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// `samples` at `from` Hz resampled to `to` Hz by linear interpolation (enough for a test
// signal that the recogniser filters and resamples again).
std::vector<float> resampled(const std::vector<float>& samples, double from, double to) {
    if (samples.empty() || from == to) return samples;
    const auto count = std::size_t(double(samples.size()) * to / from);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double at = double(i) * from / to;
        const auto k = std::min(std::size_t(at), samples.size() - 1);
        const double t = at - double(k);
        const float next = k + 1 < samples.size() ? samples[k + 1] : samples[k];
        out[i] = float(samples[k] * (1.0 - t) + next * t);
    }
    return out;
}

// White noise about 60 dB below full scale: a quiet room.
void appendNoise(std::vector<float>& samples, double seconds, double rate, std::mt19937& random) {
    std::normal_distribution<float> noise(0.0f, 0.001f);
    const auto count = std::size_t(seconds * rate);
    for (std::size_t i = 0; i < count; ++i) samples.push_back(noise(random));
}

}  // namespace

int main(int argc, char** argv) {
    // A private home: the settings, the library and the logs of this run go nowhere else.
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QByteArray path = (home.path() + QLatin1Char('/') + QLatin1String(name)).toUtf8();
        QDir().mkpath(QString::fromUtf8(path));
        setenv(name, path.constData(), 1);
    }

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Cadenzo"));
    QApplication::setApplicationName(QStringLiteral("Cadenzo"));
    QApplication::setQuitOnLastWindowClosed(false);

    int runs = 3;
    double closedSeconds = 10.0, silentSeconds = 10.0, microphoneRate = 48000.0;
    bool showThreads = false, systemMicrophone = false;
    const QStringList args = application.arguments().mid(1);
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        const bool hasValue = k + 1 < args.size();
        if (a == QLatin1String("--runs") && hasValue) runs = std::max(1, args[++k].toInt());
        else if (a == QLatin1String("--closed") && hasValue) closedSeconds = std::max(1.0, args[++k].toDouble());
        else if (a == QLatin1String("--silent") && hasValue) silentSeconds = std::max(1.0, args[++k].toDouble());
        else if (a == QLatin1String("--rate") && hasValue) microphoneRate = std::clamp(args[++k].toDouble(), 8000.0, 192000.0);
        else if (a == QLatin1String("--threads")) showThreads = true;
        else if (a == QLatin1String("--microphone") && hasValue) systemMicrophone = args[++k] == QLatin1String("system");
        else {
            std::fprintf(stderr, "usage: followingCpu [--runs N] [--closed S] [--silent S] [--rate HZ] [--threads] "
                                 "[--microphone scripted|system]\n");
            return 2;
        }
    }

    // The reading, with the time of every word.
    const QString fixtures = home.path() + QStringLiteral("/reading");
    const FollowingFixtures::Reading reading = FollowingFixtures::readings().front();  // verbatim
    QString error;
    if (!FollowingFixtures::make(reading, fixtures, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const QString wavPath = fixtures + QLatin1Char('/') + reading.name + QStringLiteral(".wav");
    const auto speech = WavFile::read(wavPath, &error);
    const auto truth = FollowingFixtures::readTable(fixtures + QLatin1Char('/') + reading.name + QStringLiteral(".tsv"), &error);
    if (!speech || !truth || speech->format.channels != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? QStringLiteral("the reading is not mono") : error));
        return 2;
    }
    const double rate = speech->format.sampleRate;
    const double speechSeconds = double(speech->frames()) / rate;

    // Where each capture starts: settling, the silent phase, then the reading.
    constexpr double kSettle = 2.0;
    const double speechAt = kSettle + silentSeconds + 0.5;
    std::shared_ptr<AudioBackend> microphone;
    if (systemMicrophone) {
        microphone = makeSystemAudioBackend();
    } else {
        auto scripted = std::make_shared<ScriptedAudioBackend>();
        std::mt19937 random(7);
        std::vector<float> samples;
        appendNoise(samples, speechAt, microphoneRate, random);
        const std::vector<float> reading = resampled(speech->samples, rate, microphoneRate);
        samples.insert(samples.end(), reading.begin(), reading.end());
        appendNoise(samples, 10.0, microphoneRate, random);
        scripted->setSource(samples, AudioFormat{microphoneRate, 1});
        scripted->setDevices({{1, QStringLiteral("bench"), QStringLiteral("Bench microphone"), 1, false}}, 1u);
        scripted->setPace(ScriptedAudioBackend::Pace::realTime);
        microphone = scripted;
    }
    auto noting = std::make_shared<NotingBackend>(microphone);

    {
        QSettings settings;
        settings.setValue(QStringLiteral("voice.trackingEngine"), QStringLiteral("apple"));
        // The hint about a silent microphone would open a toast in the middle of the silent phase.
        settings.setValue(QStringLiteral("voice.silenceHintSeconds"), 0);
        // A user past the first launch: its introduction and its animations stay closed.
        settings.setValue(QString::fromLatin1(OnboardingWindow::kDoneKey), true);
    }
    Legal::loadInterfaceLanguage();

    auto store = std::make_shared<RecordingScriptStore>();
    Script script;
    script.id = QUuid::createUuid();
    script.title = QStringLiteral("Launch talk");
    script.body = FollowingFixtures::scriptText();
    script.direction = TextDirection::ltr;
    script.createdAt = script.updatedAt = QDateTime::currentDateTimeUtc();
    store->stored = {script};

    const std::shared_ptr<Clock> clock = systemClock();
    const std::shared_ptr<Dialogs> dialogs = makeSystemDialogs();
    AppDelegate::Services services;
    services.instance = std::make_unique<FakeSingleInstance>();
    services.makeStore = [store] { return store; };
    services.model.clock = clock;
    services.model.dialogs = dialogs;
    services.model.audio = noting;
    services.loginItems = std::make_shared<FakeLoginItemService>();
    services.bridgePath = home.path() + QStringLiteral("/bridge.sock");
    services.yieldToOtherCopy = false;
    AppDelegate delegate(std::move(services));
    if (delegate.launch() != AppDelegate::Launch::running) return 2;
    AppModel& app = *delegate.app();
    const std::unique_ptr<PowerState> power = makeSystemPowerState();
    SettingsWindow settingsWindow(app, delegate.shortcuts(), *dialogs);
    MainView window(app.library(), *dialogs, *power, clock);
    window.attachApp(app, delegate.shortcuts());
    window.resize(1100, 700);
    window.show();

    auto* stage = dynamic_cast<ScreenPrompterStage*>(&app.prompter().stage());
    if (!stage || !stage->view()) {
        std::fprintf(stderr, "the prompter has no desktop windows\n");
        return 2;
    }
    FrameCounter counter(*stage->view());

    // The tracked words on the reading's clock.
    std::vector<FollowingRun::Step> steps;
    double readingStart = 0.0;
    {
        WordTracker& tracker = app.wordTracker();
        auto inner = tracker.onWord;
        tracker.onWord = [inner, &steps, &readingStart](int word) {
            if (readingStart > 0.0) steps.push_back({now() - readingStart, word});
            if (inner) inner(word);
        };
    }

    std::printf("followingCpu: reading of %.1f s, %s microphone%s, %d run(s); load average at start: %s\n", speechSeconds,
                systemMicrophone ? "system" : "scripted",
                systemMicrophone ? "" : qPrintable(QStringLiteral(" at %1 Hz").arg(microphoneRate)), runs,
                ProcessUsage::readProc(QStringLiteral("/proc/loadavg")).trimmed().constData());
    std::fflush(stdout);

    std::vector<Run> results;
    runUntil(now() + kSettle);
    Phase closed(QStringLiteral("closed"));
    closed.from = snapshot(true, &counter);
    runUntil(now() + closedSeconds);
    closed.to = snapshot(false, &counter);

    for (int r = 0; r < runs; ++r) {
        Run run;
        if (r == 0) run.phases.push_back(closed);
        steps.clear();
        readingStart = 0.0;
        noting->lastStart = 0.0;
        app.showPrompter();
        if (!runUntil([&] { return noting->lastStart > 0.0; }, 15.0)) {
            std::fprintf(stderr, "the prompter did not start listening\n");
            return 1;
        }
        const double t0 = noting->lastStart;
        readingStart = t0 + speechAt;

        Phase silent(QStringLiteral("open, silent"));
        runUntil(t0 + kSettle);
        silent.from = snapshot(true, &counter);
        runUntil(t0 + kSettle + silentSeconds);
        silent.to = snapshot(false, &counter);
        run.phases.push_back(silent);

        std::unique_ptr<QProcess> player;
        if (systemMicrophone) {
            runUntil(readingStart);
            player = std::make_unique<QProcess>();
            player->start(QStandardPaths::findExecutable(QStringLiteral("paplay")), {wavPath});
        }
        Phase following(QStringLiteral("following"));
        runUntil(readingStart);
        const FrameCounter::Moving movingBefore = counter.moving;
        following.from = snapshot(true, &counter);
        runUntil(readingStart + speechSeconds + 1.0);
        following.to = snapshot(false, &counter);
        run.phases.push_back(following);
        const long long movingFrames = counter.moving.frames - movingBefore.frames;
        const double movingSeconds = counter.moving.seconds - movingBefore.seconds;
        run.movingFps = movingSeconds > 0 ? double(movingFrames) / movingSeconds : 0.0;
        run.movingShare = movingSeconds / following.seconds();
        run.lag = FollowingRun::measure(steps, *truth);

        app.prompter().hide();
        if (player) player->waitForFinished(5000);
        runUntil(now() + 3.0);
        Phase after(QStringLiteral("closed again"));
        after.from = snapshot(true, &counter);
        runUntil(now() + closedSeconds);
        after.to = snapshot(false, &counter);
        run.phases.push_back(after);

        std::printf("run %d:\n", r + 1);
        printPhases(run.phases);
        std::printf("  while the text moves: %.1f frames/s (it moved %.0f %% of the following phase)\n", run.movingFps,
                    run.movingShare * 100.0);
        std::printf("  tracked word: median lag %.0f ms, p90 %.0f ms, %d of %d words reached, %.0f %% within ±2\n",
                    run.lag.medianLag * 1000.0, run.lag.p90Lag * 1000.0, run.lag.reached, run.lag.words,
                    run.lag.withinTwo * 100.0);
        if (showThreads)
            for (const Phase& p : run.phases) printThreads(p);
        std::fflush(stdout);
        results.push_back(run);
    }

    if (runs > 1) {
        std::printf("median of %d runs:\n", runs);
        std::printf("  %-14s %7s %9s %8s %12s %15s %9s\n", "phase", "app %", "helper %", "total %", "app wakes/s",
                    "helper wakes/s", "frames/s");
        for (const QString& name : {QStringLiteral("open, silent"), QStringLiteral("following"), QStringLiteral("closed again")}) {
            std::vector<double> app, helper, total, appWakes, helperWakes, frames;
            for (const Run& run : results)
                for (const Phase& p : run.phases)
                    if (p.name == name) {
                        app.push_back(p.appPercent());
                        helper.push_back(p.helperPercent());
                        total.push_back(p.appPercent() + p.helperPercent());
                        appWakes.push_back(p.appWakes());
                        helperWakes.push_back(p.helperWakes());
                        frames.push_back(p.framesPerSecond());
                    }
            std::printf("  %-14s %7.2f %9.2f %8.2f %12.0f %15.0f %9.1f\n", qPrintable(name), median(app), median(helper),
                        median(total), median(appWakes), median(helperWakes), median(frames));
        }
        std::vector<double> fps, lag, p90;
        for (const Run& run : results) {
            fps.push_back(run.movingFps);
            lag.push_back(run.lag.medianLag * 1000.0);
            p90.push_back(run.lag.p90Lag * 1000.0);
        }
        std::printf("  while the text moves: %.1f frames/s; tracked word: median lag %.0f ms, p90 %.0f ms\n", median(fps),
                    median(lag), median(p90));
    }
    std::printf("load average at the end: %s\n", ProcessUsage::readProc(QStringLiteral("/proc/loadavg")).trimmed().constData());
    return 0;
}
