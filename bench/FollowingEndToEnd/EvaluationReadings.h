/*
 * Turns a script, a variant name and a voice name into a sound file and a table of when each
 * sounding word is spoken. make() drives it all: pieces() lays out the stretches of speech,
 * fliteSpeech() or espeakSpeech() voices each one with word times counted from its own start, and
 * make() shifts those times by the audio already joined. The joined audio is written at the
 * voice's own rate, resampled by sox, and the table follows last. Both synthesisers are started
 * once per process, on first use, and kept in function statics. Failures travel up as false with
 * the reason in *error.
 */
#pragma once

// Readings of the evaluation scripts in six ways (verbatim, a skipped sentence, re-read
// sentences, ad-libs, substituted words, a long pause) by four synthetic voices (flite's slt,
// rms and kal16, and espeak-ng's en-us), with the time of every spoken script word. Each piece
// (a sentence, part of one, or an ad-lib) is synthesised alone and the pieces are joined with
// short gaps, so the truth of every word comes from the synthesiser itself: flite's segment
// times, espeak-ng's word events (their ends trimmed of the silence before the next word).

#include "EvaluationScripts.h"
#include "FollowingFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <espeak-ng/speak_lib.h>
#include <flite/flite.h>
// Declared by hand with C linkage, so that the names match the symbols in flite's voice libraries.
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
}

namespace EvaluationReadings {

using FollowingFixtures::TruthWord;
using EvaluationScripts::Script;

// "espeak" is the one name that make() sends to espeakSpeech(); the others must be known to
// fliteVoice(), which a new flite voice has to be added to as well.
inline const QStringList& voices() {
    static const QStringList names = {QStringLiteral("slt"), QStringLiteral("rms"), QStringLiteral("kal16"),
                                      QStringLiteral("espeak")};
    return names;
}

// pieces() compares against these exact names; a name it does not know matches no branch and
// yields the plain reading.
inline const QStringList& variants() {
    static const QStringList names = {QStringLiteral("verbatim"), QStringLiteral("skip"),   QStringLiteral("reread"),
                                      QStringLiteral("adlib"),    QStringLiteral("substitute"), QStringLiteral("pause")};
    return names;
}

// One stretch of speech: its words, the script word each reads (−1: not in the script), and the
// silence after it.
struct Piece {
    QStringList words;
    // Runs parallel to words: both lists have the same length, and whatever cuts or replaces in
    // one must do so in the other.
    QList<int> scriptWords;
    // In seconds; make() writes it as zero samples.
    double pauseAfter = 0.3;
};

// The pieces of one reading of a script.
inline std::vector<Piece> pieces(const Script& script, const QString& variant) {
    const QStringList sentences = EvaluationScripts::sentences(script);
    const int n = int(sentences.size());
    std::vector<Piece> sentencePieces;
    // Script index of the next sentence's first word. Sentences of 5 and 7 words get 0 to 4 and 5
    // to 11. The numbering is finished before any variant is applied, so a skipped or repeated
    // sentence leaves the other indices as they were.
    int at = 0;
    for (const QString& sentence : sentences) {
        Piece piece;
        piece.words = sentence.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int k = 0; k < piece.words.size(); ++k) piece.scriptWords << at + k;
        at += int(piece.words.size());
        sentencePieces.push_back(piece);
    }
    // The modulo reuses ad-libs when the script has fewer than are asked for; the list must not be
    // empty, as the remainder by zero is undefined.
    auto adLib = [&](int k) {
        Piece piece;
        piece.words = script.adLibs[k % script.adLibs.size()].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int j = 0; j < piece.words.size(); ++j) piece.scriptWords << -1;
        return piece;
    };
    std::vector<Piece> out;
    for (int s = 0; s < n; ++s) {
        Piece piece = sentencePieces[s];
        // With 9 sentences this drops number 4, counted from 0; the next piece then starts at a
        // script index that jumps over the dropped words.
        if (variant == QLatin1String("skip") && s == n / 2) continue;
        if (variant == QLatin1String("reread") && s == (2 * n) / 3) {
            // Halfway through the sentence the reader starts it again.
            Piece half = piece;
            // Rounds down, so 7 words give a false start of 3. The full sentence still follows
            // below with the same script indices, which therefore appear twice in the table.
            const int keep = int(piece.words.size()) / 2;
            half.words = half.words.mid(0, keep);
            half.scriptWords = half.scriptWords.mid(0, keep);
            half.pauseAfter = 0.4;
            out.push_back(half);
        }
        if (variant == QLatin1String("substitute")) {
            for (const auto& [from, to] : script.substitutions) {
                // Matches a whole token, punctuation included, because sentences are split at
                // spaces only.
                const qsizetype k = piece.words.indexOf(from);
                if (k < 0) continue;
                bool earlier = false;  // only the script's first occurrence
                // Looks in the untouched sentences, not in the output, so a word already
                // substituted earlier still counts as the first occurrence and later ones are left
                // alone.
                for (int t = 0; t < s; ++t) earlier = earlier || sentencePieces[t].words.contains(from);
                if (earlier) continue;
                piece.words[k] = to;
                piece.scriptWords[k] = -1;
            }
        }
        if (variant == QLatin1String("pause") && s == n / 2) piece.pauseAfter = 6.0;
        out.push_back(piece);
        // The whole sentence once more.
        if (variant == QLatin1String("reread") && s == n / 3) out.push_back(piece);
        // With 8 sentences the ad-libs 0, 1 and 2 follow sentences 2, 4 and 6. In a very short
        // script some of these positions coincide, and just one ad-lib is inserted there.
        if (variant == QLatin1String("adlib") && (s == n / 4 || s == n / 2 || s == (3 * n) / 4))
            out.push_back(adLib(s == n / 4 ? 0 : s == n / 2 ? 1 : 2));
    }
    return out;
}

// Synthesised speech of one piece: mono samples at `rate` and, for every word of the piece,
// when it sounds (seconds from the start of the samples; a word that makes no sound is left out).
struct Speech {
    std::vector<float> samples;
    int rate = 0;
    // The synthesisers append to this list, so each call needs a fresh Speech.
    std::vector<TruthWord> words;
};

// Statics are initialised in order, so flite_init() has run before the first voice is registered.
// The voices stay registered for the life of the process and callers must not free them; an
// unknown name gives null.
inline cst_voice* fliteVoice(const QString& name) {
    static bool started = [] {
        flite_init();
        return true;
    }();
    (void)started;
    static cst_voice* slt = register_cmu_us_slt(nullptr);
    static cst_voice* rms = register_cmu_us_rms(nullptr);
    static cst_voice* kal16 = register_cmu_us_kal16(nullptr);
    if (name == QLatin1String("slt")) return slt;
    if (name == QLatin1String("rms")) return rms;
    if (name == QLatin1String("kal16")) return kal16;
    return nullptr;
}

// Pairs flite's tokens with the piece's words by position. One token may be spoken as several
// words, as a number is, so its time runs from the first sounding word's start to the last one's
// end.
inline bool fliteSpeech(const QString& voiceName, const Piece& piece, Speech* out, QString* error) {
    cst_voice* voice = fliteVoice(voiceName);
    if (!voice) return *error = QStringLiteral("no flite voice ") + voiceName, false;
    cst_utterance* utterance = flite_synth_text(piece.words.join(QLatin1Char(' ')).toUtf8().constData(), voice);
    if (!utterance) return *error = QStringLiteral("flite made nothing"), false;
    int index = 0;
    for (cst_item* token = relation_head(utt_relation(utterance, "Token")); token; token = item_next(token), ++index) {
        double start = -1.0, end = -1.0;
        for (cst_item* word = item_daughter(token); word; word = item_next(word)) {
            // The start is the end of the segment before the word's first one, since flite's
            // segments store only where they end.
            const double s = ffeature_float(word, "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
            const double e = ffeature_float(word, "R:SylStructure.daughtern.daughtern.R:Segment.end");
            // No end time means the word has no sounding segments; it must not set the token's
            // start or end.
            if (e <= 0.0) continue;
            if (start < 0.0) start = s;
            end = e;
        }
        if (index >= piece.words.size()) break;
        if (end > start && start >= 0.0)
            out->words.push_back({piece.words[index], start, end, piece.scriptWords[index]});
    }
    // With fewer tokens than words the pairing by position no longer holds, so the piece is
    // refused rather than given wrong times.
    if (index != piece.words.size()) {
        delete_utterance(utterance);
        return *error = QStringLiteral("flite read %1 tokens in \"%2\"").arg(index).arg(piece.words.join(' ')), false;
    }
    const cst_wave* wave = utt_wave(utterance);
    out->rate = wave->sample_rate;
    out->samples.resize(std::size_t(wave->num_samples));
    // The wave belongs to the utterance, so the samples are copied out before it is deleted.
    // Dividing by 32768 maps -32768 to exactly -1.0.
    for (int k = 0; k < wave->num_samples; ++k) out->samples[std::size_t(k)] = float(wave->samples[k]) / 32768.0f;
    delete_utterance(utterance);
    return true;
}

struct EspeakCapture {
    std::vector<float> samples;
    std::vector<std::pair<int, int>> words;  // (character position, 1-based; audio position, ms)
};

// espeak-ng calls this repeatedly while one text is synthesised, each time with the next stretch
// of samples. Event times count from the start of the text, so they need no shift between calls.
// Returning 0 lets the synthesis go on.
inline int espeakCallback(short* wav, int count, espeak_EVENT* events) {
    auto* capture = static_cast<EspeakCapture*>(events->user_data);
    for (int k = 0; k < count; ++k) capture->samples.push_back(float(wav[k]) / 32768.0f);
    for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD) capture->words.emplace_back(e->text_position, e->audio_position);
    return 0;
}

inline bool espeakSpeech(const Piece& piece, Speech* out, QString* error) {
    // Holds the sample rate espeak-ng reports, or its error value. Being static, a failed start is
    // remembered and every later call fails too.
    static const int rate = [] {
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (r > 0) {
            espeak_SetVoiceByName("en-us");
            espeak_SetSynthCallback(&espeakCallback);
        }
        return r;
    }();
    if (rate <= 0) return *error = QStringLiteral("espeak-ng could not start"), false;
    // Events give character positions while wordOf is indexed by bytes; the two agree only as long
    // as the text is ASCII.
    const QByteArray text = piece.words.join(QLatin1Char(' ')).toUtf8();  // the scripts are ASCII
    EspeakCapture capture;
    if (espeak_Synth(text.constData(), std::size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     &capture) != EE_OK)
        return *error = QStringLiteral("espeak-ng failed"), false;
    // The callback writes into capture, a local, so the synthesis has to be over before its
    // samples are moved out.
    espeak_Synchronize();
    out->rate = rate;
    out->samples = std::move(capture.samples);
    // The word each character belongs to.
    std::vector<int> wordOf(std::size_t(text.size()) + 2, -1);
    {
        // For "go on" the entries are 0 0 -1 1 1, and the two spare ones stay -1. Words are joined
        // by single spaces, so w equals the index in piece.words.
        int w = -1;
        bool inWord = false;
        for (qsizetype c = 0; c < text.size(); ++c) {
            const bool space = text[c] == ' ';
            if (!space && !inWord) ++w;
            inWord = !space;
            wordOf[std::size_t(c)] = space ? -1 : w;
        }
    }
    // Word events, merged per script word: a start time for every word index.
    std::vector<double> starts(std::size_t(piece.words.size()), -1.0);
    for (const auto& [position, ms] : capture.words) {
        // In "go on" an event at position 4 becomes c = 3, which is word 1. Positions outside the
        // text or on a space are ignored.
        const int c = position - 1;
        if (c < 0 || c >= int(wordOf.size()) || wordOf[std::size_t(c)] < 0) continue;
        const int w = wordOf[std::size_t(c)];
        // A script word spoken as several words raises several events; the first one gives its
        // start.
        if (starts[std::size_t(w)] < 0.0) starts[std::size_t(w)] = ms / 1000.0;
    }
    const double total = double(out->samples.size()) / rate;
    // Whether 10 ms of audio ending at `t` is silent.
    auto silentBefore = [&](double t) {
        const auto endSample = std::size_t(std::clamp(t, 0.0, total) * rate);
        // At 22050 Hz this is 220 samples. The limit below is an RMS of 0.01, 40 dB under full
        // scale.
        const std::size_t span = std::size_t(rate / 100);
        double energy = 0.0;
        for (std::size_t k = endSample > span ? endSample - span : 0; k < endSample; ++k)
            energy += double(out->samples[k]) * out->samples[k];
        return std::sqrt(energy / double(span)) < 0.01;
    };
    for (int w = 0; w < piece.words.size(); ++w) {
        if (starts[std::size_t(w)] < 0.0) continue;
        // The word lasts until the next word that has a start, or to the end of the audio. The
        // loop below then steps back over silence in 10 ms steps, leaving at least 80 ms: with a
        // start at 1.00, the next word at 1.50 and silence from 1.40, the end settles near 1.40.
        double end = total;
        for (int next = w + 1; next < piece.words.size(); ++next)
            if (starts[std::size_t(next)] >= 0.0) {
                end = starts[std::size_t(next)];
                break;
            }
        while (end - 0.01 > starts[std::size_t(w)] + 0.08 && silentBefore(end)) end -= 0.01;
        out->words.push_back({piece.words[w], starts[std::size_t(w)], end, piece.scriptWords[w]});
    }
    if (out->words.empty()) return *error = QStringLiteral("espeak-ng reported no words"), false;
    return true;
}

inline bool writeWav16(const QString& path, const std::vector<float>& samples, int rate) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Writes the host's own byte order, which matches the format on little-endian machines.
    auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = std::uint32_t(samples.size() * 2);
    file.write("RIFF");
    // The size of all that follows this field: 36 header bytes plus the data. One second at 48000
    // Hz has 96000 data bytes, so 96036 is written.
    u32(36 + bytes);
    file.write("WAVEfmt ");
    // The format block: its 16-byte length, PCM, one channel, the sample rate, bytes a second,
    // bytes a frame and bits a sample. A change of channels or width must alter the last four
    // together with the data size.
    u32(16);
    u16(1);
    u16(1);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate) * 2);
    u16(2);
    u16(16);
    file.write("data");
    u32(bytes);
    // Clamping comes before scaling, because a sample beyond full scale would not fit 16 bits.
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k)
        pcm[k] = std::int16_t(std::lround(std::clamp(samples[k], -1.0f, 1.0f) * 32767.0f));
    file.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
    return true;
}

// The name of a reading: script-variant-voice.
inline QString readingName(const Script& script, const QString& variant, const QString& voice) {
    return script.name + QLatin1Char('-') + variant + QLatin1Char('-') + voice;
}

// Makes `<folder>/<name>.wav` (48 kHz mono) and `<folder>/<name>.tsv` (one script word a line:
// word, start, end, script word) for one reading, unless both are there already, and
// `<folder>/<script>.txt`.
inline bool make(const Script& script, const QString& variant, const QString& voice, const QString& folder,
                 QString* error) {
    QDir().mkpath(folder);
    const QString base = folder + QLatin1Char('/') + readingName(script, variant, voice);
    {
        QFile text(folder + QLatin1Char('/') + script.name + QStringLiteral(".txt"));
        if (!text.open(QIODevice::WriteOnly)) return *error = QStringLiteral("cannot write the script"), false;
        text.write(EvaluationScripts::text(script).toUtf8() + "\n");
    }
    // Existing files are taken as they are, so after a change to the pieces or voices the old ones
    // must be removed to take effect. The table is written last; if synthesis or sox fails in a
    // new folder, the next call makes the reading again.
    if (QFileInfo::exists(base + QStringLiteral(".wav")) && QFileInfo::exists(base + QStringLiteral(".tsv"))) return true;
    std::vector<float> audio;
    int rate = 0;
    std::vector<TruthWord> truth;
    for (const Piece& piece : pieces(script, variant)) {
        Speech speech;
        const bool made = voice == QLatin1String("espeak") ? espeakSpeech(piece, &speech, error)
                                                            : fliteSpeech(voice, piece, &speech, error);
        if (!made) return false;
        if (rate == 0) {
            rate = speech.rate;
            audio.assign(std::size_t(rate / 2), 0.0f);  // half a second before the first word
        }
        if (speech.rate != rate) return *error = QStringLiteral("the voice changed its sample rate"), false;
        // Taken before this piece is appended. At 16000 Hz the first offset is 8000 / 16000 = 0.5
        // s; after 2 s of speech and a 0.3 s pause the next is 2.8 s.
        const double offset = double(audio.size()) / rate;
        for (TruthWord word : speech.words) {
            word.start += offset;
            word.end += offset;
            truth.push_back(word);
        }
        audio.insert(audio.end(), speech.samples.begin(), speech.samples.end());
        audio.insert(audio.end(), std::size_t(piece.pauseAfter * rate), 0.0f);
    }
    const QString raw = base + QStringLiteral(".native.wav");
    if (!writeWav16(raw, audio, rate)) return *error = QStringLiteral("cannot write ") + raw, false;
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) return *error = QStringLiteral("sox is not installed"), false;
    // -R makes sox's dither repeatable, so the same input gives the same file. The word times are
    // in seconds and stay valid at the new rate.
    if (QProcess::execute(sox, {QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("48000"),
                                base + QStringLiteral(".wav")}) != 0)
        return *error = QStringLiteral("sox failed"), false;
    QFile::remove(raw);
    QFile table(base + QStringLiteral(".tsv"));
    if (!table.open(QIODevice::WriteOnly)) return *error = QStringLiteral("cannot write the word table"), false;
    QTextStream out(&table);
    for (const TruthWord& t : truth)
        out << t.word << '\t' << QString::number(t.start, 'f', 3) << '\t' << QString::number(t.end, 'f', 3) << '\t'
            << t.scriptWord << '\n';
    return true;
}

}  // namespace EvaluationReadings
