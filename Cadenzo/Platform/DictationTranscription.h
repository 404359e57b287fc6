#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The system's dictation transcriber with its speech analyzer: long-form transcription that
// installs its speech assets on first use and reads audio in a format of its choosing.
class DictationTranscription {
public:
    enum class SampleType { float32, int16, other };

    struct Format {
        double sampleRate = 0.0;
        SampleType sampleType = SampleType::float32;
        int channels = 1;
        friend bool operator==(const Format&, const Format&) = default;
    };

    // One buffer of analyzer input: `frameLength` frames in `format`. The first channel's
    // samples are in `floats` or `int16s` by the sample type; other channels stay silent.
    struct Buffer {
        Format format;
        int frameLength = 0;
        std::vector<float> floats;
        std::vector<qint16> int16s;
    };

    struct Result {
        QString text;
        bool isFinal = false;
    };

    // One transcriber for a locale and the analyzer that runs it.
    class Analyzer {
    public:
        virtual ~Analyzer() = default;
        // Whether the transcriber's assets must be downloaded first. Throws when that cannot be asked.
        virtual QCoro::Task<bool> needsAssets() = 0;
        // Downloads and installs them; throws on failure.
        virtual QCoro::Task<void> downloadAndInstallAssets() = 0;
        // The audio format to feed, or none.
        virtual QCoro::Task<std::optional<Format>> bestAvailableAudioFormat() = 0;
        // Starts analysis; every result goes to `onResult` (on any thread) until the results
        // end or fail, which is not reported. Throws when analysis cannot start.
        virtual QCoro::Task<void> start(std::function<void(Result)> onResult) = 0;
        // Queues one buffer; never waits. Buffers after finishInput() are discarded.
        virtual void input(Buffer buffer) = 0;
        virtual void finishInput() = 0;
        // Finishes analysis through the end of the input; throws on failure.
        virtual QCoro::Task<void> finalize() = 0;
    };

    virtual ~DictationTranscription() = default;

    // The supported locale that serves the wanted one ("en-US", "he-IL"), or none.
    virtual QCoro::Task<std::optional<QString>> supportedLocale(const QString& wanted) = 0;
    // A transcriber for a supported locale, with its long-dictation preset, and its analyzer.
    virtual std::shared_ptr<Analyzer> makeAnalyzer(const QString& locale) = 0;
};

// Linux has no dictation transcriber: it supports no locale.
std::shared_ptr<DictationTranscription> systemDictationTranscription();
