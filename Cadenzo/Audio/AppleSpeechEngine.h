#pragma once

#include "Platform/SpeechRecognizer.h"
#include "VoiceFollowing/SpeechEngine.h"
#include "VoiceFollowing/TranscriptStream.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// The system speech engine: the system's on-device recogniser for American English ("en-US")
// or Hebrew ("he-IL"). Every result becomes an update that carries the whole transcript of the
// run (the confirmed segments, a space, the current hypothesis), and the recognition task is
// replaced after every 50 seconds of fed audio. When a task ends while the recogniser has become
// unavailable, no new task is started: the engine logs the failure and ends its updates. Made
// with std::make_shared: the recogniser's result handler holds the engine only weakly.
class AppleSpeechEngine final : public SpeechEngine, public std::enable_shared_from_this<AppleSpeechEngine> {
public:
    // Where the start line goes; the tracking log unless a caller says otherwise.
    using LogWriter = std::function<void(const QString&)>;

    // Seconds of fed audio after which a request's audio is ended and the next task begins.
    static constexpr double kTaskSeconds = 50.0;

    // `scriptWords`: the words about to be read, handed to the recogniser so it expects them.
    AppleSpeechEngine(bool english, QList<RecognitionWord> scriptWords = {},
                      std::shared_ptr<SpeechRecognition> system = systemSpeechRecognition(), LogWriter log = {});
    ~AppleSpeechEngine() override;

    QString name() const override { return m_name; }
    QString localeID() const { return m_localeID; }
    QCoro::Task<void> start() override;
    void feed(std::span<const float> samples, double sampleRate) override;
    void stop() override;
    TranscriptStream updates() const override { return m_stream.updates; }

    // Whether speech recognition is allowed, asking the user when it is not yet.
    static QCoro::Task<bool> authorize(std::shared_ptr<SpeechRecognition> system);

private:
    void startTask();
    void handle(const std::optional<SpeechRecognizer::Result>& result, const std::optional<QString>& error);

    QString m_name;
    TranscriptStream::Pair m_stream;  // the consumer side (updates) and the engine's producer side
    std::shared_ptr<SpeechRecognition> m_system;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    QString m_localeID;
    LogWriter m_log;

    std::mutex m_lock;  // guards the fields below
    std::shared_ptr<SpeechRecognizer::Request> m_request;
    std::shared_ptr<SpeechRecognizer::Task> m_task;
    QString m_confirmed;
    double m_audioTime = 0.0;
    double m_taskStartedAt = 0.0;
    bool m_running = false;
};
