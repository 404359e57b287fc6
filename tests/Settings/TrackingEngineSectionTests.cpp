// The tracking-engine section over a fake model store, a word tracker on a fake engine, and
// once over the real model store downloading from a stand-in of the model hub.

#include "Settings/IconLabel.h"
#include "Settings/TrackingEngineSection.h"

#include "../Audio/HubStub.h"
#include "FakeSpeechEngine.h"
#include "FakeSpeechModels.h"
#include "FakeWhisperRuntime.h"
#include "SettingsFakes.h"

#include "Audio/VoiceInput.h"
#include "Audio/VoiceInputTap.h"
#include "Platform/ScriptedAudioBackend.h"
#include "VoiceFollowing/WordTracker.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

using State = SpeechModels::State;

// Expected texts go through the same lookup by key as the interface, so the checks hold whatever
// language the tests run in.
QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// The parts of a row's trailing content on show, by name.
QStringList shownParts(const ModelRow& row) {
    // The order of this table is the order of the returned list, and the tests compare whole
    // lists. An expected list must therefore name its parts in this order, as "progress" before
    // "cancel".
    const std::pair<const char*, QWidget*> parts[] = {
        {"download", row.downloadButton()}, {"progress", row.progress()},        {"cancel", row.cancelButton()},
        {"failure", row.failureText()},     {"retry", row.retryButton()},        {"indicator", row.preparingIndicator()},
        {"preparing", row.preparingText()}, {"downloaded", row.downloadedText()}, {"ready", row.readyLabel()},
        {"delete", row.deleteButton()},
    };
    QStringList shown;
    for (const auto& [name, widget] : parts)
        if (!widget->isHidden()) shown.append(QString::fromLatin1(name));
    return shown;
}

}  // namespace

TEST(TrackingEngineSection, thePickerOffersAutomaticTheThreeModelsAndTheSystemRecogniserButNoDictation) {
    SettingsFakes fakes;
    FakeSpeechModels models;
    SettingsEnvironment environment = fakes.environment();
    environment.models = &models;
    TrackingEngineSection section(environment);
    QComboBox* picker = section.enginePicker();
    QStringList tags, labels;
    for (int i = 0; i < picker->count(); ++i) {
        tags.append(picker->itemData(i).toString());
        labels.append(picker->itemText(i));
    }
    // The whole list is compared, so this fixes the order of the options as well as their number.
    // An added dictation option would fail here.
    EXPECT_EQ(tags, (QStringList{QString(), "ivrit-turbo", "large-v3-turbo", "small", "apple"}));
    EXPECT_EQ(labels[0], text("tracking.engine.automatic"));
    EXPECT_EQ(labels[1], text("model.ivritTurbo"));
    EXPECT_EQ(labels[2], WhisperModel::withId("large-v3-turbo")->name) << "catalogue names are shown as they are";
    EXPECT_EQ(labels[4], text("tracking.engine.apple"));
    EXPECT_EQ(picker->currentIndex(), 0);

    // The choice is stored as the option's data, not its label, so it survives a change of
    // interface language.
    choose(picker, QStringLiteral("small"));
    EXPECT_EQ(QSettings().value(TrackingEngineSection::kEngineKey).toString(), QStringLiteral("small"));

    // Dictation chosen on another system: no option shows, and the stored choice stays.
    QSettings().setValue(TrackingEngineSection::kEngineKey, QStringLiteral("dictation"));
    // A second section is needed because the stored engine is read when a section is built. With
    // no option carrying "dictation", the combo box has no current item, which Qt reports as index
    // -1.
    TrackingEngineSection other(environment);
    EXPECT_EQ(other.enginePicker()->currentIndex(), -1);
    // Coming on screen must not write the empty selection back over the stored engine.
    other.show();
    EXPECT_EQ(QSettings().value(TrackingEngineSection::kEngineKey).toString(), QStringLiteral("dictation"));
}

// One row is taken through six states in turn, so each case also proves that the parts of the
// state before it were hidden again.
TEST(TrackingEngineSection, eachModelRowShowsExactlyTheContentOfItsStateAndActsOnTheStore) {
    SettingsFakes fakes;
    FakeSpeechModels models;
    SettingsEnvironment environment = fakes.environment();
    environment.models = &models;
    TrackingEngineSection section(environment);
    ASSERT_EQ(section.rows().size(), 3);
    ModelRow& row = *section.row(QStringLiteral("small"));
    EXPECT_EQ(row.nameLabel()->text(), WhisperModel::withId("small")->name);
    EXPECT_EQ(row.sizeLabel()->text(), Localization::format(QStringLiteral("models.size %lld"), WhisperModel::withId("small")->approximateMB));

    const QString longMessage = QStringLiteral("The model hub answered with an error for a file whose name is very long indeed, ") +
                                QStringLiteral("and then some more words to make it run far past one line of the row.");
    const QString help = text("models.preparing.help");
    // The button is kept as a pointer to the row's accessor, so that the table can name it. It is
    // null for the preparing state, which offers nothing to press.
    struct Case {
        State state;
        QStringList parts;
        QString tooltip;
        QPushButton* (ModelRow::*button)() const;
        QString call;
    };
    // Retry after a failure makes the same call on the store as a first download, and delete is
    // offered both for a downloaded model and for a ready one.
    const Case cases[] = {
        {State::notDownloaded(), {"download"}, {}, &ModelRow::downloadButton, "download small"},
        {State::downloading(0.25), {"progress", "cancel"}, {}, &ModelRow::cancelButton, "cancel small"},
        {State::failed(longMessage), {"failure", "retry"}, {}, &ModelRow::retryButton, "download small"},
        {State::preparing(), {"indicator", "preparing"}, help, nullptr, {}},
        {State::downloaded(), {"downloaded", "delete"}, help, &ModelRow::deleteButton, "delete small"},
        {State::ready(), {"ready", "delete"}, {}, &ModelRow::deleteButton, "delete small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.join(' ').toStdString());
        models.set(QStringLiteral("small"), c.state);
        // The row is read straight after the store changes, with no pass of the event loop
        // between, so it has to follow the change within the call.
        EXPECT_EQ(row.shownState(), c.state);
        EXPECT_EQ(shownParts(row), c.parts);
        EXPECT_EQ(row.trailing()->toolTip(), c.tooltip);
        if (c.button) {
            // Calls left from the earlier cases are dropped first, so that the exact comparison
            // shows that one click makes one call, for this model.
            models.calls.clear();
            (row.*c.button)()->click();
            EXPECT_EQ(models.calls, QStringList{c.call});
        }
    }
    models.set(QStringLiteral("small"), State::downloading(0.25));
    // The bar counts in thousandths: a share of 0.25 stands at 250.
    EXPECT_EQ(row.progress()->value(), 250);
    EXPECT_EQ(shownParts(*section.row(QStringLiteral("ivrit-turbo"))), QStringList{"download"}) << "a model the store never saw";
}

TEST(TrackingEngineSection, comingOnScreenRefreshesThenPreparesAndTheActiveEngineShowsWhileTrackingRuns) {
    SettingsFakes fakes;
    FakeSpeechModels models;
    auto backend = std::make_shared<ScriptedAudioBackend>();
    VoiceInput voice(backend, fakes.clock);
    WordTracker tracker(std::make_shared<VoiceInputTap>(voice), std::make_shared<FakeSpeechEngineFactory>(), fakes.clock,
                        [](const QString&) {});
    SettingsEnvironment environment = fakes.environment();
    environment.models = &models;
    environment.tracker = &tracker;
    TrackingEngineSection section(environment);
    // Building the section asks nothing of the store. The work waits until the section is shown.
    EXPECT_TRUE(models.calls.isEmpty());
    section.show();
    // The comparison is ordered: the states are refreshed before a model is prepared.
    EXPECT_EQ(models.calls, (QStringList{"refresh", "prepareIfNeeded"}));
    section.hide();
    section.show();
    // The two shows make two calls each, 2 + 2 = 4, so hiding adds none.
    EXPECT_EQ(models.calls.size(), 4) << "again each time it comes on screen";

    EXPECT_TRUE(section.activeEngineRow()->isHidden());
    const WhisperModel hebrew = *WhisperModel::withId("ivrit-turbo");
    // The engine carries the model's catalogue name, while the row is expected to show the
    // translated one. The section has to get from the engine's name back to the model to find its
    // label.
    auto engine = std::make_shared<FakeSpeechEngine>(hebrew.name);
    FormattedLine line;
    line.kind = FormattedLine::Kind::text;
    line.units = TextUnit::units(QStringLiteral("שלום לכולם"), TextDirection::rtl);
    // Starting is a coroutine. waitFor holds the test until it has finished, so the tracker's
    // state can be checked on the next line.
    QCoro::waitFor(tracker.start({line}, {}, {}, std::nullopt, engine));
    ASSERT_TRUE(tracker.isRunning());
    EXPECT_FALSE(section.activeEngineRow()->isHidden());
    EXPECT_EQ(section.activeEngineText()->text(), text("model.ivritTurbo"));
    tracker.stop();
    EXPECT_TRUE(section.activeEngineRow()->isHidden()) << "gone when tracking stops, though the name stays";
}

// A real download: the row's button starts the store's download from the hub stand-in, the
// row follows it to ready (the chosen engine needs the model, so it is prepared at once), and
// delete takes the files away again.
TEST(TrackingEngineSection, aModelDownloadsFromTheHubThroughItsRow) {
    SettingsFakes fakes;
    HubStub hub;
    QSettings settings;
    settings.setValue(QStringLiteral("models.hub"), hub.address());
    settings.setValue(QStringLiteral("models.repo.small"), QStringLiteral("test/small"));
    settings.setValue(TrackingEngineSection::kEngineKey, QStringLiteral("small"));
    // Files left by an earlier run would make the row start as downloaded, with no download button
    // to press.
    QDir(WhisperModel::modelsDirectory()).removeRecursively();
    const auto file = [](QByteArray content, bool lfs = false) {
        HubStub::File f;
        f.content = std::move(content);
        f.lfs = lfs;
        return f;
    };
    HubStub::Repository model;
    // The two model files differ in how the hub serves them: the small configuration is a plain
    // file, the weights are marked as large-file storage.
    model.files = {{"config.json", file(QByteArray(40, 'c'))}, {"model.safetensors", file(QByteArray(3000, 'w'), true)}};
    hub.repositories.insert("test/small", model);
    HubStub::Repository tokenizer;
    tokenizer.files = {{"tokenizer.json", file(QByteArray(300, 't'))}};
    hub.repositories.insert("openai/whisper-small", tokenizer);

    // The fake runtime stands in for the speech runtime, so placeholder bytes will do as weights
    // when the model is prepared.
    ModelStore store(std::make_shared<FakeWhisperRuntime>(), [](const QString&) {});
    // Declared after the store and before the section, so the section goes first, then this, then
    // the store.
    const std::unique_ptr<SpeechModels> models = speechModelsOf(store);
    SettingsEnvironment environment = fakes.environment();
    environment.models = models.get();
    TrackingEngineSection section(environment);
    section.show();
    ModelRow& row = *section.row(QStringLiteral("small"));
    ASSERT_EQ(shownParts(row), QStringList{"download"});

    QList<State::Kind> kinds;
    QObject::connect(models.get(), &SpeechModels::stateChanged, [&] {
        // Progress reports repeat the downloading state, so a kind is recorded only when it
        // differs from the last. Downloading at 0.1 and then at 0.5 leaves one entry.
        if (kinds.isEmpty() || kinds.last() != row.shownState().kind) kinds.append(row.shownState().kind);
    });
    row.downloadButton()->click();
    // Checked before the event loop runs again: the row changes with the click, not with the hub's
    // first answer.
    EXPECT_EQ(shownParts(row), (QStringList{"progress", "cancel"}));
    // The rest of the test needs a ready model, so a download that does not get there ends the
    // test here.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return row.shownState().kind == State::Kind::ready; }));
    EXPECT_EQ(shownParts(row), (QStringList{"ready", "delete"}));
    EXPECT_EQ(kinds, (QList<State::Kind>{State::Kind::downloading, State::Kind::preparing, State::Kind::ready}));
    const WhisperModel small = *WhisperModel::withId("small");
    // This asks the model itself, apart from what the row shows.
    EXPECT_TRUE(small.isDownloaded());

    row.deleteButton()->click();
    EXPECT_EQ(shownParts(row), QStringList{"download"});
    EXPECT_FALSE(small.isDownloaded());
    QDir(WhisperModel::modelsDirectory()).removeRecursively();
    TestSupport::clearSettings();
}
