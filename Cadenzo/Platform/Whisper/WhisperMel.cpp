/*
 * Turns audio samples into a normalised log-mel spectrogram. The constructor prepares the window,
 * the filter matrix and the FFT plan once; compute() only reads them, so blocks of frames can
 * share them across threads while each block allocates its own FFT buffers. A block goes from
 * windowed samples to power, to mel values, to log10, and notes its loudest value. The final clamp
 * needs the maximum over the blocks, so it runs after they have finished.
 */
#include "Platform/Whisper/WhisperMel.h"

#include "Platform/Whisper/WhisperThreadPool.h"

#include <cblas.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerLock() {
    // One lock serves every WhisperMel, since the planner's state belongs to the process and not
    // to an instance.
    static std::mutex lock;
    return lock;
}

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
double hzToMel(double hz) {
    // The two branches meet at 1000 Hz, which is mel 15; 8000 Hz comes out near mel 45.25.
    const double linearStep = 200.0 / 3.0;
    const double logStart = 1000.0 / linearStep;
    const double logStep = std::log(6.4) / 27.0;
    return hz >= 1000.0 ? logStart + std::log(hz / 1000.0) / logStep : hz / linearStep;
}

double melToHz(double mel) {
    // The exact inverse of hzToMel, so the constants of both must change together or the filter
    // edges move.
    const double linearStep = 200.0 / 3.0;
    const double logStart = 1000.0 / linearStep;
    const double logStep = std::log(6.4) / 27.0;
    return mel >= logStart ? 1000.0 * std::exp(logStep * (mel - logStart)) : mel * linearStep;
}

}  // namespace

struct WhisperMel::Plan {
    fftw_plan plan = nullptr;
    ~Plan() {
        // Destroying a plan touches the planner's shared state as well, hence the same lock as for
        // creating one.
        std::lock_guard guard(plannerLock());
        if (plan) fftw_destroy_plan(plan);
    }
};

WhisperMel::WhisperMel(int melBins) : m_melBins(melBins), m_plan(std::make_unique<Plan>()) {
    m_window.resize(kFftSize);
    // Dividing by kFftSize, not kFftSize - 1, makes the window periodic: it is 0 at n = 0 and 1 at
    // n = 200, and the zero that would close it falls at n = 400, outside the window.
    for (int n = 0; n < kFftSize; ++n) m_window[n] = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / kFftSize);

    // Triangular filters between mel-spaced edges, each scaled to unit area in Hz.
    std::vector<double> edges(melBins + 2);
    // Filter m rises from edges[m] to a peak at edges[m + 1] and falls to edges[m + 2], so melBins
    // filters need two extra edges, the last at half the sample rate.
    const double top = hzToMel(kSampleRate / 2.0);
    for (int i = 0; i < melBins + 2; ++i) edges[i] = melToHz(top * i / (melBins + 1));
    m_filters.assign(size_t(melBins) * kBins, 0.0);
    for (int m = 0; m < melBins; ++m) {
        const double scale = 2.0 / (edges[m + 2] - edges[m]);
        for (int k = 0; k < kBins; ++k) {
            const double hz = double(kSampleRate) * k / kFftSize;
            // Outside the triangle one of the slopes is negative, so the smaller of the two,
            // clamped at zero, gives the whole shape without a case distinction.
            const double rising = (hz - edges[m]) / (edges[m + 1] - edges[m]);
            const double falling = (edges[m + 2] - hz) / (edges[m + 2] - edges[m + 1]);
            // The filters are kept in single precision, as the published filter bank is.
            m_filters[size_t(m) * kBins + k] = double(float(std::max(0.0, std::min(rising, falling)) * scale));
        }
    }

    // These arrays serve planning only. The plan is later executed on other arrays, which FFTW
    // allows if they are aligned alike; allocating them with FFTW's own functions there too
    // ensures that.
    double* in = fftw_alloc_real(kFftSize);
    fftw_complex* out = fftw_alloc_complex(kBins);
    {
        std::lock_guard guard(plannerLock());
        m_plan->plan = fftw_plan_dft_r2c_1d(kFftSize, in, out, FFTW_ESTIMATE);
    }
    fftw_free(in);
    fftw_free(out);
}

WhisperMel::~WhisperMel() = default;

std::vector<float> WhisperMel::compute(const float* samples, size_t count, size_t frames, WhisperThreadPool* pool) const {
    // Frames are independent up to the loudest value: blocks of them get their power spectra
    // (power[t][k]) and mel values (mel[m][t] = Σk filters[m][k] · power[t][k]) on any thread.
    constexpr size_t kFramesPerBlock = 64;
    std::vector<double> power(frames * kBins);
    std::vector<double> mel(size_t(m_melBins) * frames);
    std::vector<double> loudestOfBlock((frames + kFramesPerBlock - 1) / kFramesPerBlock, -10.0);
    const auto sample = [&](long long i) -> double {
        if (i < 0) i = -i;  // the start is mirrored
        return size_t(i) < count ? double(samples[i]) : 0.0;
    };
    const auto block = [&](size_t first, size_t last) {
        double* in = fftw_alloc_real(kFftSize);
        fftw_complex* out = fftw_alloc_complex(kBins);
        for (size_t t = first; t < last; ++t) {
            // Frame 0 starts at sample -200 and frame 3 at 280, which puts sample t * kHop in the
            // middle of the window.
            const long long start = (long long)(t * kHop) - kFftSize / 2;
            for (int n = 0; n < kFftSize; ++n) in[n] = sample(start + n) * m_window[n];
            fftw_execute_dft_r2c(m_plan->plan, in, out);
            double* row = &power[t * kBins];
            for (int k = 0; k < kBins; ++k) row[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
        }
        fftw_free(in);
        fftw_free(out);
        // The output pointer starts at column `first` with a row stride of `frames`, so each block
        // fills its own columns of the shared mel array and no locking is needed.
        cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m_melBins, int(last - first), kBins, 1.0, m_filters.data(),
                    kBins, &power[first * kBins], kBins, 0.0, &mel[first], int(frames));
        double loudest = -10.0;
        for (int m = 0; m < m_melBins; ++m)
            for (size_t t = first; t < last; ++t) {
                double& value = mel[size_t(m) * frames + t];
                value = std::log10(std::max(value, 1e-10));
                loudest = std::max(loudest, value);
            }
        // The slot is found by division, which relies on blocks starting at multiples of
        // kFramesPerBlock.
        loudestOfBlock[first / kFramesPerBlock] = loudest;
    };
    if (pool) {
        pool->parallelFor(frames, kFramesPerBlock, block);
    } else {
        for (size_t first = 0; first < frames; first += kFramesPerBlock) block(first, std::min(frames, first + kFramesPerBlock));
    }

    const double loudest = loudestOfBlock.empty() ? -10.0 : *std::max_element(loudestOfBlock.begin(), loudestOfBlock.end());
    std::vector<float> result(mel.size());
    // If the loudest value is 1, the floor is -7 and results lie between -0.75 and 1.25: the span
    // is at most 2.
    for (size_t i = 0; i < mel.size(); ++i) result[i] = float((std::max(mel[i], loudest - 8.0) + 4.0) / 4.0);
    return result;
}
