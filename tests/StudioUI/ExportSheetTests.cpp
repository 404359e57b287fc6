/*
 * Drives the export sheet against a model from the stage harness, with the folder chooser, process
 * starter and session bus replaced by the test's own. The tests set the model's export phase and
 * check which controls the sheet shows, or click its buttons and check what reaches the model and
 * the services. Revealing a result goes over a private D-Bus daemon, where a fake file manager may
 * or may not be registered; without one, the folder is opened through the process starter. Both
 * the daemon and the sheet's connection to it are set up with the fixture, before a test body
 * runs.
 */
#include "StageHarness.h"

#include "FakeProcessStarter.h"

#include "Platform/Localization.h"
#include "StudioUI/ExportSheet.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A session bus of the test's own, for as long as the object lives.
struct PrivateBus {
    // Must run for as long as any connection in names is in use.
    QProcess daemon;
    // Stays empty if the daemon prints nothing within five seconds. The tests that reveal files
    // assert that it is set before they go on.
    QString address;
    QStringList names;

    PrivateBus() {
        // --nofork keeps the daemon as the direct child of this process, so that terminate()
        // reaches it, and --print-address=1 writes its address to standard output, where the next
        // line reads it.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        if (daemon.waitForReadyRead(5000)) address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        // The connections are dropped before the daemon ends, so none of them sees its bus vanish
        // while it is still registered with Qt under its name.
        for (const QString& name : names) QDBusConnection::disconnectFromBus(name);
        daemon.terminate();
        daemon.waitForFinished();
    }
    QDBusConnection connect() {
        // connectToBus returns the existing connection when a name is already known. A fresh name
        // for each call makes the sheet and the fake file manager separate clients of the bus. The
        // name is kept for the destructor.
        names << QStringLiteral("private-bus-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        return QDBusConnection::connectToBus(address, names.last());
    }
};

// The desktop's file manager as the bus reaches it: it notes the files it was asked to show.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry for each call, holding all the URIs of that call, so a test can tell one request
    // for three files from three requests.
    QList<QStringList> shown;

public slots:
    // Exported as a D-Bus method under this very name, so the slot's name and argument types are
    // part of the protocol and cannot be changed freely. The second argument is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

using Phase = StudioModel::ExportPhase;
using Block = ExportSheet::Block;

struct ExportSheetTest : ::testing::Test {
    StageHarness h{{QStringLiteral("First step."), QStringLiteral("Second step.")}};
    std::shared_ptr<FakeProcessStarter> starter = std::make_shared<FakeProcessStarter>();
    PrivateBus bus;
    // Initialised from bus, so it must be declared after it. Members are destroyed in reverse
    // order, so this handle also goes before the daemon.
    QDBusConnection sheetBus = bus.connect();  // where the sheet looks for the file manager
    // Empty by default, which the sheet receives as a cancelled chooser.
    std::optional<QString> folder;  // what the folder chooser answers
    int chooserCalls = 0;

    // The language is global state and the codec test leaves it at Hebrew, so it is set again
    // before each test.
    void SetUp() override { Localization::setLanguage(QStringLiteral("en")); }

    // Builds a sheet on the fixture's model and services and shows it, since the isVisible()
    // checks need a shown parent. The chooser callback captures the fixture, so the sheet must not
    // outlive it; the tests hold it in a local variable.
    std::unique_ptr<ExportSheet> open() {
        ExportSheet::Services services;
        services.chooseFolder = [this](QWidget*, const QString& prompt) {
            ++chooserCalls;
            EXPECT_EQ(prompt, Localization::text(QStringLiteral("studio.export.choose")));
            // Answers at once instead of opening a dialog, so a click on the start button returns
            // with the choice already handled.
            return folder;
        };
        services.starter = starter;
        services.bus = sheetBus;
        services.motion = h.motion;
        auto sheet = std::make_unique<ExportSheet>(*h.model, services);
        sheet->show();
        return sheet;
    }
};

TEST(ExportSheetBlocks, eachPhaseShowsItsBlock) {
    // A failure maps to the form, not to a block of its own, so the user can read the message and
    // start again from there.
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
        // The preset belongs to the sheet alone, whereas the loudness and trim settings below are
        // written to the project as soon as they change.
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
    // The first sheet was destroyed at the end of the scope above. What the new one shows can
    // therefore come from the model only: the preset is back at vertical, while podcast loudness
    // and the trim switched off remain.
    auto again = open();
    EXPECT_EQ(again->preset(), StudioModel::Preset::vertical);
    EXPECT_EQ(again->loudnessPicker()->currentData().toInt(), int(ExportSettings::Loudness::podcast));
    EXPECT_FALSE(again->autoTrimToggle()->isChecked());
}

TEST_F(ExportSheetTest, theCodecsKeepTheirOwnNamesInEveryLanguage) {
    // The sheet is opened anew for each language, so its texts are built under that language.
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
    // Qt draws a progress bar with minimum and maximum both 0 as busy, which fits a phase that
    // carries no fraction.
    EXPECT_EQ(sheet->progressBar()->maximum(), 0) << "indeterminate";
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    h.model->setExportPhase(Phase::exporting(0.25));
    EXPECT_EQ(sheet->progressLabel()->text(), Localization::text(QStringLiteral("studio.export.exporting")));
    // The bar counts in thousandths: a fraction of 0.25 becomes 250.
    EXPECT_EQ(sheet->progressBar()->value(), 250);

    // Cancelling resets the model to idle and leaves the sheet open on its form. The earlier
    // failure message must not return with the form.
    sheet->progressCancelButton()->click();
    EXPECT_EQ(h.model->exportPhase(), Phase::idle());
    EXPECT_TRUE(sheet->startButton()->isVisible());
    EXPECT_FALSE(sheet->failureLabel()->isVisible());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ExportSheetTest, theResultRevealsTheFolderOffersNoShareAndDoneCloses) {
    ASSERT_FALSE(bus.address.isEmpty());
    auto sheet = open();
    const QStringList files{QStringLiteral("/tmp/films/Demo 9x16.mp4"), QStringLiteral("/tmp/films/Demo 9x16.srt"),
                            QStringLiteral("/tmp/films/Demo 9x16.vtt")};
    h.model->setExportPhase(Phase::done(QStringLiteral("-20.1 / -3.0 → -14.0 / -1.0"), files));
    EXPECT_TRUE(sheet->doneButton()->isVisible());
    EXPECT_EQ(sheet->summaryLabel()->text(), QStringLiteral("-20.1 / -3.0 → -14.0 / -1.0"));
    EXPECT_EQ(sheet->shareButton(), nullptr);

    // No file manager answers on the bus: the folder is opened.
    sheet->revealButton()->click();
    // The bus has to report that nobody answers before the folder is opened, so the start comes
    // some time after the click.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !starter->starts.isEmpty(); }));
    ASSERT_EQ(starter->starts.size(), 1);
    EXPECT_EQ(starter->starts[0].program, QStringLiteral("xdg-open"));
    // The argument is the folder that holds the files, not one of the files.
    EXPECT_EQ(starter->starts[0].arguments, QStringList{QStringLiteral("/tmp/films")});

    EXPECT_TRUE(sheet->doneButton()->isDefault());
    // Closing by this button also returns the model to idle, so the finished result does not stay
    // behind as the current phase.
    sheet->doneButton()->click();
    EXPECT_EQ(h.model->exportPhase(), Phase::idle());
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ExportSheetTest, startAsksForAFolderAndACancelledChooserChangesNothing) {
    auto sheet = open();
    EXPECT_TRUE(sheet->startButton()->isDefault());
    // The fixture's folder is still empty here, so the chooser is asked once and answers as
    // cancelled. Nothing may be saved or started before a folder is chosen.
    sheet->startButton()->click();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(h.saves, 0);
    EXPECT_EQ(h.model->exportPhase(), Phase::idle());
    EXPECT_TRUE(sheet->isVisible());
}

// The file manager on the bus is asked to show the film and its caption files, selected; no
// folder is opened besides.
TEST_F(ExportSheetTest, revealShowsTheFilmAndItsCaptionFilesInTheFileManager) {
    ASSERT_FALSE(bus.address.isEmpty());
    FakeFileManager manager;
    QDBusConnection desktop = bus.connect();
    // The object is registered before the service name, so that whoever finds the name on the bus
    // also finds the object behind it.
    ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    auto sheet = open();
    const QStringList files{QStringLiteral("/tmp/films/Demo 9x16.mp4"), QStringLiteral("/tmp/films/Demo 9x16.srt"),
                            QStringLiteral("/tmp/films/Demo 9x16.vtt")};
    h.model->setExportPhase(Phase::done(QStringLiteral("summary"), files));
    sheet->revealButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !manager.shown.isEmpty(); }));
    // One call carries all three files in their order, as file URIs, so the space in each name is
    // written as %20.
    EXPECT_EQ(manager.shown[0], (QStringList{QStringLiteral("file:///tmp/films/Demo%209x16.mp4"),
                                             QStringLiteral("file:///tmp/films/Demo%209x16.srt"),
                                             QStringLiteral("file:///tmp/films/Demo%209x16.vtt")}));
    // A call after it on the sheet's connection: its answer, before, has come and is delivered.
    ASSERT_TRUE(sheetBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value());
    // Lets the sheet's handler for that answer run. Without it a fallback still waiting in the
    // event queue would go unnoticed, and the check below would pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(starter->starts.isEmpty());
}

}  // namespace

#include "ExportSheetTests.moc"
