#include "SphinxSession.h"

#include "SphinxVocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <type_traits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
}

namespace {

// Fixed install paths of Debian's PocketSphinx model; nothing from outside chooses them.
const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
constexpr double kDecoderRate = 16000.0;
constexpr double kFrameRate = 100.0;  // the decoder's frames a second
// The language model's weight against the acoustic scores. Above the decoder's default (6.5): a
// model made of the script itself is worth trusting more, which keeps the search on the script's
// words where a voice is far from the acoustic model's speakers.
constexpr char kLanguageWeight[] = "10";
// Frames the phone-loop search looks ahead before the word search takes a frame: none. Its
// lookahead (five frames unless told) holds every word back by as many frames and costs a sixth
// of the decoding; with a language model made of the script it steers the search no better.
constexpr char kPhoneLoopWindow[] = "0";

}  // namespace

SphinxSession::SphinxSession(Sender send) : m_send(std::move(send)) {}

SphinxSession::~SphinxSession() {
    if (m_decoder) ps_free(m_decoder);
    if (m_resampler) swr_free(&m_resampler);
}

bool SphinxSession::prepare(const QList<RecognitionWord>& vocabulary) {
    // The library's log goes nowhere: it is verbose.
    err_set_logfp(nullptr);
    const QString hmm = kModelFolder + QStringLiteral("/en-us");
    QString lm = kModelFolder + QStringLiteral("/en-us.lm.bin");
    QString dict = kModelFolder + QStringLiteral("/cmudict-en-us.dict");
    if (!QFileInfo(hmm + QStringLiteral("/mdef")).isFile() || !QFileInfo(lm).isFile() || !QFileInfo(dict).isFile())
        return false;
    const QStringList words = SphinxVocabulary::sequence(vocabulary);
    m_steady = SteadyHypothesis(words);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/cadenzo-sphinx-XXXXXX"));
    if (!words.isEmpty()) {
        // A model of the script's own words: they are what will be read.
        if (!folder.isValid()) return false;
        const auto known = SphinxVocabulary::lookUp(dict, SphinxVocabulary::lookupWords(vocabulary));
        const QByteArray lines = SphinxVocabulary::dictionary(vocabulary, known, &SphinxVocabulary::fliteLetterToSound);
        const QByteArray model = SphinxVocabulary::arpa(words);
        QFile dictFile(folder.filePath(QStringLiteral("script.dict")));
        QFile lmFile(folder.filePath(QStringLiteral("script.lm")));
        if (!dictFile.open(QIODevice::WriteOnly) || dictFile.write(lines) != lines.size()) return false;
        if (!lmFile.open(QIODevice::WriteOnly) || lmFile.write(model) != model.size()) return false;
        dictFile.close();
        lmFile.close();
        lm = lmFile.fileName();
        dict = dictFile.fileName();
    }
    const QByteArray hmmPath = hmm.toUtf8(), lmPath = lm.toUtf8(), dictPath = dict.toUtf8();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmmPath.constData(), "-lm", lmPath.constData(),
                                   "-dict", dictPath.constData(), "-latsize", "100000", "-fwdflat", "no", "-bestpath",
                                   "no", "-samprate", "16000", "-lw", kLanguageWeight, "-pl_window", kPhoneLoopWindow,
                                   nullptr);
    if (!config) return false;
    m_decoder = ps_init(config);
    cmd_ln_free_r(config);
    return m_decoder != nullptr;
}

void SphinxSession::handle(const SphinxPipe::Message& message) {
    using SphinxPipe::Kind;
    switch (message.kind) {
    case Kind::begin: begin(message.id); break;
    case Kind::audio: audio(message); break;
    case Kind::end: end(message.id, true); break;
    case Kind::cancel: end(message.id, false); break;
    case Kind::sync: m_send({Kind::sync, message.id, 0.0, {}, {}}); break;
    default: break;
    }
}

void SphinxSession::begin(std::uint32_t id) {
    // A newer task takes the decoder: the older one's utterance closes unreported.
    if (m_task && m_task->open) ps_end_utt(m_decoder);
    m_task = std::make_unique<Task>();
    m_task->id = id;
    m_task->decoderStart = m_decoderSamples;
}

void SphinxSession::openUtterance() {
    if (m_task->open) return;
    ps_start_utt(m_decoder);
    m_steady.startUtterance();
    m_task->open = true;
    m_utteranceSamples = 0;
    m_heardSpeech = false;
}

void SphinxSession::warmUp() {
    static_assert(std::is_same_v<mfcc_t, float>, "the kept mean is of floats");
    cmn_t* mean = ps_get_feat(m_decoder)->cmn_struct;
    if (!mean || mean->veclen <= 0) {  // a model without a running mean
        m_warm = true;
        return;
    }
    const mfcc_t* now = mean->cmn_mean;
    if (m_warmUpMean.empty()) m_warmUpMean.assign(now, now + mean->veclen);
    // Once the decoder has set the mean itself (at the end of an utterance, or after a long
    // stretch of speech), it is its own from then on.
    if (!std::equal(m_warmUpMean.begin(), m_warmUpMean.end(), now)) {
        m_warm = true;
        return;
    }
    if (mean->nframe < kWarmUpFrames) return;
    for (int k = 0; k < mean->veclen; ++k) mean->cmn_mean[k] = mean->sum[k] / mfcc_t(mean->nframe);
    m_warmUpMean.assign(now, now + mean->veclen);
}

void SphinxSession::closeUtterance() {
    ps_end_utt(m_decoder);
    m_task->open = false;
    collectTimedWords();
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder, &score);
    QStringList words = QString::fromUtf8(hyp ? hyp : "").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words) {
        const qsizetype variant = word.indexOf(QLatin1Char('('));
        if (variant > 0) word.truncate(variant);
    }
    const QString text = m_steady.finished(words).join(QLatin1Char(' '));
    if (!text.isEmpty()) m_task->finished << text;
}

// The words of the utterance just ended as the search found them, none held back, timed from the
// task's start by their 10 ms frames.
void SphinxSession::collectTimedWords() {
    // The decoder counts its frames from its own start, across utterances and tasks.
    const double offset = -double(m_task->decoderStart) / kDecoderRate;
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        QByteArray word(ps_seg_word(seg));
        if (word.isEmpty() || word.startsWith('<') || word.startsWith('[')) continue;
        const qsizetype variant = word.indexOf('(');
        if (variant > 0) word.truncate(variant);
        int start = 0, end = 0;
        ps_seg_frames(seg, &start, &end);
        m_task->timed.push_back({word, offset + double(start) / kFrameRate, offset + double(end + 1) / kFrameRate});
    }
}

QStringList SphinxSession::openWords() {
    QList<SteadyHypothesis::Word> words;
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        QString word = QString::fromUtf8(ps_seg_word(seg));
        if (word.isEmpty() || word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('['))) continue;
        const qsizetype variant = word.indexOf(QLatin1Char('('));
        if (variant > 0) word.truncate(variant);
        int start = 0, end = 0;
        ps_seg_frames(seg, &start, &end);
        words.append({word, start});
    }
    return m_steady.settled(words, ps_get_n_frames(m_decoder));
}

std::vector<short> SphinxSession::convert(const std::vector<float>& samples, double rate) {
    std::vector<float> resampled;
    const std::vector<float>* source = &samples;
    if (rate != kDecoderRate) {
        if (!m_resampler || m_inputRate != rate) {
            if (m_resampler) swr_free(&m_resampler);
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_FLT, int(kDecoderRate), &mono,
                                    AV_SAMPLE_FMT_FLT, int(std::lround(rate)), 0, nullptr) < 0 ||
                !m_resampler || swr_init(m_resampler) < 0) {
                if (m_resampler) swr_free(&m_resampler);
                return {};
            }
            m_inputRate = rate;
        }
        resampled.resize(std::size_t(kDecoderRate * double(samples.size()) / rate + 64.0));
        const auto* in = reinterpret_cast<const uint8_t*>(samples.data());
        auto* out = reinterpret_cast<uint8_t*>(resampled.data());
        const int made = swr_convert(m_resampler, &out, int(resampled.size()), &in, int(samples.size()));
        resampled.resize(std::size_t(std::max(made, 0)));
        source = &resampled;
    }
    std::vector<short> pcm(source->size());
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const float x = (*source)[i];
        pcm[i] = short(std::isfinite(x) ? std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f) : 0);
    }
    return pcm;
}

bool SphinxSession::decode(std::span<const short> pcm) {
    openUtterance();
    if (ps_process_raw(m_decoder, pcm.data(), pcm.size(), FALSE, FALSE) < 0) {
        ps_end_utt(m_decoder);
        m_send({SphinxPipe::Kind::error, m_task->id, 0.0, {}, QByteArrayLiteral("decoding failed")});
        m_task.reset();
        return false;
    }
    m_utteranceSamples += pcm.size();
    m_decoderSamples += pcm.size();
    if (!m_warm) warmUp();
    m_pauses.feed(pcm.data(), pcm.size());
    const bool inSpeech = ps_get_in_speech(m_decoder);
    if (inSpeech) m_heardSpeech = true;
    // A long utterance ends at a short pause rather than in the middle of a word.
    const double length = double(m_utteranceSamples) / kDecoderRate;
    if ((m_heardSpeech && !inSpeech) || (length >= kLongUtterance && m_pauses.inPause()) ||
        length >= kLongestUtterance) {
        closeUtterance();
        openUtterance();
    }
    return true;
}

void SphinxSession::audio(const SphinxPipe::Message& message) {
    if (!m_task || m_task->id != message.id) return;
    if (!(message.sampleRate >= 1000.0 && message.sampleRate <= 1e6)) return;
    const std::vector<short> pcm = convert(message.samples, message.sampleRate);
    if (pcm.empty()) return;
    // However the audio was gathered on its way here, the decoder takes it in pieces no longer
    // than a microphone's: an utterance ends at its pause, not where a message happens to end.
    const auto piece = std::size_t(kLongestPiece * kDecoderRate);
    for (std::size_t at = 0; at < pcm.size(); at += piece)
        if (!decode(std::span<const short>(pcm).subspan(at, std::min(piece, pcm.size() - at)))) return;
    QStringList parts = m_task->finished;
    if (m_task->open) parts << openWords();
    const QString text = parts.join(QLatin1Char(' '));
    // Words are not taken back while the search is unsure of them: a text that only drops words
    // from the end of the last one is not sent. A cursor that followed it would go back to the
    // words before them and forward again.
    const bool onlyShorter = text.size() < m_task->reported.size() &&
                             (text.isEmpty() || m_task->reported.startsWith(text + QLatin1Char(' ')));
    if (text != m_task->reported && !onlyShorter) {
        m_task->reported = text;
        m_send({SphinxPipe::Kind::partial, m_task->id, 0.0, {}, text.toUtf8()});
    }
}

void SphinxSession::end(std::uint32_t id, bool report) {
    if (!m_task || m_task->id != id) return;
    if (m_task->open) {
        if (report) closeUtterance();
        else ps_end_utt(m_decoder);
    }
    if (report) {
        m_send({SphinxPipe::Kind::timed, id, 0.0, {}, SphinxPipe::encodeTimed(m_task->timed)});
        m_send({SphinxPipe::Kind::final, id, 0.0, {}, m_task->finished.join(QLatin1Char(' ')).toUtf8()});
    }
    m_task.reset();
}
