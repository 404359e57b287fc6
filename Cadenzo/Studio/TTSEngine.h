#pragma once

#include <QCoroTask>
#include <QString>

// The studio's spoken guide as the recording flow uses it. Main thread only.
class TTSEngine {
public:
    virtual ~TTSEngine() = default;
    // Speaks `text` in "he" or "en"; returns once it has been heard, or was stopped or
    // interrupted by a later speak. Never fails.
    virtual QCoro::Task<> speak(QString text, QString language) = 0;
    // Silences speech at once; a waiting speak returns.
    virtual void stop() = 0;
};
