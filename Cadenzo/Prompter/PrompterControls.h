#pragma once

#include "Scripts/Cue.h"

#include <QList>
#include <QObject>

class PrompterEngine;

// The prompter controller as the control bar sees it: its engine, whether the prompter is shown,
// the cues of the shown text, which panel it uses, and the two switches the bar turns. The
// controller implements it and emits the signals on real change only.
class PrompterControls : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual PrompterEngine& engine() = 0;
    virtual bool isVisible() const = 0;
    virtual QList<Cue> cues() const = 0;
    // The floating panel is in use (else the notch panel).
    virtual bool isFloatingMode() const = 0;

    // Stores the voice-or-steady choice and, while visible, switches the engine.
    virtual void setFollowsVoice(bool on) = 0;
    virtual void toggleMode() = 0;

signals:
    void isVisibleChanged(bool visible);
    void cuesChanged();
    void modeChanged();
};
