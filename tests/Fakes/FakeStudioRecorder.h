#pragma once

#include "Studio/StudioRecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <vector>

// A recorder that writes a small placeholder file for every recording and hands it over when
// stopped, unless the test makes a recording fail (by its number, from 1) or refuses starts.
class FakeStudioRecorder final : public StudioRecorder {
public:
    std::vector<QString> started;       // every file asked for, in order
    std::vector<int> failing;           // recordings whose stop gives no file
    std::optional<QString> refusal;     // when set, starts are refused with it
    int stops = 0;
    bool recording = false;

    std::optional<QString> startRecording(const QString& file) override {
        if (refusal) return refusal;
        started.push_back(file);
        recording = true;
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write("take");
        return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> stopRecording() override {
        ++stops;
        recording = false;
        const int number = int(started.size());
        if (std::find(failing.begin(), failing.end(), number) != failing.end()) co_return std::nullopt;
        // Copied first: QCoro moves from what co_return names.
        std::optional<QString> file = started.back();
        co_return file;
    }
};
