#pragma once

#include "Prompter/CommandRouting.h"
#include "SlideControl/RemoteRouting.h"

#include "CadenzoKit/RemoteCommand.h"
#include "CadenzoKit/RemoteState.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

class AppModel;
class StudioModel;

// The one place where a remote command is carried out and where the snapshot a remote shows is
// built. The phone remote, the prompter's control bar and the pause/resume hotkey drive it. It
// acts on the app model's prompter and its scroll engine and on the library, and keeps no state
// of its own beyond the slow hold and the script last handed to a phone. Main thread only.
//
// Studio commands go to the studio model of the studio window prepared last, held weakly: once
// that window closes and its model is gone, they do nothing and the snapshot reports a closed
// studio.
class CommandRouter final : public CommandRouting, public RemoteRouting {
    Q_OBJECT

public:
    // Towards a remote, a speed is a multiple of this many lines per second.
    static constexpr double kRelativeSpeedUnit = 0.33;
    // A slow hold lowers the speed by at most this many steps.
    static constexpr int kSlowHoldSteps = 3;

    // The router holds the app model without owning it; the app model outlives it.
    explicit CommandRouter(AppModel& app, QObject* parent = nullptr);

    // Carries out one command; one that cannot apply is ignored.
    void handle(const RemoteCommand& command) override;
    // Hidden: the saved preference; visible: the engine follows the voice or tracks words.
    bool followsVoice() const override;
    RemoteState::Motion motion() const override;

    // A complete snapshot of the current state.
    RemoteState remoteState() const override;
    // The raw title and body of the selected script, for a phone that asked for the text; none
    // while a presentation's notes are shown or nothing is selected. The script handed out is
    // the only one a later edit from a phone may change.
    std::optional<std::pair<QString, QString>> scriptPayload() override;

    // The studio that studio commands and the snapshot's studio part use; none when closed.
    StudioModel* studio() const;
    void setStudio(StudioModel* studio);

    // 0: no slow hold; n > 0: a hold took n steps down; -1: a hold took none.
    int slowHeld() const { return m_slowHeld; }

    // The speed step nearest to a relative speed; equally near steps resolve to the slower one,
    // NaN and anything below the slowest step to step 0, anything above the fastest to step 8.
    static int speedStepFor(double relativeSpeed);
    // A speed step as a relative speed.
    static double relativeSpeed(int speedIndex);

private:
    void togglePlay();
    void setSpeed(double relativeSpeed);
    void holdSlow(bool on);
    void editScript(const QString& title, const QString& body);
    void selectStudioStep(std::int64_t position);
    void fillStudioState(RemoteState& state) const;
    // Emits stateChanged when followsVoice or motion differ from what was last reported.
    void reportState();

    AppModel& m_app;
    QPointer<StudioModel> m_studio;
    int m_slowHeld = 0;
    std::optional<QUuid> m_handedOutScript;
    bool m_reportedFollowsVoice = false;
    RemoteState::Motion m_reportedMotion = RemoteState::Motion::closed;
};
