#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <QCoroTask>

#include "VoiceFollowing/TrackingEngineChoice.h"

#include <memory>
#include <optional>

class WhisperRuntime;

// One downloadable Whisper speech model: where its files come from on the model hub and where
// they lie on disk. The catalogue holds three; the word tracker, the model store and the Whisper
// engine find them by `id`.
//
// A model is read from the hub's standard layout: "model.safetensors" and "config.json" in the
// model folder, the tokenizer files at the top of the tokenizer repository.
struct WhisperModel {
    QString id;             // equals the raw value of the matching tracking-engine choice
    QString name;           // the engine's name in tracking-log lines
    QString repo;           // hub repository id, owner/name
    QString folder;         // sub-folder of the repository holding the model; empty: its top level
    QString tokenizerRepo;  // repository whose top level holds the tokenizer files
    qint64 approximateMB = 0;

    friend bool operator==(const WhisperModel&, const WhisperModel&) = default;

    // The three models, in order. Their repository ids are settings ("models.repo." + id) that
    // default to the public repositories, so a mirror can stand in.
    static QList<WhisperModel> all();
    // The catalogue model with this id.
    static std::optional<WhisperModel> withId(const QString& id);

    // The model hub's base address, the setting "models.hub" (default https://huggingface.co),
    // without a trailing slash.
    static QString hubAddress();

    // The application-data folder + "/Models". Nothing here creates it.
    static QString modelsDirectory();
    // The folder of a repository: the models folder, then the id with every "/" as "__".
    static QString repositoryFolder(const QString& repositoryId);

    QString modelFolder() const;
    QString tokenizerFolder() const;

    // "model.safetensors" and "config.json" in the model folder and "tokenizer.json" in the
    // tokenizer folder exist; asks the file system on every call.
    bool isDownloaded() const;

    // "models.prepared." + id + "." + major.minor.patch of the running kernel: the prepared flag
    // is tied to the system it was prepared on.
    QString preparedKey() const;
    bool isPrepared() const;
    void markPrepared() const;

    // Loads the model once, away from the calling thread, drops it, and sets the prepared flag.
    // Throws WhisperRuntimeError when the folders do not hold a usable model; the flag is then
    // left alone.
    QCoro::Task<void> prepare(std::shared_ptr<WhisperRuntime> runtime) const;
};

// The catalogue model of a Whisper choice (the one whose id is the choice's raw value); none for
// the system engines.
std::optional<WhisperModel> whisperModel(TrackingEngineChoice choice);

// The running system's version as major, minor and patch, from the kernel release ("6.1.0-18-amd64"
// gives 6.1.0); missing numbers are 0.
QString systemVersionForModels();
// The same rule on a given kernel release text.
QString versionTriple(const QString& release);

// The text to show for a speech engine's name: the Hebrew model's localised name, the system
// engines' localised names with their locale spelled out in the interface language, any other
// name unchanged.
QString engineDisplayName(const QString& name);
