/*
 * Cuts incoming samples into frames and turns each one into a voice decision, a level and a
 * syllable rate. A frame passes through level, spectrum, noise floor, voicing tests, speaking
 * state and syllable tracking in that order, and the result becomes the current frame. The order
 * matters: the floor must be settled before the level is compared with it, and the previous
 * frame's speaking state decides whether the floor may move. Time is counted in analysed frames,
 * not by a clock.
 */
#include "VoiceActivityDetector.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>

namespace {

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
// Destroying a plan touches the planner's shared state, so it takes the same lock as creating one.
struct PlanDestroy {
    void operator()(fftwf_plan_s* plan) const {
        std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(plan);
    }
};
using FloatBuffer = std::unique_ptr<float[], FftwFree>;
using ComplexBuffer = std::unique_ptr<fftwf_complex[], FftwFree>;
using Plan = std::unique_ptr<fftwf_plan_s, PlanDestroy>;

// Keeps the logarithm finite on digital silence: 1e-7 reads as -140 dB.
constexpr double kMinRms = 1e-7;

}  // namespace

// The 2N-point forward and inverse real transforms with their own aligned buffers.
struct VoiceActivityDetector::Fft {
    // The transforms are twice the frame length so that a zero-padded frame can be autocorrelated
    // without its lags wrapping round.
    explicit Fft(int n)
        : size(2 * n),
          time(static_cast<float*>(fftwf_malloc(sizeof(float) * size))),
          spectrum(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n + 1)))),
          powerBins(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n + 1)))),
          correlation(static_cast<float*>(fftwf_malloc(sizeof(float) * size))),
          power(static_cast<std::size_t>(n)) {
        std::lock_guard lock(plannerMutex());
        forward.reset(fftwf_plan_dft_r2c_1d(size, time.get(), spectrum.get(), FFTW_ESTIMATE));
        // A complex-to-real transform may overwrite its input, so it gets its own bins, refilled
        // for each frame, and `power` stays intact.
        inverse.reset(fftwf_plan_dft_c2r_1d(size, powerBins.get(), correlation.get(), FFTW_ESTIMATE));
    }

    // Must stay the first member: the buffer initialisers below read it, and members are
    // initialised in order of declaration.
    int size;
    FloatBuffer time;
    ComplexBuffer spectrum;
    ComplexBuffer powerBins;
    FloatBuffer correlation;
    std::vector<float> power;   // P[0] = DC², P[k] = |X[k]|² for k = 1…N-1
    Plan forward;
    Plan inverse;
};

// At 48000 Hz a frame is 1024 samples, about 21.3 ms, so the capacities come to 140 and 234
// frames. A last voiced time of minus infinity makes the elapsed time infinite, so the detector
// starts out not speaking.
VoiceActivityDetector::VoiceActivityDetector(double sampleRate, const Settings& settings)
    : m_settings(settings),
      m_sampleRate(sampleRate),
      m_frameLength(sampleRate >= 32000.0 ? 1024 : 512),
      m_frameSeconds(m_frameLength / sampleRate),
      m_roomCapacity(static_cast<int>(3.0 / m_frameSeconds)),
      m_speakingCapacity(static_cast<int>(5.0 / m_frameSeconds)),
      m_fft(std::make_unique<Fft>(m_frameLength)),
      m_window(static_cast<std::size_t>(m_frameLength)),
      m_demeaned(static_cast<std::size_t>(m_frameLength)),
      m_lastVoicedTime(-std::numeric_limits<double>::infinity()) {
    const int n = m_frameLength;
    for (int k = 0; k < n; ++k)
        m_window[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * k / n)));
    if (settings.fixedFloorDB) m_floorDB = *settings.fixedFloorDB;
    m_roomScratch.reserve(static_cast<std::size_t>(m_roomCapacity) + 1);
}

VoiceActivityDetector::~VoiceActivityDetector() = default;

const VoiceFrame& VoiceActivityDetector::process(std::span<const float> samples) {
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    const auto n = static_cast<std::size_t>(m_frameLength);
    std::size_t start = 0;
    while (m_pending.size() - start >= n) {
        analyse(m_pending.data() + start);
        start += n;
    }
    // Erasing once after the loop moves the remainder a single time. With 2500 samples pending and
    // frames of 1024, two frames are analysed and 452 samples wait for the next block.
    if (start > 0) m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(start));
    return m_current;
}

void VoiceActivityDetector::analyse(const float* frame) {
    const int n = m_frameLength;
    m_time += m_frameSeconds;

    // Level of the demeaned frame.
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += frame[k];
    const float mean = sum / static_cast<float>(n);
    float squares = 0.0f;
    for (int k = 0; k < n; ++k) {
        m_demeaned[k] = frame[k] - mean;
        squares += m_demeaned[k] * m_demeaned[k];
    }
    const double rms = std::sqrt(static_cast<double>(squares) / n);
    // A NaN level is passed on instead of being raised to the minimum, so broken samples are not
    // mistaken for silence and fail the voiced test below.
    const double db = 20.0 * std::log10(rms > kMinRms ? rms : (std::isnan(rms) ? rms : kMinRms));

    double periodicity = 0.0, bandShare = 0.0, tonality = 1.0;
    spectralStep(periodicity, bandShare, tonality);

    const bool wasSpeaking = m_current.isSpeaking;
    // The adaptive floor learns from frames that are not periodic while no speech is on; otherwise
    // the voice itself would lift the threshold it has to pass.
    if (m_settings.fixedFloorDB) {
        m_floorDB = *m_settings.fixedFloorDB;
    } else if (!(periodicity >= m_settings.voicing) && !wasSpeaking) {
        updateFloor(db);
    }

    const bool voiced = db > m_floorDB + m_settings.margin && periodicity >= m_settings.voicing &&
                        concentration() <= m_settings.maxConcentration &&
                        bandShare >= m_settings.minBandShare && tonality <= m_settings.maxTonality;

    if (voiced) {
        ++m_consecutiveVoiced;
        // Starting speech takes a full run of voiced frames, but once it is on a single one renews
        // the hangover. With onsetFrames = 3, two voiced frames out of silence change nothing.
        if (wasSpeaking || m_consecutiveVoiced >= m_settings.onsetFrames) m_lastVoicedTime = m_time;
    } else {
        m_consecutiveVoiced = 0;
    }
    const bool speaking = (m_time - m_lastVoicedTime) <= m_settings.hangover;

    double level = 0.0;
    if (speaking) {
        const double reference = m_settings.speechDB ? *m_settings.speechDB : m_floorDB + 35.0;
        // The level runs from 3 dB above the floor up to the reference. With a floor of -60 and no
        // calibrated speech level, -41 dB gives 16 / 32 = 0.5. The minimum of 6 keeps the divisor
        // positive when the reference lies near or below the floor.
        const double x = (db - m_floorDB - 3.0) / std::max(reference - m_floorDB - 3.0, 6.0);
        level = x > 0.0 ? std::min(x, 1.0) : 0.0;   // a NaN level reads as 0
    }

    // Has to run before syllableRate(), which reads the peaks and speaking times updated here.
    trackSyllables(voiced, speaking, db);

    m_current = VoiceFrame{db, level, speaking, voiced, syllableRate(), m_floorDB, bandShare, tonality};
}

void VoiceActivityDetector::spectralStep(double& periodicity, double& bandShare, double& tonality) {
    const int n = m_frameLength;
    Fft& fft = *m_fft;
    float* in = fft.time.get();
    for (int k = 0; k < n; ++k) in[k] = m_demeaned[k] * m_window[k];
    std::fill(in + n, in + 2 * n, 0.0f);
    fftwf_execute(fft.forward.get());

    const fftwf_complex* x = fft.spectrum.get();
    const float dc = x[0][0];
    const float nyquist = x[n][0];
    std::vector<float>& p = fft.power;
    p[0] = dc * dc;
    for (int k = 1; k < n; ++k) p[k] = x[k][0] * x[k][0] + x[k][1] * x[k][1];

    // Band features.
    const double binHz = m_sampleRate / (2.0 * n);
    // At 48000 Hz a bin is 23.4375 Hz wide, so the band covers bins 12 to 145. DC is left out of
    // both band and total.
    const int lo = std::max(1, static_cast<int>(300.0 / binHz));
    const int hi = std::min(n - 1, static_cast<int>(3400.0 / binHz));
    float total = 0.0f;
    for (int k = 1; k < n; ++k) total += p[k];
    // These values stand when there is no energy to judge, and under the default settings they
    // fail both tests.
    bandShare = 0.0;
    tonality = 1.0;
    if (n >= 2 && total > 0.0f && hi > lo) {
        float band = 0.0f;
        int peak = lo;
        for (int k = lo; k <= hi; ++k) {
            band += p[k];
            if (p[k] > p[peak]) peak = k;
        }
        if (band > 0.0f) {
            float nearPeak = 0.0f;
            // Four bins on each side catch the spread of a windowed tone, so a pure tone comes out
            // near 1.
            for (int k = std::max(peak - 4, lo); k <= std::min(peak + 4, hi); ++k) nearPeak += p[k];
            bandShare = band / total;
            tonality = nearPeak / band;
        }
    }

    // Autocorrelation: the inverse transform of the power spectrum.
    fftwf_complex* bins = fft.powerBins.get();
    bins[0][0] = dc * dc;
    bins[0][1] = 0.0f;
    for (int k = 1; k < n; ++k) {
        bins[k][0] = p[k];
        bins[k][1] = 0.0f;
    }
    bins[n][0] = nyquist * nyquist;
    bins[n][1] = 0.0f;
    fftwf_execute(fft.inverse.get());
    const float* r = fft.correlation.get();

    periodicity = 0.0;
    // Also leaves on a NaN. The inverse transform is unnormalised, but its scale cancels in the
    // division by r[0] below.
    if (!(r[0] > 1e-9f)) return;
    // Lags for pitches from 400 down to 70 Hz; at 48000 Hz that is 120 to 685 samples.
    const int minLag = static_cast<int>(m_sampleRate / 400.0);
    const int maxLag = std::min(n - 1, static_cast<int>(m_sampleRate / 70.0));
    float best = 0.0f;
    for (int k = minLag; k <= maxLag; ++k) {
        // Longer lags overlap fewer samples and would score too low. At lag 120 of 1024 the
        // correction is about 1.13; at 685 it would be 3.02 and is capped at 2, so that noise in
        // short overlaps is not blown up.
        const float overlap = std::min(static_cast<float>(n) / static_cast<float>(n - k), 2.0f);
        const float value = overlap * r[k] / r[0];
        if (value > best) best = value;
    }
    periodicity = best;
}

// Reads the demeaned samples that analyse() left for this frame. Evenly spread energy gives 0.125,
// while a click inside one eighth comes close to 1. Zero or NaN energy counts as fully
// concentrated.
double VoiceActivityDetector::concentration() const {
    const int segment = m_frameLength / 8;
    float energies[8];
    float sum = 0.0f;
    for (int s = 0; s < 8; ++s) {
        float e = 0.0f;
        for (int k = s * segment; k < (s + 1) * segment; ++k) e += m_demeaned[k] * m_demeaned[k];
        energies[s] = e;
        sum += e;
    }
    if (!(sum > 0.0f)) return 1.0;
    return *std::max_element(energies, energies + 8) / sum;
}

void VoiceActivityDetector::updateFloor(double db) {
    // A frame of broken samples (NaN or infinite) says nothing about the room.
    if (!std::isfinite(db)) return;
    if (static_cast<int>(m_roomLevels.size()) >= m_roomCapacity) m_roomLevels.pop_front();
    m_roomLevels.push_back(db);
    m_roomScratch.assign(m_roomLevels.begin(), m_roomLevels.end());
    // Takes the 20th percentile, so short noises barely move the floor: with 140 levels it is the
    // 29th lowest. The selection reorders the scratch copy, because the deque must keep its order
    // of arrival.
    const auto index = m_roomScratch.size() / 5;
    std::nth_element(m_roomScratch.begin(), m_roomScratch.begin() + static_cast<std::ptrdiff_t>(index),
                     m_roomScratch.end());
    m_floorDB = std::max(m_roomScratch[index], -100.0);
}

void VoiceActivityDetector::trackSyllables(bool voiced, bool speaking, double db) {
    // A frame of broken samples would leave NaN in the valley for the rest of the speech.
    if (std::isfinite(db) || m_envelope.empty()) {
        m_envelope.push_back(std::isfinite(db) ? db : -120.0);
        if (m_envelope.size() > 3) m_envelope.pop_front();
    }
    const double smoothed = std::accumulate(m_envelope.begin(), m_envelope.end(), 0.0) / m_envelope.size();

    if (static_cast<int>(m_speakingTime.size()) >= m_speakingCapacity) m_speakingTime.pop_front();
    // Silent frames are entered as zero, so the sum covers the same last 5 s as the peaks.
    m_speakingTime.push_back(speaking ? m_frameSeconds : 0.0);
    while (!m_peaks.empty() && m_time - m_peaks.front() > 5.0) m_peaks.pop_front();

    if (!speaking) {
        m_lastValley = smoothed;
        m_risingFrom.reset();
        return;
    }
    m_lastValley = std::min(m_lastValley, smoothed);
    // Counts a syllable once the smoothed level has risen 4 dB from its valley, and no other until
    // it has fallen more than 3 dB from its top. From a valley of -50, reaching -46 counts; after
    // a top of -40, falling to -44 arms it again.
    if (smoothed - m_lastValley >= 4.0 && voiced && !m_risingFrom) {
        m_risingFrom = smoothed;
        m_peaks.push_back(m_time);
    }
    if (m_risingFrom) {
        if (smoothed < *m_risingFrom - 3.0) {
            m_risingFrom.reset();
            // The valley restarts at the present level; keeping the old -50 would let -44 count as
            // a new rise at once.
            m_lastValley = smoothed;
        } else if (smoothed > *m_risingFrom) {
            m_risingFrom = smoothed;
        }
    }
}

// Too little speech gives 0 rather than a rate from a few peaks. Eight peaks in 2 s of speech give
// 4.0, and none in 2 s still gives 1.5.
double VoiceActivityDetector::syllableRate() const {
    const double speech = std::accumulate(m_speakingTime.begin(), m_speakingTime.end(), 0.0);
    if (speech <= 1.5) return 0.0;
    return std::clamp(static_cast<double>(m_peaks.size()) / speech, 1.5, 9.0);
}
