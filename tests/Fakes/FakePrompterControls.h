#pragma once

#include "Prompter/PrompterControls.h"
#include "Prompter/PrompterEngine.h"

// The prompter as the control bar reads it, with settable state and a real engine; the two
// switches are only recorded.
class FakePrompterControls final : public PrompterControls {
public:
    PrompterEngine scrollEngine;
    bool visible = false;
    QList<Cue> cueList;
    bool floating = false;
    QList<bool> followsVoiceCalls;
    int toggleModeCalls = 0;

    PrompterEngine& engine() override { return scrollEngine; }
    bool isVisible() const override { return visible; }
    QList<Cue> cues() const override { return cueList; }
    bool isFloatingMode() const override { return floating; }
    void setFollowsVoice(bool on) override { followsVoiceCalls.append(on); }
    void toggleMode() override { ++toggleModeCalls; }

    void setVisible(bool on) {
        if (on == visible) return;
        visible = on;
        emit isVisibleChanged(on);
    }
    void setCues(const QList<Cue>& cues) {
        cueList = cues;
        emit cuesChanged();
    }
};
