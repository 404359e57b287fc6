/*
 * Turns JSON rows, one for each reading, into a Markdown table. table() fills a Pool for every
 * value of a grouping field and one more for all rows; Pool::add sums counts and collects lags,
 * and Pool::line works out shares and quantiles only at the end, so a long reading weighs more
 * than a short one. The measured values use the keys of Report::json in FollowingRun.h; voice,
 * variant and script have to be put into each row besides.
 */
#pragma once

// The evaluation's table: the readings' results pooled per voice, per variant and over all,
// against the goals of voice following.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace EvaluationTable {

struct Pool {
    int readings = 0, words = 0, within = 0, reached = 0, jumps = 0, heldJumps = 0, resyncs = 0, resyncsLate = 0;
    int worstResync = 0;
    double audio = 0.0, cpu = 0.0, longestHeld = 0.0;
    std::vector<double> lags;

    void add(const QJsonObject& row) {
        ++readings;
        words += row.value(QStringLiteral("words")).toInt();
        within += row.value(QStringLiteral("within")).toInt();
        reached += row.value(QStringLiteral("reached")).toInt();
        jumps += row.value(QStringLiteral("wrongJumps")).toInt();
        for (const auto& jump : row.value(QStringLiteral("jumps")).toArray()) {
            const double held = jump.toObject().value(QStringLiteral("held")).toDouble();
            if (held > 0.5) ++heldJumps;
            longestHeld = std::max(longestHeld, held);
        }
        for (const auto& r : row.value(QStringLiteral("resyncWords")).toArray()) {
            ++resyncs;
            const int words = r.toInt();
            // A negative count means the tracker never came back, so it is late like any count
            // above 3: 2, 5 and −1 give one in time out of three.
            if (words < 0 || words > 3) ++resyncsLate;
            // 999 stands for "never" and sticks: a later 4 gives max(999, 4) = 999.
            worstResync = words < 0 ? 999 : std::max(worstResync, words);
        }
        audio += row.value(QStringLiteral("audioSeconds")).toDouble();
        cpu += row.value(QStringLiteral("cpuSeconds")).toDouble();
        for (const auto& lag : row.value(QStringLiteral("lagsMs")).toArray()) lags.push_back(lag.toDouble());
    }

    double quantile(double q) const {
        if (lags.empty()) return 0.0;
        std::vector<double> sorted = lags;
        std::sort(sorted.begin(), sorted.end());
        // Interpolates between the two nearest ranks; q has to lie in 0 to 1. Lags of 100, 200,
        // 300 and 400 with q = 0.9 give at = 2.7, so 300 + 100 × 0.7 = 370.
        const double at = q * double(sorted.size() - 1);
        const auto low = std::size_t(std::floor(at));
        const auto high = std::min(sorted.size() - 1, low + 1);
        return sorted[low] + (sorted[high] - sorted[low]) * (at - double(low));
    }

    QString line(const QString& name) const {
        const double share = words ? 100.0 * within / words : 0.0;
        const double perThousand = words ? 1000.0 * jumps / words : 0.0;
        // Each arg() fills the lowest marker number left, so the calls have to follow the
        // numbering.
        return QStringLiteral("| %1 | %2 | %3 | %4 % | %5 % | %6 (%7/1000) | %8 (%9 s) | %10/%11 (worst %12) | %13 | %14 | %15 |\n")
            .arg(name)
            .arg(readings)
            .arg(words)
            .arg(share, 0, 'f', 1)
            .arg(words ? 100.0 * reached / words : 0.0, 0, 'f', 1)
            .arg(jumps)
            .arg(perThousand, 0, 'f', 1)
            .arg(heldJumps)
            .arg(longestHeld, 0, 'f', 1)
            .arg(resyncs - resyncsLate)
            .arg(resyncs)
            .arg(worstResync == 999 ? QStringLiteral("never") : QString::number(worstResync))
            .arg(std::lround(quantile(0.5)))
            .arg(std::lround(quantile(0.9)))
            .arg(audio > 0 ? cpu / audio : 0.0, 0, 'f', 3);
    }
};

inline QString table(const std::vector<QJsonObject>& rows) {
    QString out;
    out += QStringLiteral("| readings | n | script words | within ±2 | reached | wrong jumps | held > 0.5 s (longest) | "
                          "re-sync ≤ 3 words | median lag ms | p90 lag ms | CPU s per audio s |\n");
    out += QStringLiteral("|---|---|---|---|---|---|---|---|---|---|---|\n");
    // Each row lands in exactly one pool per field, so a field's counts add up to those of the
    // last line. Keys keep the order in which they first appear.
    auto group = [&](const QString& field) {
        QStringList keys;
        for (const QJsonObject& row : rows) {
            const QString key = row.value(field).toString();
            if (!keys.contains(key)) keys << key;
        }
        for (const QString& key : keys) {
            Pool pool;
            for (const QJsonObject& row : rows)
                if (row.value(field).toString() == key) pool.add(row);
            out += pool.line(key);
        }
    };
    group(QStringLiteral("voice"));
    group(QStringLiteral("variant"));
    group(QStringLiteral("script"));
    Pool all;
    for (const QJsonObject& row : rows) all.add(row);
    out += all.line(QStringLiteral("**all**"));
    return out;
}

}  // namespace EvaluationTable
