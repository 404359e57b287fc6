#pragma once

#include "AppModel.h"
#include "CaretRest.h"

#include "Platform/GlobalShortcuts.h"
#include "Platform/LoginItemService.h"
#include "Platform/RunningUnderTests.h"
#include "Platform/SingleInstance.h"
#include "Scripts/ScriptStore.h"
#include "SlideControl/BridgeServer.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// What start-up runs on; tests hand in fakes.
struct AppDelegateServices {
    std::unique_ptr<SingleInstance> instance;                 // none: the system's check
    std::function<std::shared_ptr<ScriptStore>()> makeStore;  // none: the scripts folder
    AppModelServices model;
    std::shared_ptr<LoginItemService> loginItems;             // none: the desktop's autostart
    QString bridgePath = BridgeServer::socketPath();           // where the browser bridge listens
    std::shared_ptr<GlobalShortcuts> shortcuts;               // none: the desktop's global keys
    // A second copy asks the first to come forward and quits. Under the test runner a
    // test program may run beside the user's copy, so the other copy is ignored there.
    bool yieldToOtherCopy = !isRunningUnderTests();
    // Launch steps with effects on the user's desktop (the first launch's onboarding) are
    // left out under tests.
    bool underTests = isRunningUnderTests();
    // The copy that started this one to take its place (a relaunch): the one-copy check waits
    // for that process to end first, so it finds no other copy to yield to.
    std::optional<qint64> previousCopy;
    // Waits for a process to end, up to a time-out; true once it has. None: the system's.
    std::function<bool(qint64 pid, int timeoutMs)> waitForProcessEnd;
};

// The application's start-up and shutdown: makes sure only one copy runs, then creates the
// script store and the app model and runs the launch steps in their fixed order; at the end
// writes every script. Owns the app model for the life of the process. Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    using Services = AppDelegateServices;

    enum class Launch { running, otherCopyRaised };

    // How long a relaunched copy waits for the copy it replaces; a copy still running after
    // that is brought forward as any other would be.
    static constexpr int kPreviousCopyTimeoutMs = 15000;

    explicit AppDelegate(Services services = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. `otherCopyRaised`: another copy runs and was asked to come forward;
    // this copy has loaded and created nothing and must quit.
    Launch launch();

    // The app model; none before launch() and in a copy that yielded to another.
    AppModel* app() const { return m_app.get(); }
    // The browser bridge's server; none until launch() has started it.
    BridgeServer* bridge() const { return m_bridge.get(); }
    // The global hotkeys; none before launch() and in a copy that yielded to another.
    GlobalShortcuts* shortcuts() const { return m_shortcuts.get(); }

    // Writes every script at once (the pending save included). Does nothing in a copy that
    // never loaded the library, so a quitting second copy never overwrites newer edits.
    void terminate();

signals:
    // Another copy asked this one to come forward: the main window is shown (re-created when
    // it was closed) and raised.
    void activationRequested();

private:
    Services m_services;
    std::unique_ptr<AppModel> m_app;
    // From the launch on, the text carets rest when the user does.
    std::unique_ptr<CaretRest> m_caretRest;
    // After the app model: the server, and the threads that call into the model, end first.
    std::unique_ptr<BridgeServer> m_bridge;
    // After the app model, whose operations its key actions call: released first.
    std::shared_ptr<GlobalShortcuts> m_shortcuts;
};
