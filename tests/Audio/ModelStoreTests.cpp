/*
 * Runs ModelStore against a local HTTP stub and a fake runtime, from listing and download through
 * checking to preparation. The fixture points the settings at the stub, fills two repositories,
 * one for the model and one for its tokenizer, and records each state and log line. A test usually
 * bends one answer or places files by hand, starts an action, waits for the store to settle, and
 * compares state, requests and files on disk. Settings, language and the models folder are shared
 * by the whole process, so they are reset on both sides of each test.
 */
#include "Audio/ModelStore.h"

#include "FakeWhisperRuntime.h"
#include "HubStub.h"
#include "ModelPrinting.h"
#include "Platform/Localization.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using State = ModelStore::State;
using Kind = ModelStore::State::Kind;

// Fails to load the models whose folder is in `failing`, loads every other one.
class SelectiveRuntime final : public WhisperRuntime {
public:
    FakeWhisperRuntime fake;
    QStringList failing;
    // The thrown text reaches the user inside the store's load error, which the preparation test
    // compares word for word.
    std::unique_ptr<WhisperPipeline> createPipeline(const WhisperPipelineConfiguration& configuration) override {
        if (failing.contains(QString::fromStdString(configuration.modelFolder)))
            throw WhisperRuntimeError("model.safetensors: truncated");
        return fake.createPipeline(configuration);
    }
};

// Makes content that depends on the seed, so two files of equal length still differ: bytes(40,
// 'X') and bytes(40, 'c') share no position. Values wrap at 256.
QByteArray bytes(int count, char seed) {
    QByteArray data(count, 0);
    for (int i = 0; i < count; ++i) data[i] = static_cast<char>(seed + i * 7);
    return data;
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the models folder, relative to it.
QStringList filesOnDisk() {
    QStringList found;
    const QDir root(WhisperModel::modelsDirectory());
    // Hidden files are included so that a temporary file left behind under a dot name is noticed
    // too.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << root.relativeFilePath(it.next());
    // The iterator gives no fixed order, and the tests compare whole lists.
    found.sort();
    return found;
}

class ModelStoreTest : public ::testing::Test {
protected:
    // Some tests call this again by hand for each of their rows, so it has to build everything
    // afresh: it inserts over the old repositories and replaces the store.
    void SetUp() override {
        TestSupport::clearSettings();
        QDir(WhisperModel::modelsDirectory()).removeRecursively();
        // The expected messages and log lines are in English.
        Localization::setLanguage("en");
        QSettings settings;
        // The stub's port changes from run to run, so its address is stored before the store is
        // made.
        settings.setValue("models.hub", hub.address());
        settings.setValue("models.repo.small", "test/small");
        // Limits preparation to the small model; tests of the automatic order remove this setting.
        settings.setValue("voice.trackingEngine", "small");

        HubStub::Repository model;
        // Only config.json and the weights are wanted from here. The other two files and the
        // folder entry below check that the store passes over what it does not need.
        model.files = {
            {"config.json", {bytes(40, 'c')}},
            {"model.safetensors", {bytes(3000, 'w'), true}},
            {"README.md", {"# read me"}},
            {"pytorch_model.bin", {bytes(500, 'p'), true}},
        };
        model.extraEntries.append(QJsonObject{{"type", "directory"}, {"path", "onnx"}});
        hub.repositories.insert("test/small", model);

        HubStub::Repository tokenizer;
        // The nested tokenizer.json and the weights must not be fetched from this repository,
        // although their names match wanted files.
        tokenizer.files = {
            {"tokenizer.json", {bytes(300, 't')}},
            {"vocab.json", {bytes(200, 'v')}},
            {"sub/tokenizer.json", {bytes(10, 's')}},
            {"model.safetensors", {bytes(100, 'm'), true}},
        };
        hub.repositories.insert("openai/whisper-small", tokenizer);

        store = std::make_unique<ModelStore>(runtime, [this](const QString& line) { log << line; });
        // The connection ends with the store that sends the signal, so a repeated SetUp does not
        // record states twice.
        QObject::connect(store.get(), &ModelStore::stateChanged, [this](const QString& id) {
            if (id == small.id) seen << store->state(small);
        });
    }
    // Releases connections still kept open, then destroys the store while the hub, the log and the
    // list of states that it uses are still there.
    void TearDown() override {
        hub.releaseHeld();
        store.reset();
        Localization::setLanguage("he");
        // Later tests in this process must not find the models made or marked prepared here.
        QDir(WhisperModel::modelsDirectory()).removeRecursively();
        TestSupport::clearSettings();
    }

    // A busy flag alone is not enough, since a finished download leads on to preparation; both the
    // flag and the state must be at rest. Returns false when the wait runs out.
    bool settles(const WhisperModel& model) {
        return TestSupport::waitUntil([&] {
            const Kind kind = store->state(model).kind;
            return !store->isBusy() && kind != Kind::downloading && kind != Kind::preparing;
        });
    }
    QString folder() const { return WhisperModel::modelsDirectory(); }

    HubStub hub;
    std::shared_ptr<SelectiveRuntime> runtime = std::make_shared<SelectiveRuntime>();
    std::unique_ptr<ModelStore> store;
    QStringList log;
    QList<State> seen;
    // Initialised before SetUp runs, so the repository setting is stored here first for withId()
    // to find. SetUp clears the settings and stores the same value again.
    WhisperModel small = [] {
        QSettings().setValue("models.repo.small", "test/small");
        return *WhisperModel::withId("small");
    }();
};

TEST_F(ModelStoreTest, downloadsTheModelAndItsTokenizerWithProgressThenPrepares) {
    EXPECT_EQ(store->state(small), State::notDownloaded());
    store->download(small);
    ASSERT_TRUE(settles(small));

    EXPECT_EQ(store->state(small), State::ready());
    EXPECT_TRUE(small.isDownloaded());
    EXPECT_TRUE(small.isPrepared());
    // A repository becomes one folder, with the slash in its name written as two underscores.
    EXPECT_EQ(filesOnDisk(), QStringList({"openai__whisper-small/tokenizer.json", "openai__whisper-small/vocab.json",
                                          "test__small/config.json", "test__small/model.safetensors"}));
    EXPECT_EQ(readFile(small.modelFolder() + "/model.safetensors"), bytes(3000, 'w'));

    // The listing paths, then only the files the model needs, in listing order.
    EXPECT_EQ(hub.requests, QList<QByteArray>({"/api/models/test/small/tree/main?recursive=1",
                                               "/api/models/openai/whisper-small/tree/main?recursive=1",
                                               "/test/small/resolve/main/config.json",
                                               "/test/small/resolve/main/model.safetensors",
                                               "/openai/whisper-small/resolve/main/tokenizer.json",
                                               "/openai/whisper-small/resolve/main/vocab.json"}));

    // Progress moves once per file in listed bytes: 40, 3040, 3340 and 3540 of 3540.
    QList<State> expected = {State::downloading(0)};
    // The fractions are compared exactly, so they are formed by the same division of bytes done by
    // total bytes.
    for (double done : {40.0, 3040.0, 3340.0, 3540.0}) expected << State::downloading(done / 3540.0);
    expected << State::preparing() << State::ready();
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "preparing Whisper small for this Mac\u2026");
    EXPECT_TRUE(QRegularExpression("^prepared Whisper small in \\d+ s$").match(log[1]).hasMatch()) << log[1].toStdString();
}

TEST_F(ModelStoreTest, skipsPresentFilesOfTheListedSize) {
    const QByteArray sameSize = bytes(40, 'X');
    // Same length, other content. The listing gives no checksum for config.json, so the size
    // decides and the file is kept.
    writeFile(small.modelFolder() + "/config.json", sameSize);
    writeFile(small.modelFolder() + "/model.safetensors", bytes(10, 'w'));  // wrong size: fetched again
    store->download(small);
    ASSERT_TRUE(settles(small));
    EXPECT_EQ(hub.count("/test/small/resolve/main/config.json"), 0);
    EXPECT_EQ(hub.count("/test/small/resolve/main/model.safetensors"), 1);
    EXPECT_EQ(readFile(small.modelFolder() + "/config.json"), sameSize);
    EXPECT_EQ(readFile(small.modelFolder() + "/model.safetensors"), bytes(3000, 'w'));
}

TEST_F(ModelStoreTest, anUpperCaseChecksumMatches) {
    auto& files = hub.repositories["test/small"].files;
    // Index 1 is model.safetensors, the model file listed with a checksum.
    files[1].second.oid = HubStub::sha256(files[1].second.content).toUpper();
    store->download(small);
    ASSERT_TRUE(settles(small));
    EXPECT_EQ(store->state(small), State::ready());
}

// Each bent answer ends the download failed with a message, leaves no temporary file and no
// file that was not checked, and the model does not count as downloaded.
TEST_F(ModelStoreTest, badFilesFailTheDownloadAndLeaveNothingHalfWritten) {
    struct Case {
        const char* what;
        std::function<void(HubStub::File&)> bend;
        // Left empty where the text comes from the network layer; then any message will do.
        QString message;
    };
    const QString weights = "model.safetensors";
    // The 404 row lists the error text's own 15 bytes without a checksum, so only the status can
    // give it away. The truncated row announces 3000 bytes and sends 1000, a broken transfer,
    // while the shorter one announces its real 1000 and is caught by comparing with the listing.
    // The huge size is exactly 2^53, which the listing still accepts, so the failure comes after
    // the transfer.
    const Case cases[] = {
        {"checksum mismatch", [](HubStub::File& f) { f.oid = QString(64, QLatin1Char('0')); },
         Localization::format("models.error.mismatch %@", weights)},
        {"a 404 body of the listed size",
         [](HubStub::File& f) {
             f.content = "Entry not found";
             f.lfs = false;
             f.answer = HubStub::Answer{404, "Entry not found"};
         },
         Localization::format("models.error.status %lld %@", 404, weights)},
        {"a 500 answer", [](HubStub::File& f) { f.answer = HubStub::Answer{500, "oops"}; },
         Localization::format("models.error.status %lld %@", 500, weights)},
        {"a truncated body", [](HubStub::File& f) { f.answer = HubStub::Answer{200, f.content.left(1000), 3000}; }, {}},
        {"a shorter body", [](HubStub::File& f) { f.answer = HubStub::Answer{200, f.content.left(1000)}; },
         Localization::format("models.error.mismatch %@", weights)},
        {"a longer body", [](HubStub::File& f) { f.answer = HubStub::Answer{200, f.content + bytes(5000, 'z')}; },
         Localization::format("models.error.mismatch %@", weights)},
        {"a huge listed size", [](HubStub::File& f) { f.size = QJsonValue(9007199254740992.0); },
         Localization::format("models.error.mismatch %@", weights)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        seen.clear();
        // Undoes the previous row's change by rebuilding the repositories and the store.
        SetUp();
        c.bend(hub.repositories["test/small"].files[1].second);
        store->download(small);
        ASSERT_TRUE(settles(small));
        const State state = store->state(small);
        EXPECT_EQ(state.kind, Kind::failed);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(state.message, c.message);
        }
        EXPECT_FALSE(state.message.isEmpty());
        EXPECT_FALSE(small.isDownloaded());
        // config.json stands before the weights in the listing and is complete by then, so it
        // stays. The tokenizer's files come after and are not reached.
        EXPECT_EQ(filesOnDisk(), QStringList({"test__small/config.json"}));
        EXPECT_FALSE(small.isPrepared());
    }
}

TEST_F(ModelStoreTest, hostileListingsFailWithAMessageBeforeAnyFileIsFetched) {
    struct Case {
        const char* what;
        QByteArray body;
        QString message;
    };
    const QString unreadable = Localization::format("models.error.listing %@", "test/small");
    // The rows fall into two groups: entries of the wrong shape make the whole listing unreadable,
    // and well-formed entries with a bad path are refused by name. In the last row, both the JSON
    // and the C++ text stand for a single backslash.
    const Case cases[] = {
        {"not JSON", "<html>", unreadable},
        {"an object", R"({"type":"file","path":"config.json"})", unreadable},
        {"an entry that is a number", "[5]", unreadable},
        {"a path that is a number", R"([{"type":"file","path":5}])", unreadable},
        {"a missing type", R"([{"path":"config.json"}])", unreadable},
        {"a size that is text", R"([{"type":"file","path":"config.json","size":"40"}])", unreadable},
        {"a size past 2^53", R"([{"type":"file","path":"config.json","size":1e30}])", unreadable},
        {"a negative size", R"([{"type":"file","path":"config.json","size":-1}])", unreadable},
        {"a fractional size", R"([{"type":"file","path":"config.json","size":1.5}])", unreadable},
        {"lfs without oid", R"([{"type":"file","path":"config.json","lfs":{"size":3}}])", unreadable},
        {"lfs that is text", R"([{"type":"file","path":"config.json","lfs":"x"}])", unreadable},
        {"a parent path", R"([{"type":"file","path":"../../escape/config.json","size":1}])",
         Localization::format("models.error.unsafe %@", "../../escape/config.json")},
        {"an absolute path", R"([{"type":"file","path":"/tmp/config.json"}])",
         Localization::format("models.error.unsafe %@", "/tmp/config.json")},
        {"a backslash", R"([{"type":"file","path":"a\\config.json"}])",
         Localization::format("models.error.unsafe %@", "a\\config.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old store goes first, so that it does not work in the folder while it is being
        // removed.
        store.reset();
        QDir(folder()).removeRecursively();
        // The stub outlives the rows, so its record is cleared for the check at the end of the
        // loop.
        hub.requests.clear();
        SetUp();
        // Set after SetUp, which would otherwise put the normal repository back.
        hub.repositories["test/small"].listing = HubStub::Answer{200, c.body};
        store->download(small);
        ASSERT_TRUE(settles(small));
        EXPECT_EQ(store->state(small), State::failed(c.message));
        EXPECT_EQ(filesOnDisk(), QStringList());
        // Only listings may be requested; one bad entry stops the download before its first file.
        for (const QByteArray& target : hub.requests) EXPECT_TRUE(target.startsWith("/api/models/")) << target.data();
    }
}

TEST_F(ModelStoreTest, aListingThatIsNotFoundFails) {
    // The model's own listing still succeeds. Both listings are read before any file is fetched,
    // so nothing reaches the disk.
    hub.repositories.remove("openai/whisper-small");
    store->download(small);
    ASSERT_TRUE(settles(small));
    EXPECT_EQ(store->state(small),
              State::failed(Localization::format("models.error.status %lld %@", 404, "openai/whisper-small")));
    EXPECT_EQ(filesOnDisk(), QStringList());
}

TEST_F(ModelStoreTest, pathSafety) {
    struct Case {
        const char* path;
        bool safe;
    };
    // A path is judged by its parts between slashes: none may be empty, "." or "..", and a
    // backslash is refused anywhere. Dots within a name are fine, so "..a/b" passes while "../a"
    // does not.
    const Case cases[] = {
        {"a/b.c", true},  {"..a/b", true},   {"config.json", true}, {"a.b/c..d", true},
        {"", false},      {"a//b", false},   {"a/", false},         {"/a", false},
        {"./a", false},   {"a/./b", false},  {"a/../b", false},     {"../a", false},
        {"..", false},    {"a\\b", false},   {"\\a", false},        {"a/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelStore::isSafe(c.path), c.safe) << c.path;
}

TEST_F(ModelStoreTest, sha256StreamsTheFile) {
    const QString path = TestSupport::freshFolder("hash") + "/f";
    writeFile(path, "abc");
    // The well-known SHA-256 test value for "abc", in lower case.
    EXPECT_EQ(ModelStore::sha256(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(ModelStore::sha256(path + "-missing"), std::runtime_error);
}

TEST_F(ModelStoreTest, cancelDuringATransferReturnsToNotDownloadedAndResumesLater) {
    auto& weights = hub.repositories["test/small"].files[1].second;
    // Sends 1000 of 3000 announced bytes and keeps the connection open, so the transfer stands
    // still until the test acts.
    weights.answer = HubStub::Answer{200, weights.content.left(1000), 3000, true};
    store->download(small);
    // Waits for the request to arrive, so that the cancel falls into the transfer and not into the
    // listing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hub.count("/test/small/resolve/main/model.safetensors") == 1; }));
    store->download(small);  // a second download of a running one changes nothing
    EXPECT_EQ(hub.count("/api/models/test/small/tree/main?recursive=1"), 1);
    store->cancel(small);
    ASSERT_TRUE(settles(small));
    EXPECT_EQ(store->state(small), State::notDownloaded());
    // The finished config.json survives the cancel, and the partial weights do not.
    EXPECT_EQ(filesOnDisk(), QStringList({"test__small/config.json"}));

    // Goes back to the default answer, the full content.
    weights.answer.reset();
    store->download(small);
    ASSERT_TRUE(settles(small));
    EXPECT_EQ(store->state(small), State::ready());
    // One request over both downloads: the second found the file in place with its listed size.
    EXPECT_EQ(hub.count("/test/small/resolve/main/config.json"), 1);
    EXPECT_EQ(hub.count("/test/small/resolve/main/model.safetensors"), 2);
}

TEST_F(ModelStoreTest, cancelWithoutADownloadChangesNothing) {
    store->cancel(small);
    // Not even an entry for the model may appear.
    EXPECT_TRUE(store->states().isEmpty());
}

TEST_F(ModelStoreTest, deleteDuringADownloadStopsItAndRemovesTheModel) {
    auto& weights = hub.repositories["test/small"].files[1].second;
    weights.answer = HubStub::Answer{200, weights.content.left(1000), 3000, true};
    store->download(small);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hub.count("/test/small/resolve/main/model.safetensors") == 1; }));
    store->deleteModel(small);
    // Checked without waiting: deleting ends the download at once, whereas the cancel test waits
    // for the store to settle.
    EXPECT_FALSE(store->isBusy());
    EXPECT_EQ(store->state(small), State::notDownloaded());
    hub.releaseHeld();
    // The condition never holds, so this just keeps events running for a while, giving anything
    // late from the stopped download a chance to change the state.
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(store->state(small), State::notDownloaded());
    EXPECT_FALSE(QFileInfo::exists(small.modelFolder()));
    // The shared tokenizer folder stays.
    EXPECT_EQ(filesOnDisk(), QStringList());
}

TEST_F(ModelStoreTest, deleteRemovesTheRepositoryFolderAndKeepsTheTokenizer) {
    store->download(small);
    ASSERT_TRUE(settles(small));
    WhisperModel turbo = *WhisperModel::withId("large-v3-turbo");
    // Files put straight on disk are enough here, since deleting works on folders and needs no
    // earlier download.
    writeFile(turbo.modelFolder() + "/model.safetensors", "w");
    writeFile(turbo.tokenizerFolder() + "/tokenizer.json", "t");
    store->deleteModel(turbo);
    EXPECT_FALSE(QFileInfo::exists(turbo.modelFolder()));
    EXPECT_TRUE(QFileInfo::exists(turbo.tokenizerFolder() + "/tokenizer.json"));
    EXPECT_EQ(store->state(small), State::ready());
    EXPECT_EQ(store->state(turbo), State::notDownloaded());
}

TEST_F(ModelStoreTest, aFullDiskFailsTheDownloadWithoutAHalfWrittenFile) {
    // The process may write no file past 64 KiB for the duration of the test.
    auto& weights = hub.repositories["test/small"].files[1].second;
    // 400 KiB is well past the limit set below, while config.json with its 40 bytes still fits.
    weights.content = bytes(400 * 1024, 'w');
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default this signal ends the process; when it is ignored, the write fails with an error
    // that the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    store->download(small);
    // Kept in a variable and asserted after the limit and the handler are restored, because a
    // failing ASSERT would leave the test with both still changed.
    const bool settled = settles(small);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(settled);

    const State state = store->state(small);
    EXPECT_EQ(state.kind, Kind::failed);
    // Only the start is compared, with an empty second argument, since the system's error text
    // follows there.
    EXPECT_TRUE(state.message.startsWith(Localization::format("models.error.write %@ %@", "model.safetensors", "")))
        << state.message.toStdString();
    EXPECT_FALSE(small.isDownloaded());
    EXPECT_EQ(filesOnDisk(), QStringList({"test__small/config.json"}));
}

TEST_F(ModelStoreTest, anUncreatableFolderFailsTheDownload) {
    // A plain file under the folder's name makes creating the folder impossible.
    writeFile(folder() + "/test__small", "a file where the folder belongs");
    store->download(small);
    ASSERT_TRUE(settles(small));
    EXPECT_EQ(store->state(small),
              State::failed(Localization::format("models.error.folder %@", folder() + "/test__small")));
}

TEST_F(ModelStoreTest, refreshReadsFilesAndFlags) {
    const auto all = WhisperModel::all();
    // The first model has its files but no mark, the second has both, and the third has nothing;
    // these give the three states checked below.
    writeFile(all[0].modelFolder() + "/model.safetensors", "w");
    writeFile(all[0].modelFolder() + "/config.json", "c");
    writeFile(all[0].tokenizerFolder() + "/tokenizer.json", "t");
    writeFile(all[1].modelFolder() + "/model.safetensors", "w");
    writeFile(all[1].modelFolder() + "/config.json", "c");
    // Without generation_config.json, as a model fetched before that file was listed: it still
    // counts as ready (only Hebrew captions need that file).
    all[1].markPrepared();
    store->refresh();
    EXPECT_EQ(store->state(all[0]), State::downloaded());
    EXPECT_EQ(store->state(all[1]), State::ready());
    EXPECT_EQ(store->state(all[2]), State::notDownloaded());
    EXPECT_FALSE(store->isBusy());
}

class PreparationTest : public ModelStoreTest {
protected:
    // Writes a minimal set of files that makes a model count as downloaded. Their content does not
    // matter, since the runtime is a fake.
    void placeModel(const WhisperModel& model) {
        writeFile(model.modelFolder() + "/model.safetensors", "w");
        writeFile(model.modelFolder() + "/config.json", "c");
        writeFile(model.tokenizerFolder() + "/tokenizer.json", "t");
    }
};

TEST_F(PreparationTest, preparesInCandidateOrderAndCallsOnReadyOnlyForSuccesses) {
    QSettings().remove("voice.trackingEngine");  // automatic: the Hebrew order
    const auto all = WhisperModel::all();
    // The second model is left out on purpose, to show that a candidate without files is passed
    // over.
    placeModel(all[0]);
    placeModel(all[2]);
    runtime->failing << all[0].modelFolder();
    QList<QString> ready;
    store->onReady = [&](const WhisperModel& model) { ready << model.id; };
    store->refresh();
    QList<std::pair<QString, State>> changes;
    QObject::connect(store.get(), &ModelStore::stateChanged,
                     [&](const QString& id) { changes.append({id, store->state(*WhisperModel::withId(id))}); });
    store->prepareIfNeeded();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !store->isBusy(); }));

    EXPECT_EQ(store->state(all[0]).kind, Kind::failed);
    EXPECT_EQ(store->state(all[0]).message,
              Localization::format("models.error.load %@", "model.safetensors: truncated"));
    EXPECT_EQ(store->state(all[2]), State::ready());
    EXPECT_EQ(store->state(all[1]), State::notDownloaded());
    EXPECT_EQ(ready, QList<QString>({"small"}));
    // Both models are announced as preparing before either result is in, and the results then
    // follow in the same order. A failure does not stop the next candidate.
    const QList<std::pair<QString, State>> expectedChanges = {
        {"ivrit-turbo", State::preparing()},
        {"small", State::preparing()},
        {"ivrit-turbo", State::failed(Localization::format("models.error.load %@", "model.safetensors: truncated"))},
        {"small", State::ready()},
    };
    EXPECT_EQ(changes, expectedChanges);
    // Two lines for the starts and one for the success; the failure writes none.
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log.mid(0, 2), QStringList({"preparing ivrit.ai large-v3-turbo (Hebrew) for this Mac\u2026",
                                          "preparing Whisper small for this Mac\u2026"}));
    EXPECT_TRUE(log[2].startsWith("prepared Whisper small in "));
    EXPECT_FALSE(all[0].isPrepared());
    EXPECT_TRUE(all[2].isPrepared());

    // The failed model is tried again; one found ready is not prepared or reported again.
    store->refresh();
    // Refreshing reads the disk again, which turns the failed state back into downloaded and makes
    // the model a candidate once more.
    EXPECT_EQ(store->state(all[0]), State::downloaded());
    store->prepareIfNeeded();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !store->isBusy(); }));
    EXPECT_EQ(store->state(all[0]).kind, Kind::failed);
    EXPECT_EQ(ready, QList<QString>({"small"}));
    // The one added line is the start of the second attempt at the failed model.
    EXPECT_EQ(log.size(), 4);
}

TEST_F(PreparationTest, aChosenEngineLimitsPreparationToItsModel) {
    const auto all = WhisperModel::all();
    placeModel(all[0]);
    placeModel(all[2]);
    QSettings().setValue("voice.trackingEngine", "large-v3-turbo");
    store->prepareIfNeeded();
    // The chosen model has no files, so nothing starts, although two others are in place.
    EXPECT_FALSE(store->isBusy());
    QSettings().setValue("voice.trackingEngine", "ivrit-turbo");
    store->prepareIfNeeded();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !store->isBusy(); }));
    EXPECT_TRUE(all[0].isPrepared());
    EXPECT_FALSE(all[2].isPrepared());
}

TEST_F(PreparationTest, nothingIsPreparedWhileADownloadRuns) {
    const auto all = WhisperModel::all();
    placeModel(all[0]);
    QSettings().remove("voice.trackingEngine");
    auto& weights = hub.repositories["test/small"].files[1].second;
    weights.answer = HubStub::Answer{200, weights.content};
    // The answer is withheld altogether, so the download is still running when preparation is
    // asked for.
    weights.answer->deferred = true;
    store->download(small);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hub.count("/test/small/resolve/main/model.safetensors") == 1; }));
    store->prepareIfNeeded();
    // The files are on disk, but no refresh has read them yet, so the state is unchanged; a
    // preparation would have moved it.
    EXPECT_EQ(store->state(all[0]), State::notDownloaded());
    hub.releaseHeld();
    // When the download ends its task asks for preparation itself.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return store->state(small) == State::ready(); }));
    // This model comes before the small one in the order, so it is done by the time the small one
    // is ready.
    EXPECT_EQ(store->state(all[0]), State::ready());
}

}  // namespace
