#pragma once

#include <QList>

#include <memory>

struct SwrContext;

// Brings mono float samples from any rate to one fixed output rate (libswresample). The
// converter is kept from call to call, so successive blocks form one continuous signal (a call
// may return a few samples more or fewer than its share); a new input rate starts a fresh one.
// Used from one thread at a time.
class MonoResampler {
public:
    explicit MonoResampler(double outputRate);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    double outputRate() const { return m_outputRate; }
    // The input rate of the current converter; 0 until one is made.
    double inputRate() const { return m_inputRate; }
    bool hasConverter() const { return m_converter != nullptr; }

    // The samples at the output rate: the input itself (shared, not copied) when the rates are
    // equal; empty when no conversion can be set up for `sampleRate`.
    QList<float> convert(const QList<float>& samples, double sampleRate);

    // Room prepared for one call's output: outputRate × count ÷ sampleRate + 64, truncated.
    static qint64 outputCapacity(qint64 count, double sampleRate, double outputRate);

private:
    struct ConverterDeleter {
        void operator()(SwrContext* context) const;
    };

    double m_outputRate;
    double m_inputRate = 0;
    std::unique_ptr<SwrContext, ConverterDeleter> m_converter;
};
