#pragma once

#include "Platform/SpeechRecognizer.h"

#include <QHash>

#include <functional>

#include <memory>
#include <mutex>
#include <vector>

// A speech recogniser the test drives: it records the audio of every request and the tasks
// made, and results or errors are delivered when the test calls deliver()/fail().
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    struct FakeRequest final : Request {
        std::mutex lock;
        long long samples = 0;  // appended before the end of audio
        int blocks = 0;
        bool ended = false;
        void append(std::span<const float> s, double) override {
            std::lock_guard guard(lock);
            if (ended) return;
            samples += static_cast<long long>(s.size());
            ++blocks;
        }
        void endAudio() override {
            std::lock_guard guard(lock);
            ended = true;
        }
    };
    struct FakeTask final : Task {
        std::shared_ptr<FakeRequest> request;
        ResultHandler handler;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    bool available = true;
    bool onDevice = true;
    std::vector<std::shared_ptr<FakeRequest>> requests;
    std::vector<std::shared_ptr<FakeTask>> tasks;

    // Runs inside isAvailable(): stands for what another thread does at that moment.
    mutable std::function<void()> whileCheckingAvailability;

    bool isAvailable() const override {
        if (whileCheckingAvailability) std::exchange(whileCheckingAvailability, {})();
        return available;
    }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    std::shared_ptr<Request> makeRequest() override {
        requests.push_back(std::make_shared<FakeRequest>());
        return requests.back();
    }
    std::shared_ptr<Task> recognitionTask(std::shared_ptr<Request> request, ResultHandler handler) override {
        auto task = std::make_shared<FakeTask>();
        task->request = std::static_pointer_cast<FakeRequest>(request);
        task->handler = std::move(handler);
        tasks.push_back(task);
        return task;
    }

    void waitUntilIdle() override {}

    // Calls the newest task's handler (copied first: the handler may start the next task).
    void deliver(const QString& text, bool isFinal) {
        auto handler = tasks.back()->handler;
        handler(Result{text, isFinal, {}}, std::nullopt);
    }
    void fail(const QString& error) {
        auto handler = tasks.back()->handler;
        handler(std::nullopt, error);
    }
};

class FakeSpeechRecognition final : public SpeechRecognition {
public:
    // Recognisers by locale; a locale without one has no recogniser.
    QHash<QString, std::shared_ptr<FakeSpeechRecognizer>> recognizers;
    QList<RecognitionWord> lastVocabulary;
    Authorization status = Authorization::authorized;
    Authorization answer = Authorization::authorized;  // what a request for permission gives
    int authorizationRequests = 0;

    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID, const QList<RecognitionWord>& vocabulary) override {
        lastVocabulary = vocabulary;
        return recognizers.value(localeID);
    }
    Authorization authorizationStatus() override { return status; }
    void requestAuthorization(std::function<void(Authorization)> done) override {
        ++authorizationRequests;
        status = answer;
        done(answer);
    }
};
