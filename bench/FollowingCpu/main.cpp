// followingCpu: what the whole program (the application and its recogniser helper cadenzo-sphinx)
// costs the processor while the prompter is closed, open and silent, and following a reading, on
// each of the two microphone paths side by side:
//
//   scripted      the scripted microphone feeds the application directly (mono)
//   sound server  the application's real microphone path, PulseAudio's client library: the
//                 reading is played into a private PulseAudio server's null sink whose monitor
//                 is remapped as its default source (two channels at --rate Hz)
//
// Every run launches the application anew (in a child process of this program) with the English
// interface, plays a flite reading of a real-length English script (243 words, 95 s) at the real
// pace, and measures four states: closed (the library window after the opening), open and
// silent, following, and closed again. For each it gives the processor time of the application
// and of the helper as a share of one core, their wake-ups a second and the prompter's frames a
// second; while following also the frame rate while the text moves and the tracked word's lag
// behind the reader. The runs alternate between the paths; the table at the end holds the median
// of the runs of each path, with the load average at the start and at the end.
//
//   followingCpu [--runs N] [--microphone both|scripted|system] [--reading keynote|short]
//                [--closed S] [--silent S] [--rate HZ] [--threads]
//
// Run it under X: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/FollowingCpu/followingCpu
// (it starts openbox there when the display has no window manager). The sound server is the
// bench's own, in a runtime folder of its own; the user's is never touched. --runs: runs of each
// path (3). --reading short: the eight-sentence reading (26 s) for a quicker look. --rate: the
// microphone's sample rate on both paths (48000). --threads lists the application's threads in
// each state. Needs flite, sox, pulseaudio, pulseaudio-utils and openbox
// (tools/deps/test-tools.txt). A developer's tool, not part of the application.

#include "ApplicationRun.h"
#include "RunResult.h"

#include "../FollowingEndToEnd/EvaluationReadings.h"
#include "../FollowingEndToEnd/FollowingFixtures.h"
#include "../../tests/Support/PrivateSoundServer.h"

#include "Platform/XcbConnection.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

struct Options {
    int runs = 3;
    QStringList paths = {QStringLiteral("scripted"), QStringLiteral("system")};
    bool shortReading = false;
    double closedSeconds = 10.0, silentSeconds = 10.0;
    int rate = 48000;
    bool showThreads = false;
    QString runPath;   // set in a run's own process: the path it measures
    QString fixtures;  // in a run's own process: the folder the bench prepared
};

std::optional<Options> parse(const QStringList& args) {
    Options o;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        const bool hasValue = k + 1 < args.size();
        if (a == QLatin1String("--runs") && hasValue) o.runs = std::max(1, args[++k].toInt());
        else if (a == QLatin1String("--microphone") && hasValue) {
            const QString which = args[++k];
            if (which == QLatin1String("scripted") || which == QLatin1String("system")) o.paths = {which};
            else if (which != QLatin1String("both")) return std::nullopt;
        } else if (a == QLatin1String("--reading") && hasValue) {
            const QString which = args[++k];
            if (which != QLatin1String("short") && which != QLatin1String("keynote")) return std::nullopt;
            o.shortReading = which == QLatin1String("short");
        } else if (a == QLatin1String("--closed") && hasValue) o.closedSeconds = std::max(1.0, args[++k].toDouble());
        else if (a == QLatin1String("--silent") && hasValue) o.silentSeconds = std::max(1.0, args[++k].toDouble());
        else if (a == QLatin1String("--rate") && hasValue) o.rate = std::clamp(args[++k].toInt(), 8000, 192000);
        else if (a == QLatin1String("--threads")) o.showThreads = true;
        else if (a == QLatin1String("--run") && hasValue) o.runPath = args[++k];
        else if (a == QLatin1String("--fixtures") && hasValue) o.fixtures = args[++k];
        else return std::nullopt;
    }
    return o;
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
inline void appendNoise(std::vector<float>& samples, double seconds, double rate, std::mt19937& random) {
    std::normal_distribution<float> noise(0.0f, 0.001f);
    const auto count = std::size_t(seconds * rate);
    for (std::size_t i = 0; i < count; ++i) samples.push_back(noise(random));
}

// Makes the reading in `folder`: script.txt, reading.tsv (the time of every spoken word) and
// microphone.wav, what both microphones hear (mono at the rate): room noise, the reading from
// speechAt(), room noise again.
bool prepareReading(const Options& options, const QString& folder, QString* error) {
    QString wav, table, script;
    if (options.shortReading) {
        const FollowingFixtures::Reading reading = FollowingFixtures::readings().front();  // verbatim
        if (!FollowingFixtures::make(reading, folder, error)) return false;
        wav = folder + QLatin1Char('/') + reading.name + QStringLiteral(".wav");
        table = folder + QLatin1Char('/') + reading.name + QStringLiteral(".tsv");
        script = FollowingFixtures::scriptText();
    } else {
        const EvaluationScripts::Script& keynote = EvaluationScripts::scripts().front();
        const QString verbatim = QStringLiteral("verbatim"), voice = QStringLiteral("slt");
        if (!EvaluationReadings::make(keynote, verbatim, voice, folder, error)) return false;
        const QString base = folder + QLatin1Char('/') + EvaluationReadings::readingName(keynote, verbatim, voice);
        wav = base + QStringLiteral(".wav");
        table = base + QStringLiteral(".tsv");
        script = EvaluationScripts::text(keynote);
    }
    const auto speech = WavFile::read(wav, error);
    if (!speech) return false;
    if (speech->format.channels != 1) return *error = QStringLiteral("the reading is not mono"), false;
    std::mt19937 random(7);
    std::vector<float> samples;
    appendNoise(samples, ApplicationRun::speechAt(options.silentSeconds), options.rate, random);
    const std::vector<float> reading = resampled(speech->samples, speech->format.sampleRate, options.rate);
    samples.insert(samples.end(), reading.begin(), reading.end());
    appendNoise(samples, 10.0, options.rate, random);
    QFile scriptFile(folder + QStringLiteral("/script.txt"));
    if (!EvaluationReadings::writeWav16(folder + QStringLiteral("/microphone.wav"), samples, options.rate) ||
        !QFile::copy(table, folder + QStringLiteral("/reading.tsv")) || !scriptFile.open(QIODevice::WriteOnly) ||
        scriptFile.write(script.toUtf8()) < 0)
        return *error = QStringLiteral("cannot write the reading"), false;
    return true;
}

// Whether a window manager runs on the display (it announces itself on the root window).
bool hasWindowManager() {
    auto display = Xcb::connect();
    if (!display) return false;
    xcb_connection_t* c = display->connection.get();
    const xcb_atom_t check = Xcb::atom(c, "_NET_SUPPORTING_WM_CHECK");
    const Xcb::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, display->screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

// One run in a process of its own; the run, or none when it failed.
std::optional<RunResult::Run> runOnce(const Options& options, const QString& path, const QString& fixtures) {
    QStringList args = {QStringLiteral("--run"),    path,
                        QStringLiteral("--fixtures"), fixtures,
                        QStringLiteral("--closed"), QString::number(options.closedSeconds),
                        QStringLiteral("--silent"), QString::number(options.silentSeconds)};
    if (options.showThreads) args << QStringLiteral("--threads");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), args);
    std::optional<RunResult::Run> result;
    while (process.waitForReadyRead(-1) || process.canReadLine()) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            if (line.startsWith("result ")) result = RunResult::fromJson(line.mid(7));
            else std::fputs(line.constData(), stdout);
        }
        std::fflush(stdout);
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return result;
}

int bench(const Options& options) {
    QTemporaryDir folder;
    QString error;
    const QString fixtures = folder.path() + QStringLiteral("/reading");
    if (!folder.isValid() || !prepareReading(options, fixtures, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    QProcess windowManager;
    if (!hasWindowManager()) {
        windowManager.setProgram(QStandardPaths::findExecutable(QStringLiteral("openbox")));
        windowManager.setArguments({QStringLiteral("--sm-disable")});
        windowManager.setStandardOutputFile(QProcess::nullDevice());
        windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        if (!windowManager.program().isEmpty()) windowManager.start();
        if (!ApplicationRun::runUntil([] { return hasWindowManager(); }, 30.0))
            std::fprintf(stderr, "followingCpu: no window manager (openbox did not start)\n");
    }
    // Both paths run with the private sound server, so nothing of the user's is reached either way.
    const auto soundServer = PrivateSoundServer::start(folder.path() + QStringLiteral("/sound"), &error, options.rate);
    if (!soundServer) {
        std::fprintf(stderr, "followingCpu: %s\n", qPrintable(error));
        return 2;
    }
    // The runs' programs find the server in their runtime folder, and keep nothing of the user's there.
    qputenv("XDG_RUNTIME_DIR", soundServer->runtimeFolder().toLocal8Bit());

    std::printf("followingCpu: %s reading, microphones at %d Hz, %d run(s) of each path; load average at the start: %s\n",
                options.shortReading ? "short" : "keynote", options.rate, options.runs,
                ProcessUsage::readProc(QStringLiteral("/proc/loadavg")).trimmed().constData());
    std::fflush(stdout);
    std::vector<RunResult::Run> runs;
    for (int r = 0; r < options.runs; ++r) {
        // The order alternates, so a load that changes over the runs weighs on both paths alike.
        QStringList order = options.paths;
        if (r % 2) std::reverse(order.begin(), order.end());
        for (const QString& path : order) {
            std::printf("run %d, ", r + 1);
            std::fflush(stdout);
            const auto run = runOnce(options, path, fixtures);
            if (!run) {
                std::fprintf(stderr, "followingCpu: the %s run failed\n", qPrintable(path));
                return 1;
            }
            runs.push_back(*run);
        }
    }
    QStringList names;
    for (const QString& path : options.paths)
        names << (path == QLatin1String("system") ? QStringLiteral("sound server") : QStringLiteral("scripted"));
    std::printf("median of %d run(s) of each path (%% of one core; wake-ups are context switches):\n", options.runs);
    RunResult::printTable(runs, names);
    std::printf("load average at the end: %s\n", ProcessUsage::readProc(QStringLiteral("/proc/loadavg")).trimmed().constData());
    if (windowManager.state() != QProcess::NotRunning) {
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options;
    {
        QStringList args;
        for (int k = 1; k < argc; ++k) args << QString::fromLocal8Bit(argv[k]);
        options = parse(args);
    }
    if (!options) {
        std::fprintf(stderr, "usage: followingCpu [--runs N] [--microphone both|scripted|system] [--reading keynote|short] "
                             "[--closed S] [--silent S] [--rate HZ] [--threads]\n");
        return 2;
    }
    if (options->runPath.isEmpty()) {
        QCoreApplication application(argc, argv);
        return bench(*options);
    }

    // One run: a private home, so the settings, the library and the logs of this run go nowhere else.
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
    ApplicationRun::Options run;
    run.systemMicrophone = options->runPath == QLatin1String("system");
    run.fixtures = options->fixtures;
    run.closedSeconds = options->closedSeconds;
    run.silentSeconds = options->silentSeconds;
    run.showThreads = options->showThreads;
    return ApplicationRun::run(run);
}
