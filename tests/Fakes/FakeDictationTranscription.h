/*
 * Plays the whole dictation sequence in memory: locale lookup, asset check, download, format and
 * start each append to one shared call log, so a test can check their order across the transcriber
 * and its analyzer. No coroutine here suspends, so each finishes within the call that starts it.
 */
#pragma once

#include "Platform/DictationTranscription.h"

#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

// A dictation transcriber the test sets up: supported locales, whether assets are needed, the
// audio format and failures; it records the buffers it was given, and results are delivered by
// the test through send().
class FakeDictationTranscription final : public DictationTranscription {
public:
    struct FakeAnalyzer final : Analyzer {
        FakeDictationTranscription* owner = nullptr;
        std::function<void(Result)> onResult;
        std::vector<Buffer> buffers;
        bool inputFinished = false;
        bool finalized = false;

        QCoro::Task<bool> needsAssets() override {
            owner->calls << QStringLiteral("needsAssets");
            co_return owner->assetsNeeded;
        }
        QCoro::Task<void> downloadAndInstallAssets() override {
            owner->calls << QStringLiteral("download");
            // Thrown inside the coroutine, so the caller meets it on awaiting the task, after the
            // call is logged.
            if (owner->downloadFails) throw std::runtime_error("download failed");
            co_return;
        }
        QCoro::Task<std::optional<Format>> bestAvailableAudioFormat() override {
            owner->calls << QStringLiteral("format");
            co_return owner->format;
        }
        QCoro::Task<void> start(std::function<void(Result)> handler) override {
            owner->calls << QStringLiteral("start");
            if (owner->startFails) throw std::runtime_error("analyzer failed");
            onResult = std::move(handler);
            co_return;
        }
        void input(Buffer buffer) override {
            // Buffers that arrive after finishInput() are dropped, so the list holds just what
            // came before the end of input.
            if (!inputFinished) buffers.push_back(std::move(buffer));
        }
        void finishInput() override { inputFinished = true; }
        QCoro::Task<void> finalize() override {
            finalized = true;
            co_return;
        }
    };

    QStringList supported = {QStringLiteral("en-US")};
    bool assetsNeeded = false;
    bool downloadFails = false;
    bool startFails = false;
    std::optional<Format> format = Format{16000.0, SampleType::float32, 1};
    QStringList calls;
    std::shared_ptr<FakeAnalyzer> analyzer;

    QCoro::Task<std::optional<QString>> supportedLocale(const QString& wanted) override {
        calls << QStringLiteral("supportedLocale ") + wanted;
        // Matches the exact string: with the default list, "en-US" is found but "en" gives
        // nothing.
        if (supported.contains(wanted)) co_return wanted;
        co_return std::nullopt;
    }
    std::shared_ptr<Analyzer> makeAnalyzer(const QString&) override {
        // A new analyzer replaces the one send() talks to; its bare owner pointer requires this
        // object to outlive its use.
        analyzer = std::make_shared<FakeAnalyzer>();
        analyzer->owner = this;
        return analyzer;
    }

    // Needs an analyzer whose start() succeeded, since that stores the handler called here.
    void send(const QString& text, bool isFinal) { analyzer->onResult(Result{text, isFinal}); }
};
