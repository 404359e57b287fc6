/*
 * Makes speech with known word times and reads those times back. readings() lists sentence orders
 * over one fixed script; make() speaks one of them as a single utterance, takes the times from
 * flite's own result, pairs them by position with the script words and writes sound and table;
 * readTable() loads such a table again. Script words are numbered from 0 through the whole script,
 * and sentenceStarts() and make() have to split at spaces alike to agree on the numbers.
 */
#pragma once

// Readings of a short script made with flite (its US English voice "slt"), with the time of
// every spoken word and the script word it reads, resampled with sox -R so runs repeat exactly.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <vector>

extern "C" {
#include <flite/flite.h>
// Comes from the voice's own library, not from flite.h, so it is declared here; inside extern "C"
// so the linker finds the C name.
cst_voice* register_cmu_us_slt(const char* voxdir);
}

namespace FollowingFixtures {

// One spoken word of a reading: when it sounds and the script word it reads (−1: not in the script).
struct TruthWord {
    QString word;
    double start = 0.0;
    double end = 0.0;
    int scriptWord = -1;
};

inline const QStringList& scriptSentences() {
    // Each word between spaces has to be spoken as one word. Digits would break that, as flite
    // reads a number out as several words and make() then refuses the reading.
    static const QStringList sentences = {
        QStringLiteral("Good morning everyone and thank you for joining us today."),
        QStringLiteral("We have spent the last year building a quieter way to present."),
        QStringLiteral("The prompter follows your voice while you read your notes aloud."),
        QStringLiteral("When you pause it waits for you, and when you skip ahead it finds you again."),
        QStringLiteral("Most speakers never look at the screen once they trust it."),
        QStringLiteral("Our team tested it in small rooms and on large stages."),
        QStringLiteral("Today we want to show you how it feels in practice."),
        QStringLiteral("Let us begin with a short story about a nervous speaker."),
    };
    return sentences;
}

inline QString scriptText() { return scriptSentences().join(QLatin1Char(' ')); }

// A reading: sentence indices, or text not in the script.
struct Piece {
    // From 0 up it picks a sentence and adLib is ignored; −1 means adLib is spoken. make() does
    // not check the upper bound.
    int sentence = -1;
    QString adLib;
};

struct Reading {
    QString name;
    std::vector<Piece> pieces;
};

inline std::vector<Reading> readings() {
    std::vector<Reading> out;
    Reading verbatim{QStringLiteral("verbatim"), {}};
    for (int s = 0; s < int(scriptSentences().size()); ++s) verbatim.pieces.push_back({s, {}});
    out.push_back(verbatim);
    Reading skip{QStringLiteral("skip"), {}};
    // Leaves out sentence 3, so the reader goes from script word 32 straight to 49.
    for (int s : {0, 1, 2, 4, 5, 6, 7}) skip.pieces.push_back({s, {}});
    out.push_back(skip);
    Reading reread{QStringLiteral("reread"), {}};
    // Reads sentence 3 twice, so the reader goes from script word 48 back to 33.
    for (int s : {0, 1, 2, 3, 3, 4, 5, 6, 7}) reread.pieces.push_back({s, {}});
    out.push_back(reread);
    Reading adlib{QStringLiteral("adlib"), {}};
    for (int s : {0, 1, 2}) adlib.pieces.push_back({s, {}});
    adlib.pieces.push_back({-1, QStringLiteral("Honestly, I was sceptical at first.")});
    for (int s : {3, 4, 5, 6, 7}) adlib.pieces.push_back({s, {}});
    out.push_back(adlib);
    return out;
}

// Lower-case letters and apostrophes of a word.
inline QString bare(const QString& word) {
    QString out;
    for (QChar c : word.toLower())
        if (c.isLetter() || c == QLatin1Char('\'')) out += c;
    return out;
}

// The first script word of each sentence.
inline std::vector<int> sentenceStarts() {
    std::vector<int> starts;
    int at = 0;
    for (const QString& sentence : scriptSentences()) {
        // Stored before the sentence's own words are added: lengths of 10, 12 and 11 give starts
        // 0, 10, 22 and 33.
        starts.push_back(at);
        at += int(sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    }
    return starts;
}

// Makes `<folder>/<name>.wav` (48 kHz mono) and `<folder>/<name>.tsv` (word, start, end, script
// word) for the reading, and `<folder>/script.txt`. False with the reason in `error`.
inline bool make(const Reading& reading, const QString& folder, QString* error) {
    // Set up once per process, with flite_init() before the voice is registered. A failure is kept
    // too, so later calls fail the same way.
    static cst_voice* voice = [] {
        flite_init();
        return register_cmu_us_slt(nullptr);
    }();
    if (!voice) {
        *error = QStringLiteral("flite's voice could not be made");
        return false;
    }
    QDir().mkpath(folder);
    {
        QFile script(folder + QStringLiteral("/script.txt"));
        if (!script.open(QIODevice::WriteOnly)) return *error = QStringLiteral("cannot write the script"), false;
        script.write(scriptText().toUtf8() + "\n");
    }
    // The expected words in order, with their script words.
    std::vector<std::pair<QString, int>> expected;
    QStringList text;
    const auto starts = sentenceStarts();
    for (const Piece& piece : reading.pieces) {
        const QString said = piece.sentence >= 0 ? scriptSentences()[piece.sentence] : piece.adLib;
        text << said;
        const QStringList words = said.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Word k of a sentence is its start plus k: the third word of sentence 2 is 22 + 2 = 24.
        for (int k = 0; k < int(words.size()); ++k)
            expected.emplace_back(bare(words[k]), piece.sentence >= 0 ? starts[piece.sentence] + k : -1);
    }
    cst_utterance* utterance = flite_synth_text(text.join(QLatin1Char(' ')).toUtf8().constData(), voice);
    if (!utterance) return *error = QStringLiteral("flite made nothing"), false;
    std::vector<TruthWord> truth;
    for (cst_item* word = relation_head(utt_relation(utterance, "Word")); word; word = item_next(word)) {
        TruthWord t;
        t.word = QString::fromUtf8(item_feat_string(word, "name"));
        // A flite segment stores only its end time, so a word starts where the segment before its
        // first one ends; for the first word that is the opening silence. The end is that of the
        // last segment in the last syllable.
        t.start = ffeature_float(word, "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
        t.end = ffeature_float(word, "R:SylStructure.daughtern.daughtern.R:Segment.end");
        truth.push_back(t);
    }
    // The lists are paired by index below, so one word more or less would give wrong script words
    // to all that follow.
    if (truth.size() != expected.size()) {
        delete_utterance(utterance);
        *error = QStringLiteral("flite spoke %1 words, the reading has %2").arg(truth.size()).arg(expected.size());
        return false;
    }
    for (std::size_t k = 0; k < truth.size(); ++k) truth[k].scriptWord = expected[k].second;

    const QString raw = folder + QStringLiteral("/") + reading.name + QStringLiteral(".16k.wav");
    const QString wav = folder + QStringLiteral("/") + reading.name + QStringLiteral(".wav");
    // The wave belongs to the utterance, so it has to be saved before the utterance is deleted.
    cst_wave_save_riff(utt_wave(utterance), raw.toUtf8().constData());
    delete_utterance(utterance);
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) return *error = QStringLiteral("sox is not installed"), false;
    // -r stands after the input file and so sets the output's rate. execute() gives a negative
    // number if sox cannot start or crashes, so the test for non-zero catches that as well.
    if (QProcess::execute(sox, {QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("48000"), wav}) != 0)
        return *error = QStringLiteral("sox failed"), false;
    QFile::remove(raw);

    // Written last, so a failed synthesis or resampling leaves no new table.
    QFile table(folder + QStringLiteral("/") + reading.name + QStringLiteral(".tsv"));
    if (!table.open(QIODevice::WriteOnly)) return *error = QStringLiteral("cannot write the word table"), false;
    QTextStream out(&table);
    for (const TruthWord& t : truth)
        out << t.word << '\t' << QString::number(t.start, 'f', 3) << '\t' << QString::number(t.end, 'f', 3) << '\t'
            << t.scriptWord << '\n';
    return true;
}

// Reads a word table: one word a line, "word<TAB>start<TAB>end<TAB>script word" (−1: not in the script).
inline std::optional<std::vector<TruthWord>> readTable(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return *error = QStringLiteral("cannot read ") + path, std::nullopt;
    std::vector<TruthWord> words;
    int number = 0;
    while (!file.atEnd()) {
        // Counts blank lines too, so the number in an error is the line's place in the file.
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty()) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool ok1 = false, ok2 = false, ok3 = false;
        TruthWord t;
        // With any other number of fields the three flags stay false, and the line is refused like
        // one with a bad number.
        if (fields.size() == 4) {
            t.word = fields[0];
            t.start = fields[1].toDouble(&ok1);
            t.end = fields[2].toDouble(&ok2);
            t.scriptWord = fields[3].toInt(&ok3);
        }
        if (!ok1 || !ok2 || !ok3) return *error = QStringLiteral("bad line %1 in %2").arg(number).arg(path), std::nullopt;
        words.push_back(t);
    }
    // An empty file gives an empty list, not an error. Rows keep the file's order, which has to be
    // the spoken order because FollowingRun::measure looks ahead by index.
    return words;
}

}  // namespace FollowingFixtures
