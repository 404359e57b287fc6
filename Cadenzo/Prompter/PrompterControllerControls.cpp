/*
 * Lets the control bar work against its own small interface while a PrompterController does the
 * work: reads and switches go straight to the controller, nothing is cached here, and its signals
 * are relayed signal to signal.
 */
#include "PrompterControllerControls.h"

#include "PrompterController.h"

PrompterControllerControls::PrompterControllerControls(PrompterController& controller, QObject* parent)
    : PrompterControls(parent), m_controller(controller) {
    // The controller is held by reference, so it must outlive this adapter.
    connect(&controller, &PrompterController::isVisibleChanged, this, &PrompterControls::isVisibleChanged);
    connect(&controller, &PrompterController::cuesChanged, this, &PrompterControls::cuesChanged);
    connect(&controller, &PrompterController::modeChanged, this, &PrompterControls::modeChanged);
}

PrompterEngine& PrompterControllerControls::engine() { return m_controller.engine(); }

bool PrompterControllerControls::isVisible() const { return m_controller.isVisible(); }

QList<Cue> PrompterControllerControls::cues() const { return m_controller.cues(); }

bool PrompterControllerControls::isFloatingMode() const { return m_controller.mode() == PrompterMode::floating; }

void PrompterControllerControls::setFollowsVoice(bool on) { m_controller.setFollowsVoice(on); }

void PrompterControllerControls::toggleMode() { m_controller.toggleMode(); }
