#include "StageHarness.h"

#include "FakeProcessStarter.h"

#include "Platform/Localization.h"
#include "StudioUI/ExportSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using Phase = StudioModel::ExportPhase;
using Block = ExportSheet::Block;

struct ExportSheetTest : ::testing::Test {
    StageHarness h{{QStringLiteral("First step."), QStringLiteral("Second step.")}};
    std::shared_ptr<FakeProcessStarter> starter = std::make_shared<FakeProcessStarter>();
    std::optional<QString> folder;  // what the folder chooser answers
    int chooserCalls = 0;

    void SetUp() override { Localization::setLanguage(QStringLiteral("en")); }

    std::unique_ptr<ExportSheet> open() {
        ExportSheet::Services services;
        services.chooseFolder = [this](QWidget*, const QString& prompt) {
            ++chooserCalls;
            EXPECT_EQ(prompt, Localization::text(QStringLiteral("studio.export.choose")));
            return folder;
        };
        services.starter = starter;
        services.motion = h.motion;
        auto sheet = std::make_unique<ExportSheet>(*h.model, services);
        sheet->show();
        return sheet;
    }
};

TEST(ExportSheetBlocks, eachPhaseShowsItsBlock) {
    const std::pair<Phase, Block> cases[] = {
        {Phase::idle(), Block::form},
        {Phase::failed(QStringLiteral("disk full")), Block::form},
        {Phase::transcribing(), Block::transcribing},
        {Phase::exporting(0.4), Block::exporting},
        {Phase::done(QStringLiteral("summary"), {QStringLiteral("/tmp/a.mp4")}), Block::done},
    };
    for (const auto& [phase, expected] : cases) EXPECT_EQ(ExportSheet::block(phase), expected) << int(phase.kind);
}

TEST_F(ExportSheetTest, thePresetStartsVerticalAtEveryOpeningAndSettingsLiveInTheProject) {
    {
        auto sheet = open();
        EXPECT_EQ(sheet->preset(), StudioModel::Preset::vertical);
        sheet->presetPicker()->setCurrentIndex(2);
        EXPECT_EQ(sheet->preset(), StudioModel::Preset::square);
        sheet->loudnessPicker()->setCurrentIndex(2);
        sheet->autoTrimToggle()->setChecked(false);
        EXPECT_EQ(h.model->project().exportSettings.loudness, ExportSettings::Loudness::podcast);
        EXPECT_FALSE(h.model->project().exportSettings.autoTrim);
        EXPECT_EQ(h.saves, 0) << "written only when an export starts";
        sheet->formCancelButton()->click();
        EXPECT_FALSE(sheet->isVisible());
    }
    auto again = open();
    EXPECT_EQ(again->preset(), StudioModel::Preset::vertical);
    EXPECT_EQ(again->loudnessPicker()->currentData().toInt(), int(ExportSettings::Loudness::podcast));
    EXPECT_FALSE(again->autoTrimToggle()->isChecked());
}

TEST_F(ExportSheetTest, theCodecsKeepTheirOwnNamesInEveryLanguage) {
    for (const char* language : {"en", "he"}) {
        Localization::setLanguage(QLatin1String(language));
        auto sheet = open();
        EXPECT_EQ(sheet->codecPicker()->itemText(0), QStringLiteral("H.264")) << language;
        EXPECT_EQ(sheet->codecPicker()->itemText(1), QStringLiteral("HEVC")) << language;
    }
}

TEST_F(ExportSheetTest, aFailureShowsTheFormWithItsMessageAndProgressCanBeCancelled) {
    auto sheet = open();
    h.model->setExportPhase(Phase::failed(QStringLiteral("The disk is full.")));
    EXPECT_EQ(sheet->shownBlock(), Block::form);
    EXPECT_TRUE(sheet->startButton()->isVisible());
    EXPECT_TRUE(sheet->failureLabel()->isVisible());
    EXPECT_EQ(sheet->failureLabel()->text(), QStringLiteral("The disk is full."));

    h.model->setExportPhase(Phase::transcribing());
    EXPECT_TRUE(sheet->progressBar()->isVisible());
    EXPECT_EQ(sheet->progressBar()->maximum(), 0) << "indeterminate";
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    h.model->setExportPhase(Phase::exporting(0.25));
    EXPECT_EQ(sheet->progressLabel()->text(), Localization::text(QStringLiteral("studio.export.exporting")));
    EXPECT_EQ(sheet->progressBar()->value(), 250);

    sheet->progressCancelButton()->click();
    EXPECT_EQ(h.model->exportPhase(), Phase::idle());
    EXPECT_TRUE(sheet->startButton()->isVisible());
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ExportSheetTest, theResultRevealsTheFolderOffersNoShareAndDoneCloses) {
    auto sheet = open();
    const QStringList files{QStringLiteral("/tmp/films/Demo 9x16.mp4"), QStringLiteral("/tmp/films/Demo 9x16.srt"),
                            QStringLiteral("/tmp/films/Demo 9x16.vtt")};
    h.model->setExportPhase(Phase::done(QStringLiteral("-20.1 / -3.0 → -14.0 / -1.0"), files));
    EXPECT_TRUE(sheet->doneButton()->isVisible());
    EXPECT_EQ(sheet->summaryLabel()->text(), QStringLiteral("-20.1 / -3.0 → -14.0 / -1.0"));
    EXPECT_EQ(sheet->shareButton(), nullptr);

    sheet->revealButton()->click();
    ASSERT_EQ(starter->starts.size(), 1);
    EXPECT_EQ(starter->starts[0].program, QStringLiteral("xdg-open"));
    EXPECT_EQ(starter->starts[0].arguments, QStringList{QStringLiteral("/tmp/films")});

    EXPECT_TRUE(sheet->doneButton()->isDefault());
    sheet->doneButton()->click();
    EXPECT_EQ(h.model->exportPhase(), Phase::idle());
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ExportSheetTest, startAsksForAFolderAndACancelledChooserChangesNothing) {
    auto sheet = open();
    EXPECT_TRUE(sheet->startButton()->isDefault());
    sheet->startButton()->click();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(h.saves, 0);
    EXPECT_EQ(h.model->exportPhase(), Phase::idle());
    EXPECT_TRUE(sheet->isVisible());
}

}  // namespace
