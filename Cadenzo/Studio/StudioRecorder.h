#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The camera and microphone as the recording flow uses them. Main thread only.
class StudioRecorder {
public:
    virtual ~StudioRecorder() = default;
    // Starts writing a movie to `file`, making its folder when missing. None when recording
    // started; otherwise nothing is recorded and the returned text (localised) says why.
    [[nodiscard]] virtual std::optional<QString> startRecording(const QString& file) = 0;
    // Ends the recording; the finished file once it can be played, none when recording failed.
    virtual QCoro::Task<std::optional<QString>> stopRecording() = 0;
};
