#pragma once

#include "Platform/Clock.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class WhisperPipeline;

// The pipeline of the last stopped Whisper engine, kept loaded for 600 s so that the next engine
// for the same model starts without loading it again. Only one pipeline is ever parked.
class LoadedWhisper {
public:
    static constexpr double kParkSeconds = 600.0;

    explicit LoadedWhisper(std::shared_ptr<Clock> clock);
    ~LoadedWhisper();

    // The process's slot, on the system clock.
    static LoadedWhisper& shared();

    // The parked pipeline when it was loaded from `modelFolder`, else none. Empties the slot in
    // every case, so a pipeline parked for another model is released before the caller loads
    // its own.
    std::shared_ptr<WhisperPipeline> take(const QString& modelFolder);
    // Parks `pipeline` (releasing one parked before) and schedules its release 600 s from now,
    // which happens unless a take or a later park comes first. Call on a thread with an event
    // loop.
    void park(std::shared_ptr<WhisperPipeline> pipeline, const QString& modelFolder);
    // The release action of the park that produced `generation`.
    void releaseIfUnchanged(qint64 generation);

    bool holdsPipeline() const;

private:
    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_lock;  // guards the three fields below
    std::shared_ptr<WhisperPipeline> m_kit;
    std::optional<QString> m_directory;
    qint64 m_generation = 0;
    std::unique_ptr<Clock::Timer> m_release;  // the latest park's release; only it can release
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
