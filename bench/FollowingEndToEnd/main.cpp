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
//
// Prints one JSON object per reading (with every wrong jump: where from, where to, where the
// reader was, and the recogniser's latest results before it) and a one-line summary of each.

#include "FollowingFixtures.h"
#include "FollowingRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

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
    } else {
        std::fprintf(stderr, "usage: followingEndToEnd [SCRIPT.txt AUDIO.wav WORDS.tsv | --fixtures FOLDER]\n");
        return 2;
    }
    for (const QString& line : summaries) std::printf("%s\n", qPrintable(line));
    return failures ? 1 : 0;
}
