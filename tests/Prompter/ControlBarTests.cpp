/*
 * Drives the prompter's control bar over fake sources and reads its widgets. A test changes a
 * fake, such as its visibility, cues, router state or phones, and checks the symbols, captions and
 * enabled states that result; or it clicks a widget and checks what the fake or the engine
 * received. Two sources decide whether the bar speaks of voice or steady scrolling: the
 * voice.scrollMode setting while the prompter is hidden, and the router's state while it is
 * visible. BarFixture writes that setting before it builds the bar, so a test chooses the saved
 * value through the constructor argument.
 */
#include "Prompter/ControlButton.h"
#include "PrompterLines.h"
#include "Prompter/HoldToSlow.h"
#include "Prompter/IconButton.h"
#include "Prompter/ModePicker.h"
#include "Prompter/PrompterControlBar.h"
#include "Prompter/SectionsMenu.h"
#include "Prompter/SpeedStepper.h"
#include "Platform/Localization.h"

#include "FakeCommandRouting.h"
#include "FakeGlobalShortcuts.h"
#include "FakePhoneConnection.h"
#include "FakePrompterControls.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QImage>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Motion = RemoteState::Motion;


// Sets just the id and the name; the other fields of Cue, such as the slide, keep their defaults.
Cue cue(qint64 id, const QString& name) {
    Cue c;
    c.id = id;
    c.name = name;
    return c;
}

// A bar over fake sources, with a studio to open and a script selected.
struct BarFixture {
    FakePrompterControls prompter;
    FakeCommandRouting commands;
    FakePhoneConnection phones;
    FakeGlobalShortcuts shortcuts;
    // Filled by the openStudio callback in click order, so a test sees both which script was
    // opened and how often.
    QList<QUuid> openedStudios;
    QUuid selected = QUuid::createUuid();
    // Declared last and so destroyed first: the bar was given raw pointers to the fakes above and
    // callbacks that reach into this fixture.
    std::unique_ptr<PrompterControlBar> bar;

    explicit BarFixture(bool savedVoice = true) {
        TestSupport::clearSettings();
        // Must come after the clearing and before the bar is built: hiddenBarShowsTheSavedChoice
        // expects savedVoice() to give this value straight after construction.
        QSettings().setValue(QStringLiteral("voice.scrollMode"), savedVoice);
        PrompterControlBar::Sources sources;
        sources.prompter = &prompter;
        sources.commands = &commands;
        sources.phones = &phones;
        sources.shortcuts = &shortcuts;
        // Both callbacks capture this, so the fixture has to stay where it was built for as long
        // as the bar lives. The id is read at each call, not fixed here.
        sources.librarySelection = [this] { return std::optional<QUuid>(selected); };
        sources.openStudio = [this](const QUuid& id) { openedStudios.append(id); };
        bar = std::make_unique<PrompterControlBar>(sources);
        // Wide enough for the row with all captions; rowChoiceByWidth relies on choice 0 at this
        // width before it narrows the bar.
        bar->resize(2000, 60);
        bar->show();
    }

    // Loads lines and cue starts before the visibility changes, so the bar finds them in place
    // when it refreshes. The starts 0, 10 and 20 pair by index with the three cues, and 40 lines
    // leave text after the last one.
    void showWithCues() {
        prompter.scrollEngine.load(makeLines(40), {0, 10, 20});
        prompter.setCues({cue(0, QStringLiteral("Intro")), cue(1, QStringLiteral("Middle")), cue(2, QStringLiteral("End"))});
        prompter.setVisible(true);
    }
};

TEST(PrompterControlBar, disabledMatrix) {
    struct Case {
        const char* name;
        bool visible, isEmpty, savedVoice, followsVoice, cues;
        // open, play, speed, hold, previous, sections, next, lineBack, lineForward, aliases, segments, mode, studio
        std::array<bool, 13> enabled;
    };
    // The rows set the saved and the live choice against each other. In the fourth the setting
    // says voice but the router says steady, and speed is enabled; in the fifth it is the other
    // way round and speed is off. An empty script disables segments and studio in both states, but
    // open and play only while hidden.
    const Case kCases[] = {
        {"hidden, empty script", false, true, true, false, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}},
        {"hidden, text, saved steady", false, false, false, false, false, {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"hidden, text, saved voice", false, false, true, false, false, {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"visible, steady, cues", true, false, true, false, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"visible, voice, no cues", true, false, false, true, false, {1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
        {"visible, empty script", true, true, false, false, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0}},
    };
    for (const Case& c : kCases) {
        // A new fixture for each row clears the settings, so nothing of the previous row carries
        // over.
        BarFixture f(c.savedVoice);
        // No lines are loaded into the engine in this test: the cue buttons are expected to be
        // enabled from the list of cues alone.
        if (c.cues) f.prompter.setCues({cue(0, QStringLiteral("A"))});
        f.commands.setState(c.followsVoice, c.visible ? Motion::paused : Motion::closed);
        f.prompter.setVisible(c.visible);
        f.bar->setEmpty(c.isEmpty);
        PrompterControlBar& b = *f.bar;
        // Must keep the order of Case::enabled, since the two are compared by index and a failure
        // names just that index.
        const std::array<QWidget*, 13> controls{b.openCloseButton(), b.playButton(), b.speedStepper(), b.holdToSlow(),
                                                b.previousCueButton(), b.sectionsMenu(), b.nextCueButton(), b.lineBackButton(),
                                                b.lineForwardButton(), b.aliasesButton(), b.segmentsButton(),
                                                b.panelModeButton(), b.studioButton()};
        for (size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(controls[i]->isEnabled(), c.enabled[i]) << c.name << " control " << i;
        EXPECT_TRUE(b.modePicker()->isEnabled()) << c.name;
        // Index 2 is the speed stepper: disabled, it stays in the row but fades to 0.4.
        EXPECT_DOUBLE_EQ(b.speedStepper()->fadeOpacity(), c.enabled[2] ? 1.0 : 0.4) << c.name;
    }
}

TEST(PrompterControlBar, hiddenBarShowsTheSavedChoice) {
    BarFixture f(false);
    EXPECT_FALSE(f.bar->savedVoice());
    EXPECT_EQ(f.bar->playButton()->values().symbol, QStringLiteral("play.fill"));
    EXPECT_EQ(f.bar->playButton()->values().caption, QStringLiteral("remote.action.scroll"));
    EXPECT_FALSE(f.bar->modePicker()->byVoice());
    EXPECT_EQ(f.bar->playButton()->values().status, Localization::text(QStringLiteral("mac.motion.closed")));

    // Choosing voice: saved, handed to the controller, shown at once.
    f.bar->modePicker()->voiceSegment()->click();
    EXPECT_EQ(f.prompter.followsVoiceCalls, QList<bool>{true});
    EXPECT_TRUE(f.bar->savedVoice());
    EXPECT_EQ(f.bar->playButton()->values().symbol, QStringLiteral("waveform"));
    EXPECT_EQ(f.bar->playButton()->values().caption, QStringLiteral("remote.action.listen"));
    // A click on the selected segment still calls the controller.
    f.bar->modePicker()->voiceSegment()->click();
    // The parentheses keep the comma inside the braces from splitting the macro's arguments; the
    // one-element list above needs none.
    EXPECT_EQ(f.prompter.followsVoiceCalls, (QList<bool>{true, true}));

    // A change of visibility reads the setting again.
    f.prompter.setVisible(true);
    // The fake controller recorded the two clicks without writing voice.scrollMode, which still
    // holds the fixture's false. The bar's own true, set by the click, therefore gives way when it
    // reads the setting.
    EXPECT_FALSE(f.bar->savedVoice());
}

TEST(PrompterControlBar, visibleBarFollowsTheEngineAndRouter) {
    BarFixture f;
    f.showWithCues();
    // Engine and router are set separately because the fakes do not keep each other in step. A
    // running engine by itself gives the pause caption, as togglingButtonsKeepTheirWidth shows;
    // the router's Motion gives the status text.
    f.prompter.scrollEngine.setRunning(true);
    f.commands.setState(true, Motion::following);
    const ControlButton::Values play = f.bar->playButton()->values();
    EXPECT_EQ(play.symbol, QStringLiteral("pause.fill"));
    EXPECT_EQ(play.caption, QStringLiteral("remote.pause"));
    EXPECT_TRUE(play.prominent);
    EXPECT_EQ(play.status, Localization::text(QStringLiteral("remote.motion.following")));
    // Following the voice leaves no steady speed to slow down, so the button is off although the
    // prompter is visible.
    EXPECT_FALSE(f.bar->holdToSlow()->isEnabled());
    EXPECT_EQ(f.bar->openCloseButton()->values().symbol, QStringLiteral("rectangle.topthird.inset.filled"));

    f.prompter.scrollEngine.setRunning(false);
    f.commands.setState(true, Motion::paused);
    EXPECT_EQ(f.bar->playButton()->values().status, Localization::text(QStringLiteral("remote.motion.pausedVoice")));
    EXPECT_EQ(f.bar->playButton()->values().symbol, QStringLiteral("waveform"));
}

// Called without a bar. The second argument matters for the paused state, which has one text for a
// pause in voice following and another for a pause in steady scrolling.
TEST(PrompterControlBar, motionKeys) {
    EXPECT_EQ(PrompterControlBar::motionKey(Motion::closed, true), QStringLiteral("mac.motion.closed"));
    EXPECT_EQ(PrompterControlBar::motionKey(Motion::paused, true), QStringLiteral("remote.motion.pausedVoice"));
    EXPECT_EQ(PrompterControlBar::motionKey(Motion::paused, false), QStringLiteral("remote.motion.paused"));
    EXPECT_EQ(PrompterControlBar::motionKey(Motion::countdown, false), QStringLiteral("remote.motion.countdown"));
    EXPECT_EQ(PrompterControlBar::motionKey(Motion::listening, true), QStringLiteral("remote.motion.listening"));
    EXPECT_EQ(PrompterControlBar::motionKey(Motion::following, true), QStringLiteral("remote.motion.following"));
    EXPECT_EQ(PrompterControlBar::motionKey(Motion::steady, false), QStringLiteral("remote.motion.steady"));
}

TEST(PrompterControlBar, actionsReachTheirTargets) {
    BarFixture f;
    // While hidden, open and play are enabled only with text, and QAbstractButton::click() does
    // nothing on a disabled button.
    f.bar->setEmpty(false);
    f.bar->openCloseButton()->click();
    f.bar->playButton()->click();
    // The recorded ShowPrompter command opens nothing here, since the router fake and the prompter
    // fake are not connected; the test makes the prompter visible itself. From then on the same
    // button sends HidePrompter.
    f.showWithCues();
    f.bar->openCloseButton()->click();
    EXPECT_EQ(f.commands.handled, (QList<RemoteCommand>{RemoteCommand::ShowPrompter{}, RemoteCommand::TogglePlay{},
                                                        RemoteCommand::HidePrompter{}}));

    f.bar->panelModeButton()->click();
    EXPECT_EQ(f.prompter.toggleModeCalls, 1);
    EXPECT_EQ(f.bar->panelModeButton()->symbol(), QStringLiteral("macwindow"));
    // The symbol names the panel that a click would switch to. The fake only counted the toggle,
    // so the test sets the mode and emits the signal on which the bar updates its symbol.
    f.prompter.floating = true;
    emit f.prompter.modeChanged();
    EXPECT_EQ(f.bar->panelModeButton()->symbol(), QStringLiteral("menubar.rectangle"));

    bool toggled = false;
    QObject::connect(f.bar.get(), &PrompterControlBar::showAliasesChanged, [&](bool on) { toggled = on; });
    f.bar->aliasesButton()->click();
    EXPECT_TRUE(toggled);
    EXPECT_TRUE(f.bar->aliasesButton()->selected());

    int segments = 0;
    f.bar->setOnSegments([&] { ++segments; });
    f.bar->segmentsButton()->click();
    EXPECT_EQ(segments, 1);

    f.bar->studioButton()->click();
    EXPECT_EQ(f.openedStudios, QList<QUuid>{f.selected});

    PrompterEngine& engine = f.prompter.scrollEngine;
    engine.setOffset(5);
    engine.setTarget(5);
    f.bar->lineBackButton()->click();
    EXPECT_DOUBLE_EQ(engine.target(), 4);
    f.bar->lineForwardButton()->click();
    // The second step counts from the target the first one left, 4 + 1 = 5; counting from the
    // offset set above would give 6.
    EXPECT_DOUBLE_EQ(engine.target(), 5);
}

TEST(PrompterControlBar, studioButtonOnlyWithAStudio) {
    FakePrompterControls prompter;
    FakeCommandRouting commands;
    // Phones, shortcuts and both callbacks are left empty: the bar must work with the prompter and
    // the router alone.
    PrompterControlBar bar({&prompter, &commands, nullptr, nullptr, {}, {}});
    // No button is created in this case, so code that uses studioButton() has to check for null.
    EXPECT_EQ(bar.studioButton(), nullptr);
    // This bar is never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the indicator itself is hidden.
    EXPECT_FALSE(bar.phoneIndicator()->isVisibleTo(&bar));
}

TEST(PrompterControlBar, phoneIndicatorWhileAPhoneIsConnected) {
    BarFixture f;
    EXPECT_FALSE(f.bar->phoneIndicator()->isVisibleTo(f.bar.get()));
    f.phones.setPhones({{QStringLiteral("p1"), QStringLiteral("Dana's phone")}, {QStringLiteral("p2"), QStringLiteral("Other")}});
    EXPECT_TRUE(f.bar->phoneIndicator()->isVisibleTo(f.bar.get()));
    // With two phones connected, the tooltip carries the name of the first.
    EXPECT_EQ(f.bar->phoneIndicator()->toolTip(), QStringLiteral("Dana's phone"));
    f.phones.setPhones({});
    EXPECT_FALSE(f.bar->phoneIndicator()->isVisibleTo(f.bar.get()));
}

// Half a line around a cue start counts as being on that cue. At 10.4 the reader is on cue 10, so
// previous is 0; at 10.6 previous goes back to 10 itself. At 9.4 next is 10, but 9.6 already
// counts as on it and next is 20.
TEST(PrompterControlBar, cueJumpsFromOffsets) {
    struct Case {
        double offset;
        std::optional<int> previous;
        std::optional<int> next;
    };
    // Cues start at lines 0, 10 and 20.
    const Case kCases[] = {{10.4, 0, 20}, {10.6, 10, 20}, {9.4, 0, 10}, {9.6, 0, 20}, {0.3, std::nullopt, 10}, {19.6, 10, std::nullopt}};
    for (const Case& c : kCases) {
        BarFixture f;
        f.showWithCues();
        PrompterEngine& engine = f.prompter.scrollEngine;
        for (bool previous : {true, false}) {
            // Each direction starts from the same state, because a jump changes the target and
            // stores a return offset.
            engine.setOffset(c.offset);
            engine.setTarget(c.offset);
            engine.setReturnOffset(std::nullopt);
            (previous ? f.bar->previousCueButton() : f.bar->nextCueButton())->click();
            const std::optional<int> expected = previous ? c.previous : c.next;
            if (expected) {
                EXPECT_DOUBLE_EQ(engine.target(), *expected) << c.offset << (previous ? " previous" : " next");
                // A jump keeps the place it left, so the reader can go back to it.
                EXPECT_EQ(engine.returnOffset(), c.offset) << c.offset;
            } else {
                // With no cue in that direction the click must leave the target alone and store no
                // return offset.
                EXPECT_DOUBLE_EQ(engine.target(), c.offset) << c.offset << (previous ? " previous" : " next");
                EXPECT_FALSE(engine.returnOffset().has_value());
            }
        }
    }
}

// chooseRow takes the first width that fits, widest first, and an exact fit counts: 900 offered
// takes 900, while 899 falls to the 700 row. The last row is also the fallback, so 100 still gives
// 2.
TEST(PrompterControlBar, rowChoiceByWidth) {
    struct Case { std::array<int, 3> widths; int offered; int expected; };
    const Case kCases[] = {{{900, 700, 600}, 1000, 0}, {{900, 700, 600}, 900, 0}, {{900, 700, 600}, 899, 1},
                           {{900, 700, 600}, 650, 2}, {{900, 700, 600}, 100, 2}};
    for (const Case& c : kCases) EXPECT_EQ(PrompterControlBar::chooseRow(c.widths, c.offered), c.expected) << c.offered;

    BarFixture f;
    // Read from the bar, since the real widths depend on fonts and texts. The rest of the test
    // needs them to shrink strictly from row to row.
    const auto widths = f.bar->rowWidths();
    ASSERT_GT(widths[0], widths[1]);
    ASSERT_GT(widths[1], widths[2]);
    EXPECT_EQ(f.bar->rowChoice(), 0);
    EXPECT_TRUE(f.bar->previousCueButton()->values().captions);

    f.bar->resize(widths[1] + 16, 60);
    EXPECT_EQ(f.bar->rowChoice(), 1);
    EXPECT_TRUE(f.bar->playButton()->values().captions);
    EXPECT_TRUE(f.bar->openCloseButton()->values().captions);
    // The middle row drops captions from the cue buttons and hold-to-slow first; play and open
    // keep theirs until the last row.
    EXPECT_FALSE(f.bar->previousCueButton()->values().captions);
    EXPECT_FALSE(f.bar->holdToSlow()->captions());

    f.bar->resize(widths[2] - 50, 60);
    EXPECT_EQ(f.bar->rowChoice(), 2);
    EXPECT_FALSE(f.bar->playButton()->values().captions);
}

TEST(PrompterControlBar, togglingButtonsKeepTheirWidth) {
    BarFixture f;
    f.bar->setEmpty(false);
    // Measured in the hidden state, before the captions change. If the size hint followed the
    // current caption, the row would shift at each start, pause, open or close.
    const int openWidth = f.bar->openCloseButton()->sizeHint().width();
    const int playWidth = f.bar->playButton()->sizeHint().width();
    f.showWithCues();
    f.prompter.scrollEngine.setRunning(true);
    // Checking the captions first shows that the widths stay equal for changed texts, not because
    // the update failed to arrive.
    EXPECT_EQ(f.bar->openCloseButton()->values().caption, QStringLiteral("remote.notch.close"));
    EXPECT_EQ(f.bar->playButton()->values().caption, QStringLiteral("remote.pause"));
    EXPECT_EQ(f.bar->openCloseButton()->sizeHint().width(), openWidth);
    EXPECT_EQ(f.bar->playButton()->sizeHint().width(), playWidth);
}

TEST(PrompterControlBar, rendersOffscreen) {
    Localization::setLanguage(QStringLiteral("en"));
    BarFixture f(false);
    f.bar->setEmpty(false);
    f.showWithCues();
    f.commands.setState(false, Motion::steady);
    f.phones.setPhones({{QStringLiteral("p1"), QStringLiteral("Phone")}});
    // Fixes the direction, so the points sampled near the left edges do not depend on the
    // language.
    f.bar->setLayoutDirection(Qt::LeftToRight);
    f.bar->resize(f.bar->sizeHint());
    // Twice the logical size with a device pixel ratio of 2. Widget geometry is in logical units
    // while pixelColor() counts image pixels, hence the factor 2 in the samples below.
    QImage image(f.bar->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(0x20, 0x30, 0x40));
    // DrawWindowBackground is left out, so the fill colour shows through wherever the bar paints
    // nothing or paints translucently.
    f.bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString path = qEnvironmentVariable("CADENZO_CONTROL_BAR_PNG");
    // Without the environment variable the test writes no image file.
    if (!path.isEmpty()) image.save(path);
    // The prominent play button is a paper tile; the bar around it is navy glass.
    const QRect play = f.bar->playButton()->geometry();
    EXPECT_GT(image.pixelColor(2 * (play.left() + 3), 2 * play.center().y()).lightness(), 200);
    const QColor gap = image.pixelColor(2 * 3, 2 * (f.bar->height() / 2));
    EXPECT_LT(gap.lightness(), 80);
    // The language is shared by the whole process, so English must not stay behind for tests that
    // run later.
    Localization::setLanguage(QStringLiteral("he"));
}

}  // namespace
