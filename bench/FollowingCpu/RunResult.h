#pragma once

// What one run of the application measured (one microphone path, one launch), as the run
// prints it for the person at the terminal and hands it to the bench as one JSON line, and the
// table of the medians of several runs, state by state and path by path.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace RunResult {

// One state of the program over a stretch of time: processor time as a share of one core and
// wake-ups (context switches) a second, of the application and of its recogniser helper.
struct Phase {
    QString name;
    double seconds = 0.0;
    double appPercent = 0.0;
    double appWakes = 0.0;
    std::optional<double> helperPercent;  // none when no helper ran through the whole phase
    std::optional<double> helperWakes;
    double framesPerSecond = 0.0;  // the prompter view's frames, painted or presented

    double totalPercent() const { return appPercent + helperPercent.value_or(0.0); }
};

// How the tracked word kept up with the reading.
struct Lag {
    double medianMs = 0.0, p90Ms = 0.0;
    int reached = 0, words = 0;
    double withinTwo = 0.0;  // share of read words the tracker was within two words of
};

struct Run {
    QString path;       // "scripted" or "sound server"
    QString loadStart;  // /proc/loadavg when the run began
    std::vector<Phase> phases;
    double movingFps = 0.0;    // frames a second while the text moves
    double movingShare = 0.0;  // share of the following phase the text moved
    Lag lag;
};

inline const QStringList& stateNames() {
    static const QStringList names = {QStringLiteral("closed"), QStringLiteral("open, silent"),
                                      QStringLiteral("following"), QStringLiteral("closed again")};
    return names;
}

inline QJsonValue optional(const std::optional<double>& value) { return value ? QJsonValue(*value) : QJsonValue(); }
inline std::optional<double> optional(const QJsonValue& value) {
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

inline QByteArray toJson(const Run& run) {
    QJsonArray phases;
    for (const Phase& p : run.phases)
        phases.append(QJsonObject{{QStringLiteral("name"), p.name},
                                  {QStringLiteral("seconds"), p.seconds},
                                  {QStringLiteral("appPercent"), p.appPercent},
                                  {QStringLiteral("appWakes"), p.appWakes},
                                  {QStringLiteral("helperPercent"), optional(p.helperPercent)},
                                  {QStringLiteral("helperWakes"), optional(p.helperWakes)},
                                  {QStringLiteral("framesPerSecond"), p.framesPerSecond}});
    const QJsonObject lag{{QStringLiteral("medianMs"), run.lag.medianMs}, {QStringLiteral("p90Ms"), run.lag.p90Ms},
                          {QStringLiteral("reached"), run.lag.reached},   {QStringLiteral("words"), run.lag.words},
                          {QStringLiteral("withinTwo"), run.lag.withinTwo}};
    const QJsonObject object{{QStringLiteral("path"), run.path},
                             {QStringLiteral("loadStart"), run.loadStart},
                             {QStringLiteral("phases"), phases},
                             {QStringLiteral("movingFps"), run.movingFps},
                             {QStringLiteral("movingShare"), run.movingShare},
                             {QStringLiteral("lag"), lag}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline std::optional<Run> fromJson(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Run run;
    run.path = object.value(QStringLiteral("path")).toString();
    run.loadStart = object.value(QStringLiteral("loadStart")).toString();
    for (const QJsonValue& value : object.value(QStringLiteral("phases")).toArray()) {
        const QJsonObject p = value.toObject();
        run.phases.push_back({p.value(QStringLiteral("name")).toString(), p.value(QStringLiteral("seconds")).toDouble(),
                              p.value(QStringLiteral("appPercent")).toDouble(), p.value(QStringLiteral("appWakes")).toDouble(),
                              optional(p.value(QStringLiteral("helperPercent"))),
                              optional(p.value(QStringLiteral("helperWakes"))),
                              p.value(QStringLiteral("framesPerSecond")).toDouble()});
    }
    run.movingFps = object.value(QStringLiteral("movingFps")).toDouble();
    run.movingShare = object.value(QStringLiteral("movingShare")).toDouble();
    const QJsonObject lag = object.value(QStringLiteral("lag")).toObject();
    run.lag = {lag.value(QStringLiteral("medianMs")).toDouble(), lag.value(QStringLiteral("p90Ms")).toDouble(),
               lag.value(QStringLiteral("reached")).toInt(), lag.value(QStringLiteral("words")).toInt(),
               lag.value(QStringLiteral("withinTwo")).toDouble()};
    return run;
}

inline QString number(const std::optional<double>& value, int decimals) {
    return value ? QString::number(*value, 'f', decimals) : QStringLiteral("-");
}

inline void printRun(const Run& run) {
    std::printf("  %-13s %7s %7s %9s %8s %12s %15s %9s\n", "state", "seconds", "app %", "helper %", "total %",
                "app wakes/s", "helper wakes/s", "frames/s");
    for (const Phase& p : run.phases)
        std::printf("  %-13s %7.1f %7.2f %9s %8.2f %12.0f %15s %9.1f\n", qPrintable(p.name), p.seconds, p.appPercent,
                    qPrintable(number(p.helperPercent, 2)), p.totalPercent(), p.appWakes,
                    qPrintable(number(p.helperWakes, 0)), p.framesPerSecond);
    std::printf("  while the text moves: %.1f frames/s (it moved %.0f %% of the following phase)\n", run.movingFps,
                run.movingShare * 100.0);
    std::printf("  tracked word: median lag %.0f ms, p90 %.0f ms, %d of %d words reached, %.0f %% within ±2\n",
                run.lag.medianMs, run.lag.p90Ms, run.lag.reached, run.lag.words, run.lag.withinTwo * 100.0);
}

inline std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The median of `value` over the runs of one path (a run that lacks it is left out).
template <typename Value>
std::optional<double> medianOver(const std::vector<Run>& runs, const QString& path, Value value) {
    std::vector<double> values;
    for (const Run& run : runs)
        if (run.path == path)
            if (const std::optional<double> v = value(run)) values.push_back(*v);
    return median(values);
}

inline const Phase* phase(const Run& run, const QString& name) {
    for (const Phase& p : run.phases)
        if (p.name == name) return &p;
    return nullptr;
}

// The table of every state by path: the median over the runs of each path.
inline void printTable(const std::vector<Run>& runs, const QStringList& paths) {
    std::printf("  %-13s %-13s %7s %9s %8s %12s %15s %9s\n", "state", "microphone", "app %", "helper %", "total %",
                "app wakes/s", "helper wakes/s", "frames/s");
    for (const QString& state : stateNames()) {
        for (const QString& path : paths) {
            const auto of = [&](auto field) {
                return medianOver(runs, path, [&](const Run& run) -> std::optional<double> {
                    const Phase* p = phase(run, state);
                    if (!p) return std::nullopt;
                    return field(*p);
                });
            };
            const auto app = of([](const Phase& p) -> std::optional<double> { return p.appPercent; });
            if (!app) continue;
            std::printf("  %-13s %-13s %7.2f %9s %8s %12s %15s %9s\n", qPrintable(state), qPrintable(path), *app,
                        qPrintable(number(of([](const Phase& p) { return p.helperPercent; }), 2)),
                        qPrintable(number(of([](const Phase& p) -> std::optional<double> { return p.totalPercent(); }), 2)),
                        qPrintable(number(of([](const Phase& p) -> std::optional<double> { return p.appWakes; }), 0)),
                        qPrintable(number(of([](const Phase& p) { return p.helperWakes; }), 0)),
                        qPrintable(number(of([](const Phase& p) -> std::optional<double> { return p.framesPerSecond; }), 1)));
        }
    }
    for (const QString& path : paths) {
        const auto of = [&](auto field) { return number(medianOver(runs, path, field), 0); };
        std::printf("  %-13s while the text moves %s frames/s; tracked word: median lag %s ms, p90 %s ms, %s %% within ±2\n",
                    qPrintable(path), qPrintable(number(medianOver(runs, path, [](const Run& r) -> std::optional<double> {
                                                            return r.movingFps;
                                                        }),
                                                        1)),
                    qPrintable(of([](const Run& r) -> std::optional<double> { return r.lag.medianMs; })),
                    qPrintable(of([](const Run& r) -> std::optional<double> { return r.lag.p90Ms; })),
                    qPrintable(of([](const Run& r) -> std::optional<double> { return r.lag.withinTwo * 100.0; })));
    }
}

}  // namespace RunResult
