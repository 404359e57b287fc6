/*
 * Pins down the Whisper model catalogue, the folders and settings derived from each entry, and the
 * names shown for engines. State lives in two places, the models folder on disk and the
 * application settings, so the fixture clears both around each test. Download checks look only at
 * files, while preparation runs a model through a fake runtime and leaves a flag in the settings.
 */
#include "Audio/WhisperModel.h"

#include "FakeWhisperRuntime.h"
#include "ModelPrinting.h"
#include "Platform/AppPaths.h"
#include "Platform/Localization.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, because QFile::open does not. A failed ASSERT here leaves only
// this helper, not the calling test.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class WhisperModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::clearSettings();
        QDir(WhisperModel::modelsDirectory()).removeRecursively();
    }
    void TearDown() override {
        // One test switches the language, which is process-wide, so Hebrew is put back even when
        // that test stops early.
        Localization::setLanguage(QStringLiteral("he"));
        // Later tests in this process must not find the models made or marked prepared here.
        QDir(WhisperModel::modelsDirectory()).removeRecursively();
        TestSupport::clearSettings();
    }
};

TEST_F(WhisperModelTest, catalogueHoldsTheThreeModelsInOrder) {
    // Order matters, since the comparison is between lists and a later test indexes the entries by
    // position.
    const QList<WhisperModel> expected = {
        {"ivrit-turbo", "ivrit.ai large-v3-turbo (Hebrew)", "ivrit-ai/whisper-large-v3-turbo", "", "openai/whisper-large-v3", 1620},
        {"large-v3-turbo", "Whisper large-v3-turbo", "openai/whisper-large-v3-turbo", "", "openai/whisper-large-v3", 1620},
        {"small", "Whisper small", "openai/whisper-small", "", "openai/whisper-small", 970},
    };
    EXPECT_EQ(WhisperModel::all(), expected);
    EXPECT_EQ(WhisperModel::withId("small"), expected[2]);
    EXPECT_FALSE(WhisperModel::withId("apple"));
    // The prompter tells a Whisper engine by "whisper" in any case or "ivrit" in lower case.
    for (const WhisperModel& model : expected)
        EXPECT_TRUE(model.name.contains("whisper", Qt::CaseInsensitive) || model.name.contains("ivrit")) << model.name.toStdString();
}

TEST_F(WhisperModelTest, whisperChoicesFindTheirModel) {
    EXPECT_EQ(whisperModel(TrackingEngineChoice::whisperHebrew)->id, "ivrit-turbo");
    EXPECT_EQ(whisperModel(TrackingEngineChoice::whisperTurbo)->id, "large-v3-turbo");
    EXPECT_EQ(whisperModel(TrackingEngineChoice::whisperSmall)->id, "small");
    EXPECT_FALSE(whisperModel(TrackingEngineChoice::apple));
    EXPECT_FALSE(whisperModel(TrackingEngineChoice::dictation));
}

TEST_F(WhisperModelTest, foldersFollowRepositoryIds) {
    const QString models = AppPaths::applicationDataFolder() + "/Models";
    EXPECT_EQ(WhisperModel::modelsDirectory(), models);
    const auto all = WhisperModel::all();
    EXPECT_EQ(all[0].modelFolder(), models + "/ivrit-ai__whisper-large-v3-turbo");
    EXPECT_EQ(all[0].tokenizerFolder(), models + "/openai__whisper-large-v3");
    // Both large models name the same tokenizer repository, so one tokenizer folder serves the two
    // of them.
    EXPECT_EQ(all[1].tokenizerFolder(), all[0].tokenizerFolder());
    EXPECT_EQ(all[2].modelFolder(), models + "/openai__whisper-small");
    // The small model's tokenizer comes from its own repository, so both paths meet in one folder.
    EXPECT_EQ(all[2].tokenizerFolder(), all[2].modelFolder());

    WhisperModel withFolder = all[1];
    // A non-empty folder is appended as a subfolder of the model's own; the catalogue entries
    // leave it empty.
    withFolder.folder = "fp16";
    EXPECT_EQ(withFolder.modelFolder(), models + "/openai__whisper-large-v3-turbo/fp16");
}

TEST_F(WhisperModelTest, repositoriesAndHubAreSettings) {
    EXPECT_EQ(WhisperModel::hubAddress(), "https://huggingface.co");
    QSettings settings;
    // The trailing slash is there to be dropped: the address is expected back without it.
    settings.setValue("models.hub", "http://mirror.example:8080/");
    settings.setValue("models.repo.small", "mirror/small");
    EXPECT_EQ(WhisperModel::hubAddress(), "http://mirror.example:8080");
    // Looked up after the override is stored, since the returned model carries the repository as a
    // value. Only the weights' repository changes: the tokenizer stays with openai/whisper-small,
    // so the two folders, equal by default, now differ.
    const WhisperModel small = *WhisperModel::withId("small");
    EXPECT_EQ(small.repo, "mirror/small");
    EXPECT_EQ(small.tokenizerRepo, "openai/whisper-small");
    EXPECT_EQ(small.modelFolder(), WhisperModel::modelsDirectory() + "/mirror__small");
}

TEST_F(WhisperModelTest, downloadedNeedsWeightsConfigAndTokenizer) {
    struct Case {
        bool weights, config, tokenizer, downloaded;
    };
    // Only the row with all three files counts as downloaded. The fourth row, for example, has
    // weights and config but no tokenizer, and must still read as missing.
    const Case cases[] = {
        {false, false, false, false}, {true, false, false, false}, {false, false, true, false},
        {true, true, false, false},   {true, false, true, false},  {true, true, true, true},
    };
    // This model keeps its tokenizer in a separate folder, so the check has to look in two places.
    const WhisperModel model = *WhisperModel::withId("large-v3-turbo");
    for (const Case& c : cases) {
        // Files from the previous row would otherwise remain and make a later, incomplete row look
        // complete.
        QDir(WhisperModel::modelsDirectory()).removeRecursively();
        if (c.weights) touch(model.modelFolder() + "/model.safetensors");
        if (c.config) touch(model.modelFolder() + "/config.json");
        if (c.tokenizer) touch(model.tokenizerFolder() + "/tokenizer.json");
        EXPECT_EQ(model.isDownloaded(), c.downloaded) << c.weights << c.config << c.tokenizer;
    }
}

TEST_F(WhisperModelTest, preparedKeyCarriesTheKernelVersion) {
    struct Case {
        const char* release;
        const char* triple;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
        {"6.8", "6.8.0"},           {"7", "7.0.0"},
        {"", "0.0.0"},              {"rolling", "0.0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(versionTriple(c.release), c.triple) << c.release;

    const WhisperModel small = *WhisperModel::withId("small");
    EXPECT_EQ(small.preparedKey(), "models.prepared.small." + systemVersionForModels());
    EXPECT_FALSE(small.isPrepared());
    // Works on a const model because the flag is kept in the settings under preparedKey, not in
    // the object.
    small.markPrepared();
    EXPECT_TRUE(small.isPrepared());
    // Another system version reads as not prepared.
    EXPECT_FALSE(QSettings().value("models.prepared.small.0.0.1", false).toBool());
}

TEST_F(WhisperModelTest, prepareLoadsOnceDropsThePipelineAndSetsTheFlag) {
    auto runtime = std::make_shared<FakeWhisperRuntime>();
    const WhisperModel model = *WhisperModel::withId("ivrit-turbo");
    QCoro::waitFor(model.prepare(runtime));
    EXPECT_TRUE(model.isPrepared());
    // An ASSERT, since the next lines index the first element and must not run on an empty list.
    ASSERT_EQ(runtime->state->created.size(), 1u);
    EXPECT_EQ(QString::fromStdString(runtime->state->created[0].modelFolder), model.modelFolder());
    EXPECT_EQ(QString::fromStdString(runtime->state->created[0].tokenizerFolder), model.tokenizerFolder());
    // The pipeline made for preparation is already destroyed when the task completes; only the
    // flag outlasts it.
    EXPECT_EQ(runtime->state->alive, 0);
}

TEST_F(WhisperModelTest, failedPrepareLeavesTheFlagUnset) {
    auto runtime = std::make_shared<FakeWhisperRuntime>();
    // Makes the fake runtime fail with this text, which has to reach the caller unchanged.
    runtime->state->failure = "config.json: missing";
    const WhisperModel model = *WhisperModel::withId("small");
    // (waitFor does not carry exceptions: the failure is caught inside the coroutine.)
    const auto failure = [](WhisperModel model, std::shared_ptr<WhisperRuntime> runtime) -> QCoro::Task<QString> {
        try {
            QCoro::Task<void> preparing = model.prepare(runtime);
            // Awaiting the task rethrows its exception here, inside the try block.
            co_await preparing;
        } catch (const WhisperRuntimeError& error) {
            co_return QString::fromUtf8(error.what());
        }
        // An empty result means nothing was thrown, which the comparison below reports as a
        // mismatch.
        co_return QString();
    };
    // The model and runtime go in as by-value parameters, so the coroutine frame holds its own
    // copies while it is suspended.
    EXPECT_EQ(QCoro::waitFor(failure(model, runtime)), "config.json: missing");
    EXPECT_FALSE(model.isPrepared());
}

TEST_F(WhisperModelTest, engineDisplayNames) {
    // Must come before the table, whose expected texts are looked up as the array is built.
    Localization::setLanguage("en");
    struct Case {
        QString name, shown;
    };
    // The language is taken from the tag in parentheses. With no tag, or with one in the wrong
    // case such as HE-il, the name is filled in empty; a name of an unknown kind comes back
    // untouched, tag included.
    const Case cases[] = {
        {"Whisper small", "Whisper small"},
        {"Whisper large-v3-turbo", "Whisper large-v3-turbo"},
        {"ivrit.ai large-v3-turbo (Hebrew)", Localization::text("model.ivritTurbo")},
        {"Apple Speech (he-IL, on device)", Localization::format("engine.apple %@", "Hebrew (Israel)")},
        {"SpeechAnalyzer Dictation (en-US)", Localization::format("engine.dictation %@", "English (United States)")},
        {"Apple Speech", Localization::format("engine.apple %@", "")},
        {"Apple Speech (HE-il)", Localization::format("engine.apple %@", "")},
        {"Something else (he-IL)", "Something else (he-IL)"},
    };
    for (const Case& c : cases) EXPECT_EQ(engineDisplayName(c.name), c.shown) << c.name.toStdString();
    // Both sides of the ivrit row come from the same key, so that row would pass even if the
    // lookup merely echoed the key. This line rules that out.
    EXPECT_NE(Localization::text("model.ivritTurbo"), "model.ivritTurbo");

    Localization::setLanguage("he");
    // The same stored name now yields Hebrew text, so both the wording and the language's name
    // follow the current setting at the time of the call.
    EXPECT_EQ(engineDisplayName("Apple Speech (he-IL, on device)"),
              Localization::format("engine.apple %@", QStringLiteral("עברית (ישראל)")));
}

}  // namespace
