#pragma once

#include "Audio/WhisperModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class WhisperRuntime;

// Looks after the downloadable Whisper models: one state per model, downloads of a model's files
// and its tokenizer files from the model hub into the models folder (checked by size and SHA-256
// before they are put in place), and the one-time preparation of downloaded models, one after
// another. Main thread only; one store lives for the whole process.
class ModelStore final : public QObject {
    Q_OBJECT

public:
    struct State {
        enum class Kind { notDownloaded, downloading, downloaded, preparing, ready, failed };
        Kind kind = Kind::notDownloaded;
        double fraction = 0;  // downloading: the share of the listed bytes placed so far
        QString message;      // failed: the localised description of the failure

        static State notDownloaded() { return {}; }
        static State downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
        static State downloaded() { return {Kind::downloaded, 0, {}}; }
        static State preparing() { return {Kind::preparing, 0, {}}; }
        static State ready() { return {Kind::ready, 0, {}}; }
        static State failed(const QString& message) { return {Kind::failed, 0, message}; }
        friend bool operator==(const State&, const State&) = default;
    };

    // The store's own download failures; each carries the offending path.
    struct DownloadError : std::runtime_error {
        enum class Kind { unsafePath, mismatch };
        Kind kind;
        QString path;
        DownloadError(Kind kind, QString path);
        QString description() const;  // "models.error.unsafe %@" or "models.error.mismatch %@"
    };

    // One entry of the hub's tree listing.
    struct RemoteFile {
        struct LFS {
            QString oid;  // SHA-256 of the content, hexadecimal
            std::optional<qint64> size;
        };
        QString type;
        QString path;
        std::optional<qint64> size;
        std::optional<LFS> lfs;
    };

    // `runtime` loads models for preparation; `log` receives the tracking-log messages.
    ModelStore(std::shared_ptr<WhisperRuntime> runtime, std::function<void(const QString&)> log,
               QObject* parent = nullptr);
    ~ModelStore() override;

    // Called after each successful preparation with the model just prepared.
    std::function<void(const WhisperModel&)> onReady;

    State state(const WhisperModel& model) const;
    const QHash<QString, State>& states() const { return m_states; }

    // Recomputes the state of every catalogue model that is not downloading.
    void refresh();
    // Starts the model's download unless one runs.
    void download(const WhisperModel& model);
    // Cancels the model's running download; the model returns to not downloaded.
    void cancel(const WhisperModel& model);
    // Cancels a running download of the model, removes its own files, then refreshes.
    void deleteModel(const WhisperModel& model);
    // Prepares, one after another, the downloaded models that the engine choice needs and that
    // are not prepared for this system; does nothing while any download or preparation runs.
    void prepareIfNeeded();
    bool isBusy() const { return !m_tasks.isEmpty(); }

    // A listed path may be placed below its repository folder.
    static bool isSafe(const QString& path);
    // The files read from a tokenizer repository's top level, and from a model's folder.
    static const QList<QString>& tokenizerFileNames();
    static const QList<QString>& modelFileNames();
    // SHA-256 of a file's content as 64 lower-case hexadecimal digits; throws std::runtime_error
    // with a localised description when the file cannot be read.
    static QString sha256(const QString& path);
    static QString sha256Hex(const QByteArray& digest);
    // The entries of a listing body that are files and not Markdown; throws std::runtime_error
    // with a localised description when the body is not a listing.
    static QList<RemoteFile> decodeListing(const QByteArray& body);

signals:
    void stateChanged(const QString& modelId);

private:
    struct Job;
    struct Cancelled {};

    void setState(const QString& id, const State& state);
    QCoro::Task<void> runDownload(WhisperModel model, std::shared_ptr<Job> job);
    QCoro::Task<void> downloadFiles(WhisperModel model, std::shared_ptr<Job> job);
    QCoro::Task<QList<RemoteFile>> listFiles(QString repo, QString folder, std::shared_ptr<Job> job);
    QCoro::Task<void> fetchFile(QString repo, RemoteFile entry, QString destination, std::shared_ptr<Job> job);
    QCoro::Task<void> runPreparation(QList<WhisperModel> models, std::shared_ptr<Job> job);
    QList<WhisperModel> preparationCandidates() const;

    std::shared_ptr<WhisperRuntime> m_runtime;
    std::function<void(const QString&)> m_log;
    QNetworkAccessManager* m_network;
    QHash<QString, State> m_states;
    QHash<QString, std::shared_ptr<Job>> m_tasks;  // model id, or "prepare"
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
