// followingEndToEnd: how closely voice following keeps up with a reader, measured over the
// whole chain (scripted audio → voice input → system speech engine → aligner) on a simulated
// clock. A developer's tool, not part of the application.
//
//   followingEndToEnd SCRIPT.txt AUDIO.wav WORDS.tsv   one reading; WORDS.tsv holds one spoken
//                                                      word a line: word, start s, end s, script
//                                                      word index (−1 when not in the script)
//   followingEndToEnd [--fixtures FOLDER]              makes the built-in readings (verbatim, a
//                                                      skipped sentence, a re-read one, ad-libbed
//                                                      words) with flite and sox and runs them all
//   followingEndToEnd --evaluate FOLDER [--share K/N] [--only TEXT]
//                                                      the evaluation: five real-length scripts,
//                                                      each read in six ways by four voices (made
//                                                      once into FOLDER and reused), then the table
//                                                      of all of them; with --share only every N-th
//                                                      reading from the K-th (to run shares side by
//                                                      side), with --only those whose name holds TEXT
//   followingEndToEnd --table RESULTS...               the table of the JSON lines of earlier runs
//
// Prints one JSON object per reading (with every wrong jump: where from, where to, where the
// reader was, how long the tracker stayed away, and the recogniser's latest results before it)
// and a one-line summary of each.

#include "EvaluationReadings.h"
#include "EvaluationTable.h"
#include "FollowingFixtures.h"
#include "FollowingRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

namespace {

int report(const QString& name, const FollowingRun::Report& result, QStringList& summaries) {
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(result.error));
        return 1;
    }
    std::printf("%s\n", QJsonDocument(result.json(name)).toJson(QJsonDocument::Compact).constData());
    summaries << result.summary(name);
    return 0;
}

double cpuSeconds() {
    double total = 0.0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// The evaluation, or the given share of it. Returns the number of readings that failed to run.
int evaluate(const QString& folder, int share, int shares, const QString& only, QStringList& summaries,
             std::vector<QJsonObject>& results) {
    int failures = 0, index = 0;
    for (const auto& script : EvaluationScripts::scripts()) {
        for (const QString& variant : EvaluationReadings::variants()) {
            for (const QString& voice : EvaluationReadings::voices()) {
                const QString name = EvaluationReadings::readingName(script, variant, voice);
                if (index++ % shares != share || !name.contains(only)) continue;
                QString error;
                if (!EvaluationReadings::make(script, variant, voice, folder, &error)) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error));
                    ++failures;
                    continue;
                }
                const auto truth = FollowingFixtures::readTable(folder + QLatin1Char('/') + name + ".tsv", &error);
                if (!truth) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    ++failures;
                    continue;
                }
                const double before = cpuSeconds();
                auto result = FollowingRun::run(EvaluationScripts::text(script), folder + QLatin1Char('/') + name + ".wav",
                                                *truth);
                result.cpuSeconds = cpuSeconds() - before;
                if (!result.error.isEmpty()) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(result.error));
                    ++failures;
                    continue;
                }
                QJsonObject row = result.json(name);
                row.insert(QStringLiteral("script"), script.name);
                row.insert(QStringLiteral("variant"), variant);
                row.insert(QStringLiteral("voice"), voice);
                std::printf("%s\n", QJsonDocument(row).toJson(QJsonDocument::Compact).constData());
                summaries << result.summary(name);
                results.push_back(row);
                std::fflush(stdout);
            }
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QStringList summaries;
    int failures = 0;
    if (args.size() == 3) {
        QFile script(args[0]);
        if (!script.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[0]));
            return 2;
        }
        QString error;
        const auto truth = FollowingFixtures::readTable(args[2], &error);
        if (!truth) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        failures += report(args[1], FollowingRun::run(QString::fromUtf8(script.readAll()), args[1], *truth), summaries);
    } else if (args.isEmpty() || (args.size() == 2 && args[0] == QLatin1String("--fixtures"))) {
        QTemporaryDir temporary;
        const QString folder = args.size() == 2 ? args[1] : temporary.path();
        for (const auto& reading : FollowingFixtures::readings()) {
            QString error;
            if (!FollowingFixtures::make(reading, folder, &error)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(reading.name), qPrintable(error));
                return 2;
            }
            const auto truth = FollowingFixtures::readTable(folder + QLatin1Char('/') + reading.name + ".tsv", &error);
            if (!truth) return 2;
            failures += report(reading.name,
                               FollowingRun::run(FollowingFixtures::scriptText(),
                                                 folder + QLatin1Char('/') + reading.name + ".wav", *truth),
                               summaries);
        }
    } else if (args.size() >= 2 && args[0] == QLatin1String("--evaluate")) {
        int share = 0, shares = 1;
        QString only;
        for (qsizetype k = 2; k + 1 < args.size(); k += 2) {
            if (args[k] == QLatin1String("--share")) {
                const QStringList parts = args[k + 1].split(QLatin1Char('/'));
                if (parts.size() == 2) {
                    share = parts[0].toInt();
                    shares = std::max(1, parts[1].toInt());
                }
            } else if (args[k] == QLatin1String("--only")) {
                only = args[k + 1];
            }
        }
        std::vector<QJsonObject> results;
        failures += evaluate(args[1], share, shares, only, summaries, results);
        for (const QString& line : summaries) std::printf("%s\n", qPrintable(line));
        std::printf("%s", qPrintable(EvaluationTable::table(results)));
        return failures ? 1 : 0;
    } else if (args.size() >= 2 && args[0] == QLatin1String("--table")) {
        std::vector<QJsonObject> results;
        for (const QString& path : args.mid(1)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 2;
            }
            while (!file.atEnd()) {
                const QJsonDocument line = QJsonDocument::fromJson(file.readLine());
                if (line.isObject() && line.object().contains(QStringLiteral("variant"))) results.push_back(line.object());
            }
        }
        std::printf("%s", qPrintable(EvaluationTable::table(results)));
        return 0;
    } else {
        std::fprintf(stderr, "usage: followingEndToEnd [SCRIPT.txt AUDIO.wav WORDS.tsv | --fixtures FOLDER | "
                             "--evaluate FOLDER [--share K/N] [--only TEXT] | --table RESULTS...]\n");
        return 2;
    }
    for (const QString& line : summaries) std::printf("%s\n", qPrintable(line));
    return failures ? 1 : 0;
}
