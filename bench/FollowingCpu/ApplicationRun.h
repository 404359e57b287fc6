#pragma once

// One run of the application as main.cpp runs it (the launch with its opening, the library
// window, the prompter's own windows, the real speech recogniser and its helper cadenzo-sphinx)
// on a private home with the English interface, through one microphone path:
//
//   scripted      the scripted microphone plays the reading at the real pace, mono
//   sound server  the system microphone (PulseAudio's client library) hears the reading, which
//                 paplay plays into the sound server's default sink whose monitor is the default
//                 source (the bench's private server)
//
// Both hear the same audio: room noise about 60 dB below full scale, the reading, then noise
// again. The run measures four states, each after the program has settled:
//
//   closed        the library window left alone: its opening has ended and its text caret has
//                 come to rest; the prompter never opened
//   open, silent  the prompter is open and listens, the microphone hears only the room
//   following     the reading plays and the prompter follows it
//   closed again  the prompter has been closed after following, the library window left alone
//
// It prints its table and, as its last line, "result " and the run as JSON for the bench.

#include "ProcessUsage.h"
#include "RunResult.h"

#include "../FollowingEndToEnd/FollowingFixtures.h"
#include "../FollowingEndToEnd/FollowingRun.h"
#include "../Support/ForwardingAudioBackend.h"
#include "../../tests/Fakes/FakeLoginItemService.h"
#include "../../tests/Fakes/FakeSingleInstance.h"
#include "../../tests/Fakes/RecordingScriptStore.h"

#include "App/AppDelegate.h"
#include "App/CaretRest.h"
#include "App/Legal.h"
#include "App/MainView.h"
#include "App/SettingsWindow.h"
#include "Onboarding/MacOpeningView.h"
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
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace ApplicationRun {

// What the bench hands a run.
struct Options {
    bool systemMicrophone = false;
    QString fixtures;            // the folder with the reading (see the bench's main)
    double closedSeconds = 10.0;
    double silentSeconds = 10.0;
    bool showThreads = false;
};

// When the reading starts in the microphone's audio, after the capture started: the prompter
// settles, the silent state is measured, then half a second more.
inline double speechAt(double silentSeconds) { return 2.0 + silentSeconds + 0.5; }
constexpr double kSettleSeconds = 2.0;
// A window left alone: the text carets rest this long after the last input (the window coming
// forward counts as one).
constexpr double kLeftAloneSeconds = CaretRest::kRestSeconds + 1.0;

inline double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs the event loop until the steady clock reaches `when`.
inline void runUntil(double when) {
    const double wait = when - now();
    if (wait <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(int(std::ceil(wait * 1000.0)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` or the time-out; false on the time-out.
inline bool runUntil(const std::function<bool()>& done, double timeoutSeconds) {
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
class NotingBackend final : public ForwardingAudioBackend {
public:
    explicit NotingBackend(std::shared_ptr<AudioBackend> inner) : ForwardingAudioBackend(std::move(inner)) {}
    double lastStart = 0.0;  // steady clock seconds; 0 while none started

    std::unique_ptr<Capture> makeCapture() override { return std::make_unique<NotingCapture>(m_inner->makeCapture(), this); }

private:
    class NotingCapture final : public ForwardingCapture {
    public:
        NotingCapture(std::unique_ptr<Capture> inner, NotingBackend* owner) : ForwardingCapture(std::move(inner)), m_owner(owner) {}
        std::optional<QString> start(BlockHandler handler) override {
            const double at = now();
            auto error = m_inner->start(std::move(handler));
            if (!error) m_owner->lastStart = at;
            return error;
        }

    private:
        NotingBackend* m_owner;
    };
};

// Counts the prompter view's frames (its paints and the frames it presents itself), and the
// frames that show the text somewhere new.
class FrameCounter final : public QObject {
public:
    explicit FrameCounter(PrompterView& view) : m_view(view) {
        view.installEventFilter(this);
        connect(&view, &LayerView::presented, this, [this] { count(); });
    }
    long long frames = 0;
    struct Moving {
        long long frames = 0;   // frames that followed a frame less than 0.1 s before, both with the text moving
        double seconds = 0.0;   // the time between them
    } moving;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_view && event->type() == QEvent::Paint) count();
        return false;
    }

private:
    void count() {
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
inline Snapshot snapshot(bool start, const FrameCounter& counter) {
    Snapshot s;
    const auto rest = [&] {
        s.helperPid = ProcessUsage::child(QStringLiteral("cadenzo-sphinx"));
        if (s.helperPid) s.helper = ProcessUsage::process(s.helperPid);
        s.threads = ProcessUsage::threads(getpid());
    };
    if (start) rest();
    s.frames = counter.frames;
    s.app = ProcessUsage::self();
    s.time = now();
    if (!start) rest();
    return s;
}

// A state measured from one snapshot to another.
struct Measured {
    QString name;
    Snapshot from, to;

    RunResult::Phase phase() const {
        RunResult::Phase p;
        p.name = name;
        p.seconds = to.time - from.time;
        p.appPercent = 100.0 * (to.app.cpuSeconds - from.app.cpuSeconds) / p.seconds;
        p.appWakes = double(to.app.switches() - from.app.switches()) / p.seconds;
        if (from.helper && to.helper && from.helperPid == to.helperPid) {
            p.helperPercent = 100.0 * (to.helper->cpuSeconds - from.helper->cpuSeconds) / p.seconds;
            p.helperWakes = double(to.helper->switches() - from.helper->switches()) / p.seconds;
        }
        p.framesPerSecond = double(to.frames - from.frames) / p.seconds;
        return p;
    }

    void printThreads() const {
        struct Row {
            QString name;
            pid_t tid;
            double percent, wakes;
        };
        const double seconds = to.time - from.time;
        std::vector<Row> rows;
        for (const auto& [tid, thread] : to.threads) {
            const auto before = from.threads.find(tid);
            const ProcessUsage::Usage base = before != from.threads.end() ? before->second.usage : ProcessUsage::Usage{};
            const double percent = 100.0 * (thread.usage.cpuSeconds - base.cpuSeconds) / seconds;
            const double wakes = double(thread.usage.switches() - base.switches()) / seconds;
            if (percent > 0.0 || wakes >= 0.5) rows.push_back({thread.name, tid, percent, wakes});
        }
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.wakes > b.wakes; });
        std::printf("    threads in \"%s\" (cpu from ticks of 10 ms):\n", qPrintable(name));
        for (const Row& r : rows)
            std::printf("      %-18s %7d %7.2f %% %8.1f wakes/s\n", qPrintable(r.name), int(r.tid), r.percent, r.wakes);
    }
};

// Runs the application once; 0 when the run was measured.
inline int run(const Options& options) {
    QString error;
    const auto microphoneAudio = WavFile::read(options.fixtures + QStringLiteral("/microphone.wav"), &error);
    const auto truth = FollowingFixtures::readTable(options.fixtures + QStringLiteral("/reading.tsv"), &error);
    QFile scriptFile(options.fixtures + QStringLiteral("/script.txt"));
    if (!microphoneAudio || !truth || !scriptFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? QStringLiteral("no script") : error));
        return 2;
    }
    const double speechSeconds = truth->empty() ? 0.0 : truth->back().end;

    std::shared_ptr<AudioBackend> microphone;
    if (options.systemMicrophone) {
        microphone = makeSystemAudioBackend();
    } else {
        auto scripted = std::make_shared<ScriptedAudioBackend>();
        scripted->setSource(microphoneAudio->samples, microphoneAudio->format);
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
        // A user past the first launch: its introduction stays closed.
        settings.setValue(QString::fromLatin1(OnboardingWindow::kDoneKey), true);
        // The interface speaks English, as the reading does.
        settings.setValue(QStringLiteral("settings.language"), QStringLiteral("en"));
    }
    Legal::applyLanguage();
    Legal::loadInterfaceLanguage();

    auto store = std::make_shared<RecordingScriptStore>();
    Script script;
    script.id = QUuid::createUuid();
    script.title = QStringLiteral("Launch talk");
    script.body = QString::fromUtf8(scriptFile.readAll()).trimmed();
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
    services.bridgePath = QDir::homePath() + QStringLiteral("/bridge.sock");
    services.yieldToOtherCopy = false;
    AppDelegate delegate(std::move(services));
    if (delegate.launch() != AppDelegate::Launch::running) return 2;
    AppModel& app = *delegate.app();
    const std::unique_ptr<PowerState> power = makeSystemPowerState();
    SettingsWindow settingsWindow(app, delegate.shortcuts(), *dialogs);
    MainView window(app.library(), *dialogs, *power, clock);
    window.attachApp(app, delegate.shortcuts());
    window.setWindowTitle(QStringLiteral("Cadenzo"));
    window.resize(1100, 700);
    window.show();
    window.raise();
    window.activateWindow();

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

    RunResult::Run result;
    result.path = options.systemMicrophone ? QStringLiteral("sound server") : QStringLiteral("scripted");
    result.loadStart = QString::fromLatin1(ProcessUsage::readProc(QStringLiteral("/proc/loadavg")).trimmed());
    std::vector<Measured> states;
    const auto measure = [&](const QString& name, double seconds) {
        Measured m{name, {}, {}};
        m.from = snapshot(true, counter);
        runUntil(now() + seconds);
        m.to = snapshot(false, counter);
        states.push_back(m);
    };

    // The library window once its opening has ended.
    if (!runUntil([&] { return window.findChild<MacOpeningView*>() == nullptr; }, 30.0)) {
        std::fprintf(stderr, "the opening did not end\n");
        return 1;
    }
    runUntil(now() + kLeftAloneSeconds);
    measure(QStringLiteral("closed"), options.closedSeconds);

    app.showPrompter();
    if (!runUntil([&] { return noting->lastStart > 0.0; }, 15.0)) {
        std::fprintf(stderr, "the prompter did not start listening\n");
        return 1;
    }
    double t0 = noting->lastStart;
    // Through the sound server the microphone hears what paplay plays, from the moment the server
    // starts playing it, which paplay reports (into a file: its further reports wake nobody here).
    // paplay asks for no particular latency: the sink then renders in the pieces the
    // application's capture asks for, as a microphone would.
    QProcess player;
    if (options.systemMicrophone) {
        QFile report(QDir::homePath() + QStringLiteral("/player.log"));
        player.setStandardOutputFile(QProcess::nullDevice());
        player.setStandardErrorFile(report.fileName());
        player.start(QStandardPaths::findExecutable(QStringLiteral("paplay")),
                     {QStringLiteral("--verbose"), options.fixtures + QStringLiteral("/microphone.wav")});
        const auto started = [&] {
            if (!report.isOpen() && !report.open(QIODevice::ReadOnly)) return false;
            report.seek(0);
            return report.readAll().contains("Stream started");
        };
        if (!runUntil(started, 10.0)) {
            std::fprintf(stderr, "paplay did not start playing\n");
            return 1;
        }
        t0 = now();
    }
    readingStart = t0 + speechAt(options.silentSeconds);

    runUntil(t0 + kSettleSeconds);
    measure(QStringLiteral("open, silent"), options.silentSeconds);

    runUntil(readingStart);
    const FrameCounter::Moving movingBefore = counter.moving;
    measure(QStringLiteral("following"), readingStart + speechSeconds + 1.0 - now());
    const long long movingFrames = counter.moving.frames - movingBefore.frames;
    const double movingSeconds = counter.moving.seconds - movingBefore.seconds;
    result.movingFps = movingSeconds > 0 ? double(movingFrames) / movingSeconds : 0.0;
    result.movingShare = movingSeconds / (states.back().to.time - states.back().from.time);
    const FollowingRun::Report lag = FollowingRun::measure(steps, *truth);
    result.lag = {lag.medianLag * 1000.0, lag.p90Lag * 1000.0, lag.reached, lag.words, lag.withinTwo};

    app.prompter().hide();
    if (player.state() != QProcess::NotRunning) {
        player.terminate();
        player.waitForFinished(5000);
    }
    runUntil(now() + kLeftAloneSeconds);
    measure(QStringLiteral("closed again"), options.closedSeconds);

    for (const Measured& m : states) result.phases.push_back(m.phase());
    std::printf("%s microphone, load average at the start: %s\n", qPrintable(result.path), qPrintable(result.loadStart));
    RunResult::printRun(result);
    if (options.showThreads)
        for (const Measured& m : states) m.printThreads();
    std::printf("result %s\n", RunResult::toJson(result).constData());
    std::fflush(stdout);
    return 0;
}

}  // namespace ApplicationRun
