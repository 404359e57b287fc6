#pragma once

#include "PrompterControls.h"

class PrompterController;

// The prompter controller as the control bar reads and steers it: passes every call on to the
// controller and its signals through unchanged (the controller emits them on real change only).
class PrompterControllerControls final : public PrompterControls {
    Q_OBJECT

public:
    explicit PrompterControllerControls(PrompterController& controller, QObject* parent = nullptr);

    PrompterEngine& engine() override;
    bool isVisible() const override;
    QList<Cue> cues() const override;
    bool isFloatingMode() const override;
    void setFollowsVoice(bool on) override;
    void toggleMode() override;

private:
    PrompterController& m_controller;
};
