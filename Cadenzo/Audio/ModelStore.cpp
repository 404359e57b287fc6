/*
 * Downloads speech models from a model hub, checks and prepares them, and publishes a state per
 * model through stateChanged. m_tasks is the shared register: it holds a job per downloading model
 * and one for preparation, blocks double starts, and tells a resumed coroutine whether its job
 * still counts. A download lists two repositories, fetches the wanted files, records the outcome
 * and then asks for preparation, which works through its models one after another. A coroutine may
 * resume after the store is gone, so the job's cancelled flag or the m_alive token is consulted
 * before the store is used again.
 */
#include "ModelStore.h"

#include "Audio/VoiceSettings.h"
#include "Platform/Localization.h"
#include "Platform/SystemError.h"
#include "Platform/WhisperRuntime.h"
#include "VoiceFollowing/TrackingEngineChoice.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace {

// The preparation's key in m_tasks, where the other keys are model ids; no model may have this id.
const QString kPrepareKey = QStringLiteral("prepare");

// A listing body larger than this is not a listing of a model repository.
constexpr qint64 kMaximumListingBytes = 64LL * 1024 * 1024;
// Files are hashed in pieces of this size, so a large model file need not fit in memory.
constexpr qint64 kHashChunkBytes = 8LL * 1024 * 1024;
// Sizes above 2^53 cannot be told apart in a JSON number and are no real file's size.
constexpr double kMaximumListedSize = 9007199254740992.0;

// Carries the text as UTF-8, which describe() turns back into a QString.
std::runtime_error failure(const QString& description) { return std::runtime_error(description.toStdString()); }

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

// The URL path character set: letters, digits and - . _ ~ ! $ & ' ( ) * + , = : @ / stay.
QByteArray encodePath(const QString& path) {
    // The slash is left alone, so a path with folders stays a path, while a space becomes %20.
    return QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'()*+,=:@/"));
}

// Gives each repository a single folder name: "owner/model" becomes "owner__model".
QString repositoryFolderName(const QString& repo) {
    QString name = repo;
    name.replace(QLatin1Char('/'), QStringLiteral("__"));
    return name;
}

// Reads an optional non-negative whole number of bytes; throws when present with another type.
std::optional<qint64> optionalSize(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    const double number = value.toDouble(-1);
    // Values such as "12", 12.5 or −1 throw instead of being rounded or ignored, because the size
    // later decides whether a file counts as complete.
    if (!value.isDouble() || number < 0 || number > kMaximumListedSize || std::floor(number) != number)
        throw std::invalid_argument("size");
    return static_cast<qint64>(number);
}

QString requiredText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString()) throw std::invalid_argument("text");
    return value.toString();
}

}  // namespace

// One running task: a download of one model or the preparation. Cancelling marks it and abandons
// its transfer in flight.
struct ModelStore::Job {
    // Set once and never cleared; the coroutine acts on it at its next checkCancelled().
    bool cancelled = false;
    // Null between transfers, and cleared by QPointer itself if the reply is deleted.
    QPointer<QNetworkReply> reply;

    void cancel() {
        // Set before the abort: aborting finishes the reply, which can resume the waiting
        // coroutine at once, and that coroutine tests this flag.
        cancelled = true;
        if (reply) reply->abort();
    }
    // The exception unwinds the download's coroutines up to runDownload(), which turns it into the
    // state notDownloaded rather than a failure.
    void checkCancelled() const {
        if (cancelled) throw Cancelled{};
    }
};

// The base class is initialised first, so it reads the path before the member takes it over.
ModelStore::DownloadError::DownloadError(Kind kind, QString path)
    : std::runtime_error(path.toStdString()), kind(kind), path(std::move(path)) {}

QString ModelStore::DownloadError::description() const {
    return Localization::format(kind == Kind::unsafePath ? QStringLiteral("models.error.unsafe %@")
                                                         : QStringLiteral("models.error.mismatch %@"),
                                path);
}

ModelStore::ModelStore(std::shared_ptr<WhisperRuntime> runtime, std::function<void(const QString&)> log,
                       QObject* parent)
    : QObject(parent),
      m_runtime(std::move(runtime)),
      m_log(log ? std::move(log) : std::function<void(const QString&)>(&TrackingLog::write)),
      m_network(new QNetworkAccessManager(this)) {}

ModelStore::~ModelStore() {
    // Running tasks see the store gone and end without touching it.
    m_alive.reset();
    // The jobs are copied out and the register emptied before the first is cancelled, so whatever
    // a cancelled coroutine does cannot disturb the loop.
    const auto jobs = m_tasks.values();
    m_tasks.clear();
    for (const auto& job : jobs) job->cancel();
}

// A model without an entry yet gives a default-constructed State.
ModelStore::State ModelStore::state(const WhisperModel& model) const { return m_states.value(model.id); }

void ModelStore::setState(const QString& id, const State& state) {
    const auto found = m_states.constFind(id);
    // An unchanged state emits nothing, so refresh() can run often without waking the listeners.
    if (found != m_states.constEnd() && *found == state) return;
    m_states.insert(id, state);
    emit stateChanged(id);
}

void ModelStore::refresh() {
    for (const WhisperModel& model : WhisperModel::all()) {
        // A running download keeps its progress state; its own coroutine writes the outcome.
        if (m_tasks.contains(model.id)) continue;
        // A model in preparation has its files on the disk but is not prepared yet, so the last
        // case leaves its state alone instead of dropping it back to downloaded. A failed state,
        // in contrast, is replaced by what the disk shows.
        if (!model.isDownloaded()) setState(model.id, State::notDownloaded());
        else if (model.isPrepared()) setState(model.id, State::ready());
        else if (state(model).kind != State::Kind::preparing) setState(model.id, State::downloaded());
    }
}

void ModelStore::download(const WhisperModel& model) {
    if (m_tasks.contains(model.id)) return;
    setState(model.id, State::downloading(0));
    auto job = std::make_shared<Job>();
    // Registered before the coroutine starts, because that runs at once up to its first wait and
    // looks for its own job in m_tasks.
    m_tasks.insert(model.id, job);
    // The returned task is dropped; a QCoro coroutine runs on without it.
    runDownload(model, job);
}

// Leaves the entry in m_tasks: the coroutine removes it once it has unwound and set its state, and
// until then a new download() is ignored.
void ModelStore::cancel(const WhisperModel& model) {
    if (const auto job = m_tasks.value(model.id)) job->cancel();
}

void ModelStore::deleteModel(const WhisperModel& model) {
    // A running download is stopped first, so nothing it fetches lands after the removal.
    if (const auto job = m_tasks.value(model.id)) {
        job->cancel();
        // Out of the register, the job no longer owns the model, so its coroutine writes no state
        // if it resumes later.
        m_tasks.remove(model.id);
    }
    QString target = WhisperModel::repositoryFolder(model.repo);
    // A model in a subfolder loses only that subfolder, which spares other models of the same
    // repository; an empty folder means the whole repository folder goes.
    if (!model.folder.isEmpty()) target += QLatin1Char('/') + model.folder;
    QDir(target).removeRecursively();
    // The new state is read back from the disk rather than assumed.
    refresh();
}

// Model and job are taken by value because the coroutine outlives the call that started it, and a
// reference to the caller's model could dangle after the first wait.
QCoro::Task<void> ModelStore::runDownload(WhisperModel model, std::shared_ptr<Job> job) {
    const std::weak_ptr<bool> alive = m_alive;
    // The state is written only while the store exists and this job is still the model's task.
    const auto owns = [&] { return !alive.expired() && m_tasks.value(model.id) == job; };
    std::optional<State> outcome;
    try {
        QCoro::Task<void> downloading = downloadFiles(model, job);
        co_await downloading;
        if (owns())
            outcome = model.isDownloaded()
                          ? State::preparing()
                          : State::failed(Localization::text(QStringLiteral("models.error.incomplete")));
    } catch (const Cancelled&) {
        outcome = State::notDownloaded();
    } catch (const DownloadError& error) {
        outcome = State::failed(error.description());
    } catch (const std::exception& error) {
        outcome = State::failed(describe(error));
    }
    // A model deleted and requested again has a new job, and the old coroutine must not write over
    // its state. The outcome can also be empty when the job is no longer the owner, so this return
    // has to come before it is read.
    if (!owns()) co_return;
    setState(model.id, *outcome);
    // Removed before preparation is asked for, since prepareIfNeeded() does nothing while m_tasks
    // has an entry.
    m_tasks.remove(model.id);
    if (outcome->kind == State::Kind::preparing) prepareIfNeeded();
}

QCoro::Task<void> ModelStore::downloadFiles(WhisperModel model, std::shared_ptr<Job> job) {
    const std::weak_ptr<bool> alive = m_alive;
    // Both listings arrive before the first file is fetched, so the total for the progress is
    // known from the start and an unreadable listing ends the download before it writes anything.
    QCoro::Task<QList<RemoteFile>> modelTask = listFiles(model.repo, model.folder, job);
    const QList<RemoteFile> modelListing = co_await modelTask;
    QCoro::Task<QList<RemoteFile>> tokenizerTask = listFiles(model.tokenizerRepo, QString(), job);
    const QList<RemoteFile> tokenizerListing = co_await tokenizerTask;

    // A listing with a path that would leave its folder is refused as a whole.
    for (const RemoteFile& entry : modelListing)
        if (!isSafe(entry.path)) throw DownloadError(DownloadError::Kind::unsafePath, entry.path);

    struct Work {
        QString repo;
        RemoteFile entry;
    };
    QList<Work> jobs;
    // Of the model's repository only the files the runtime reads: a repository may hold the same
    // weights in several other formats.
    const QString prefix = model.folder.isEmpty() ? QString() : model.folder + QLatin1Char('/');
    // The rest of the path after the prefix must be one of the names exactly: with the folder "a",
    // a/config.json is taken and a/b/config.json is not.
    for (const RemoteFile& entry : modelListing)
        if (entry.path.startsWith(prefix) && modelFileNames().contains(entry.path.mid(prefix.size())))
            jobs.append({model.repo, entry});
    for (const RemoteFile& entry : tokenizerListing)
        if (tokenizerFileNames().contains(entry.path)) jobs.append({model.tokenizerRepo, entry});

    double total = 0;
    // A file listed without a size adds nothing to the total or to the progress.
    for (const Work& work : jobs) total += static_cast<double>(work.entry.size.value_or(0));
    double done = 0;
    const auto report = [&](double fraction) {
        if (!alive.expired() && m_tasks.value(model.id) == job) setState(model.id, State::downloading(fraction));
    };

    for (const Work& work : jobs) {
        job->checkCancelled();
        if (!isSafe(work.entry.path)) throw DownloadError(DownloadError::Kind::unsafePath, work.entry.path);
        const QString destination = WhisperModel::modelsDirectory() + QLatin1Char('/') +
                                    repositoryFolderName(work.repo) + QLatin1Char('/') + work.entry.path;
        const QFileInfo present(destination);
        // fetchFile() puts a file here only after its checks, so one of the listed size counts as
        // done, and a download that broke off continues with the files still missing. A file
        // without a listed size is fetched again each time.
        if (present.isFile() && work.entry.size && present.size() == *work.entry.size) {
            done += static_cast<double>(*work.entry.size);
            continue;
        }
        if (!QDir().mkpath(present.absolutePath()))
            throw failure(Localization::format(QStringLiteral("models.error.folder %@"), present.absolutePath()));
        QCoro::Task<void> fetching = fetchFile(work.repo, work.entry, destination, job);
        co_await fetching;
        done += static_cast<double>(work.entry.size.value_or(0));
        // A total below 1 means that no size is known; the fraction is then 1 instead of a
        // division by zero.
        report(total < 1 ? 1.0 : done / total);
    }
    // Needed when the files were all present already, since the skipped ones report nothing.
    report(1.0);
}

QCoro::Task<QList<ModelStore::RemoteFile>> ModelStore::listFiles(QString repo, QString folder, std::shared_ptr<Job> job) {
    job->checkCancelled();
    const QString suffix = folder.isEmpty() ? QString() : QStringLiteral("/") + QString::fromLatin1(encodePath(folder));
    const QUrl url(WhisperModel::hubAddress() + QStringLiteral("/api/models/") + repo + QStringLiteral("/tree/main") +
                   suffix + QStringLiteral("?recursive=1"));
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    // From here on cancel() can abort this transfer.
    job->reply = reply;
    bool tooLarge = false;
    // The body is read only at the end, so the bytes waiting in the reply are all that has arrived
    // so far.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &tooLarge] {
        if (!tooLarge && reply->bytesAvailable() > kMaximumListingBytes) {
            tooLarge = true;
            // Queued, so the reply is not aborted from inside its own readyRead signal.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    co_await reply;
    // The handler refers to a local of this coroutine and must not run once that is gone.
    QObject::disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
    // The deletion waits for the event loop, and nothing below waits, so the reply can still be
    // read here.
    reply->deleteLater();
    job->reply = nullptr;
    // Tested before the reply's own error, or a cancelled transfer would be reported as a failed
    // one.
    job->checkCancelled();

    const QString what = repo + suffix;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Comes before the error test because the abort above would otherwise show as a plain transfer
    // error.
    if (tooLarge) throw failure(Localization::format(QStringLiteral("models.error.listing %@"), what));
    // Qt reports an error for an answer such as 404 too, so the status goes first and gives the
    // clearer message. It is invalid when no HTTP answer came.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        throw failure(Localization::format(QStringLiteral("models.error.status %lld %@"), status.toInt(), what));
    if (reply->error() != QNetworkReply::NoError)
        throw failure(Localization::format(QStringLiteral("models.error.transfer %@ %@"), what, reply->errorString()));
    // The short words thrown while decoding are replaced by one message that names the repository
    // and folder.
    try {
        co_return decodeListing(reply->readAll());
    } catch (const std::exception&) {
        throw failure(Localization::format(QStringLiteral("models.error.listing %@"), what));
    }
}

// One malformed entry rejects the whole listing. Folders and Markdown files are left out of the
// result, but only after their fields have passed the same tests.
QList<ModelStore::RemoteFile> ModelStore::decodeListing(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) throw std::invalid_argument("listing");
    QList<RemoteFile> files;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) throw std::invalid_argument("entry");
        const QJsonObject object = value.toObject();
        RemoteFile entry;
        entry.type = requiredText(object, QStringLiteral("type"));
        entry.path = requiredText(object, QStringLiteral("path"));
        entry.size = optionalSize(object, QStringLiteral("size"));
        const QJsonValue lfs = object.value(QStringLiteral("lfs"));
        // Where this record is present, its oid is what fetchFile() compares with the file's
        // SHA-256.
        if (!lfs.isUndefined() && !lfs.isNull()) {
            if (!lfs.isObject()) throw std::invalid_argument("lfs");
            entry.lfs = RemoteFile::LFS{requiredText(lfs.toObject(), QStringLiteral("oid")),
                                        optionalSize(lfs.toObject(), QStringLiteral("size"))};
        }
        if (entry.type == QLatin1String("file") && !entry.path.endsWith(QLatin1String(".md"))) files.append(entry);
    }
    return files;
}

QCoro::Task<void> ModelStore::fetchFile(QString repo, RemoteFile entry, QString destination, std::shared_ptr<Job> job) {
    // The file arrives in a temporary file beside its destination and is moved into place only
    // after its checks; the temporary file is removed on every other way out.
    QTemporaryFile temporary(destination + QStringLiteral(".XXXXXX.part"));
    if (!temporary.open())
        throw failure(Localization::format(QStringLiteral("models.error.write %@ %@"), entry.path, temporary.errorString()));

    const QUrl url = QUrl::fromEncoded(WhisperModel::hubAddress().toUtf8() + '/' + repo.toUtf8() +
                                       QByteArrayLiteral("/resolve/main/") + encodePath(entry.path));
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    job->reply = reply;

    std::optional<QString> writeError;
    bool oversized = false;
    qint64 written = 0;
    // Moves what has arrived to the disk, on each readyRead and once more after the end. After a
    // fault it still empties the reply but throws the data away.
    const auto drain = [&] {
        const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
        if (writeError || oversized || data.isEmpty()) return;
        // More bytes than listed can never pass the size test: stop the transfer.
        if (entry.size && written + data.size() > *entry.size) {
            oversized = true;
        } else if (temporary.write(data) != data.size() || !temporary.flush()) {
            writeError = temporary.errorString();
        } else {
            written += data.size();
            return;
        }
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    co_await reply;
    // The connected copy of drain refers to locals of this coroutine, so it is detached before
    // they can go.
    QObject::disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
    reply->deleteLater();
    job->reply = nullptr;
    job->checkCancelled();
    // Runs after the cancel test, so a cancelled job writes no more, and before the checks below,
    // because a last block can still cause a write error or exceed the size.
    drain();

    // These two causes are tested first: both end the transfer with an abort, which the reply
    // itself would report as a network error.
    if (writeError)
        throw failure(Localization::format(QStringLiteral("models.error.write %@ %@"), entry.path, *writeError));
    if (oversized) throw DownloadError(DownloadError::Kind::mismatch, entry.path);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        throw failure(Localization::format(QStringLiteral("models.error.status %lld %@"), status.toInt(), entry.path));
    if (reply->error() != QNetworkReply::NoError)
        throw failure(
            Localization::format(QStringLiteral("models.error.transfer %@ %@"), entry.path, reply->errorString()));
    // On the disk before it is renamed into place, or a crash could leave a cut-off file under
    // the final name.
    if (!temporary.flush() || ::fdatasync(temporary.handle()) != 0)
        throw failure(Localization::format(QStringLiteral("models.error.write %@ %@"), entry.path, SystemError::text(errno)));
    temporary.close();

    // Catches a file that came out shorter than listed; a longer one was already stopped in drain.
    if (entry.size && QFileInfo(temporary.fileName()).size() != *entry.size)
        throw DownloadError(DownloadError::Kind::mismatch, entry.path);
    if (entry.lfs) {
        const QString path = temporary.fileName();
        // Hashing runs on a pool thread to keep the event loop free. The pair holds the digest and
        // an error text, and an empty second string means success.
        QFuture<std::pair<QString, QString>> hashing = QtConcurrent::run([path]() -> std::pair<QString, QString> {
            try {
                return {sha256(path), QString()};
            } catch (const std::exception& error) {
                return {QString(), describe(error)};
            }
        });
        const auto digest = co_await hashing;
        // The job may have been cancelled during the hashing; the file then never reaches its
        // final name.
        job->checkCancelled();
        if (!digest.second.isEmpty()) throw failure(digest.second);
        // sha256Hex() writes lower-case digits, so the listed value is lowered to match.
        if (digest.first != entry.lfs->oid.toLower()) throw DownloadError(DownloadError::Kind::mismatch, entry.path);
    }
    // A Qt file rename does not replace an existing file, so an older one has to go first.
    QFile::remove(destination);
    temporary.setAutoRemove(false);  // the renamed file must outlive this object
    if (!temporary.rename(destination)) {
        // The text is taken before remove(), which may change it. The removal is explicit because
        // automatic removal was just switched off.
        const QString error = temporary.errorString();
        temporary.remove();
        throw failure(Localization::format(QStringLiteral("models.error.write %@ %@"), entry.path, error));
    }
}

// Accepts only relative paths made of real names: a/b.json passes, while /a, a//b, a/ and a/../b
// do not. This keeps the destination built from the path inside the repository's folder.
bool ModelStore::isSafe(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) return false;
    for (const QString& piece : path.split(QLatin1Char('/')))
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String("..")) return false;
    return true;
}

// Compared with whole paths, so only files at the top of the tokenizer repository match.
const QList<QString>& ModelStore::tokenizerFileNames() {
    static const QList<QString> names = {
        QStringLiteral("tokenizer.json"),          QStringLiteral("tokenizer_config.json"),
        QStringLiteral("vocab.json"),              QStringLiteral("merges.txt"),
        QStringLiteral("normalizer.json"),         QStringLiteral("added_tokens.json"),
        QStringLiteral("special_tokens_map.json"), QStringLiteral("config.json"),
        QStringLiteral("generation_config.json"),  QStringLiteral("preprocessor_config.json"),
    };
    return names;
}

const QList<QString>& ModelStore::modelFileNames() {
    // generation_config.json, where the repository has it, names the alignment heads that time
    // the model's words for captions.
    static const QList<QString> names = {QStringLiteral("model.safetensors"), QStringLiteral("config.json"),
                                         QStringLiteral("generation_config.json")};
    return names;
}

// Uses no state of the store, which lets fetchFile() run it on another thread.
QString ModelStore::sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(Localization::format(QStringLiteral("models.error.read %@ %@"), path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (true) {
        const QByteArray chunk = file.read(kHashChunkBytes);
        // An empty read means either the end of the file or a fault, and only the file's error
        // tells them apart.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw failure(Localization::format(QStringLiteral("models.error.read %@ %@"), path, file.errorString()));
            break;
        }
        hash.addData(chunk);
    }
    return sha256Hex(hash.result());
}

QString ModelStore::sha256Hex(const QByteArray& digest) { return QString::fromLatin1(digest.toHex()); }

void ModelStore::prepareIfNeeded() {
    // Does nothing while a download or another preparation is registered; a download that succeeds
    // asks again when it ends.
    if (!m_tasks.isEmpty()) return;
    QList<WhisperModel> models;
    for (const WhisperModel& model : preparationCandidates())
        if (model.isDownloaded() && !model.isPrepared()) models.append(model);
    if (models.isEmpty()) return;
    // The models are all marked at once, although runPreparation() takes them one at a time.
    for (const WhisperModel& model : models) setState(model.id, State::preparing());
    auto job = std::make_shared<Job>();
    m_tasks.insert(kPrepareKey, job);
    runPreparation(models, job);
}

QCoro::Task<void> ModelStore::runPreparation(QList<WhisperModel> models, std::shared_ptr<Job> job) {
    const std::weak_ptr<bool> alive = m_alive;
    // Copies kept by the coroutine, so the loop can go on if the store is destroyed during a
    // preparation.
    const auto runtime = m_runtime;
    const auto log = m_log;
    const auto write = [&log](const QString& line) {
        if (log) log(line);
    };
    for (const WhisperModel& model : models) {
        QElapsedTimer timer;
        timer.start();
        write(QStringLiteral("preparing ") + model.name + QStringLiteral(" for this Mac\u2026"));
        std::optional<QString> error;
        // A failure is kept as text for this model, and the loop moves on to the next.
        try {
            QCoro::Task<void> preparing = model.prepare(runtime);
            co_await preparing;
        } catch (const std::exception& failed) {
            error = Localization::format(QStringLiteral("models.error.load %@"), describe(failed));
        }
        if (!error) {
            write(QString::asprintf("prepared %s in %.0f s", model.name.toUtf8().constData(),
                                    static_cast<double>(timer.elapsed()) / 1000.0));
            // With the store gone the remaining models are still prepared, but without states or
            // callbacks.
            if (alive.expired()) continue;
            setState(model.id, State::ready());
            // Called after the state is set, so the handler already finds the model ready.
            if (onReady) onReady(model);
        } else if (!alive.expired()) {
            setState(model.id, State::failed(*error));
        }
    }
    // The token is tested first because m_tasks belongs to the store.
    if (!alive.expired() && m_tasks.value(kPrepareKey) == job) m_tasks.remove(kPrepareKey);
}

QList<WhisperModel> ModelStore::preparationCandidates() const {
    // The chosen engine alone when one is chosen, else the Hebrew order; engines without a model
    // drop out.
    const auto preferred = VoiceSettings::load().trackingEngine;
    QList<TrackingEngineChoice> choices;
    if (preferred) choices.append(*preferred);
    else choices = QList<TrackingEngineChoice>(TrackingEngineChoice::hebrewOrder().begin(), TrackingEngineChoice::hebrewOrder().end());
    QList<WhisperModel> models;
    // The order of the choices is kept and becomes the order in which runPreparation() works.
    for (const TrackingEngineChoice choice : choices)
        if (auto model = whisperModel(choice)) models.append(*model);
    return models;
}
