/*
 * Runs the control bar against the real prompter controller, with the PrompterControllerControls
 * adapter between them. Both directions are checked: showing and hiding the controller must enable
 * and disable the bar's buttons, and clicks on the bar must change the controller's panel and its
 * stored voice choice. The audio backend, clock, stage and tracker are test doubles.
 */
#include "Prompter/ModePicker.h"
#include "Prompter/IconButton.h"
#include "Prompter/PrompterControlBar.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterControllerControls.h"
#include "Prompter/SectionsMenu.h"
#include "Audio/VoiceInput.h"
#include "Platform/Localization.h"
#include "Platform/ScriptedAudioBackend.h"

#include "FakeClock.h"
#include "FakeCommandRouting.h"
#include "FakePrompterStage.h"
#include "FakePrompterTracker.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// The control bar over the real controller, through the adapter; a recording router.
struct ControllerBar {
    // Members are built in this order and destroyed in reverse: voice needs the backend and the
    // clock, the controller needs voice, the adapter needs the controller, and the bar, which
    // points to the adapter, goes first.
    std::shared_ptr<ScriptedAudioBackend> backend = std::make_shared<ScriptedAudioBackend>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    VoiceInput voice{backend, clock};
    // The controller owns this object through the unique_ptr below; the raw pointer is good only
    // while the controller lives.
    FakePrompterStage* stage = new FakePrompterStage;
    PrompterController controller{voice, std::unique_ptr<PrompterStage>(stage),
                                  std::unique_ptr<PrompterTracker>(new FakePrompterTracker), clock};
    PrompterControllerControls controls{controller};
    FakeCommandRouting commands;
    std::unique_ptr<PrompterControlBar> bar;

    ControllerBar() {
        PrompterControlBar::Sources sources;
        sources.prompter = &controls;
        sources.commands = &commands;
        bar = std::make_unique<PrompterControlBar>(sources);
        bar->setEmpty(false);
        bar->resize(2000, 60);
        bar->show();
    }
};

}  // namespace

TEST(PrompterControllerControls, barFollowsAndSteersTheController) {
    TestSupport::clearSettings();
    Localization::setLanguage(QStringLiteral("en"));
    // Written before anything is built, so the bar and the controller start from steady scrolling
    // and the later click on voice has something to change.
    QSettings().setValue(QStringLiteral("voice.scrollMode"), false);
    ControllerBar f;
    // The adapter must hand out the controller's own engine, or the bar's line steps would move a
    // text that nobody sees.
    EXPECT_EQ(&f.controls.engine(), &f.controller.engine());
    EXPECT_FALSE(f.bar->lineBackButton()->isEnabled());
    EXPECT_FALSE(f.bar->sectionsMenu()->isEnabled());

    // Showing three paragraphs (one cue each): visibility and cues reach the bar.
    f.controller.show({QStringLiteral("first words"), QStringLiteral("second words"), QStringLiteral("third words")}, {},
                      TextDirection::ltr);
    ASSERT_TRUE(f.controller.isVisible());
    EXPECT_EQ(f.controls.cues().size(), 3);
    EXPECT_TRUE(f.bar->lineBackButton()->isEnabled());
    EXPECT_TRUE(f.bar->sectionsMenu()->isEnabled());

    // The panel button switches the controller's panel and the bar names the other one.
    EXPECT_EQ(f.bar->panelModeButton()->symbol(), QStringLiteral("macwindow"));
    f.bar->panelModeButton()->click();
    EXPECT_EQ(f.controller.mode(), PrompterMode::floating);
    EXPECT_TRUE(f.controls.isFloatingMode());
    EXPECT_EQ(f.bar->panelModeButton()->symbol(), QStringLiteral("menubar.rectangle"));

    // The mode picker's choice is stored by the controller.
    f.bar->modePicker()->voiceSegment()->click();
    EXPECT_TRUE(QSettings().value(QStringLiteral("voice.scrollMode")).toBool());

    f.controller.hide();
    EXPECT_FALSE(f.bar->lineBackButton()->isEnabled());
    // The click stored true, which must not reach later tests.
    TestSupport::clearSettings();
}
