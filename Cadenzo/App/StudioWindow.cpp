#include "StudioWindow.h"

#include "AppModel.h"
#include "CommandRouter.h"

#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterControllerControls.h"
#include "Studio/StudioCapture.h"
#include "StudioUI/BusySpinner.h"
#include "StudioUI/StudioView.h"

#include <QCloseEvent>
#include <QPointer>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

const QString kCameraKey = QStringLiteral("studio.cameraID");

}  // namespace

StudioWindow::StudioWindow(AppModel& app, std::optional<QUuid> scriptID, Services services, QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_scriptID(std::move(scriptID)),
      m_services(std::move(services)),
      m_prompterControls(new PrompterControllerControls(app.prompter(), this)),
      m_spinner(new BusySpinner(this)) {
    setWindowTitle(Localization::text(QStringLiteral("studio.window")));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(1200, 760);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_spinner, 1, Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Tokens::navy.color());
    setPalette(palette);
    // Ctrl+W closes the window, as it closes any document window of the desktop.
    auto* closing = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closing->setContext(Qt::WindowShortcut);
    connect(closing, &QShortcut::activated, this, &QWidget::close);
}

StudioWindow::~StudioWindow() {
    teardown();
    // The view reads the model and the capture: it goes first.
    delete m_view;
    m_view = nullptr;
    m_model.reset();
}

RecordingProject StudioWindow::blankProject(const QDateTime& now) {
    // RecordingProject::make gives the default framing (landscape, centred) and export settings.
    return RecordingProject::make(Localization::text(QStringLiteral("studio.untitled")), now);
}

void StudioWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    prepareModel();
}

QCoro::Task<> StudioWindow::prepareModel() {
    QPointer<StudioWindow> self(this);
    const QDateTime now = m_app.clock().wallNow();

    // 1. The store and every project it can read, latest first.
    const ProjectStore store(m_services.projectsRoot.isEmpty() ? ProjectStore::defaultRoot() : m_services.projectsRoot);
    const QList<RecordingProject> projects = store.loadAll();
    // 2. The script's project; a window without a script matches none.
    std::optional<RecordingProject> existing;
    if (m_scriptID) {
        for (const RecordingProject& project : projects)
            if (project.scriptID == *m_scriptID) {
                existing = project;
                break;
            }
    }
    // 3. The script, when the library still holds it.
    std::optional<Script> script;
    if (m_scriptID) {
        for (const Script& candidate : m_app.library().scripts())
            if (candidate.id == *m_scriptID) {
                script = candidate;
                break;
            }
    }
    // 4. The project to open.
    RecordingProject project = script ? StudioModel::project(*script, existing, now) : existing.value_or(blankProject(now));

    // 5. The model, with a capture of its own as recorder and the prompter.
    std::shared_ptr<MediaDevices> devices = m_services.devices ? m_services.devices() : makeSystemMediaDevices();
    const std::shared_ptr<Clock> clock = m_app.sharedClock();
    m_capture = std::make_shared<StudioCapture>(std::move(devices), clock);
    StudioModel::Services modelServices = m_services.model;
    if (!modelServices.clock) modelServices.clock = clock;
    m_model = std::make_unique<StudioModel>(std::move(project), store, &m_app.prompter(), m_capture, modelServices);
    // 6. In the studio window the selection always moves on after a take.
    m_model->setAdvancesAfterTake(true);
    // 7. A new project's folder exists from the moment the window opens.
    m_model->save();

    // 8. The studio shows while the camera is still starting.
    StudioView::Services viewServices;
    viewServices.dialogs = &m_app.dialogs();
    viewServices.power = m_services.power;
    viewServices.motion = m_services.motion;
    viewServices.parts = m_services.parts;
    m_view = new StudioView(*m_model, *m_capture, *m_prompterControls, viewServices, this);
    m_spinner->hide();
    layout()->addWidget(m_view);

    // 9. Remote studio commands now reach this window.
    m_app.commands().setStudio(m_model.get());

    // 10, 11. The camera chosen last (or the default) and the default microphone.
    const QVariant storedCamera = QSettings().value(kCameraKey);
    const std::optional<QString> cameraID =
        storedCamera.isValid() ? std::optional<QString>(storedCamera.toString()) : std::nullopt;
    const std::shared_ptr<StudioCapture> capture = m_capture;  // alive across the wait, whatever happens to the window
    co_await capture->start(cameraID, std::nullopt);

    // A window that closed meanwhile does nothing more: the prompter stays as its teardown left it.
    if (!self || m_tornDown) {
        if (self) {
            m_prepared = true;
            emit prepared();
        }
        co_return;
    }
    // 12. A phone as camera: the prompter takes its floating panel at the top of the screen.
    if (capture->usesContinuityCamera()) m_app.prompter().enterStudioMode();
    // 13. The selected step on the prompter.
    m_model->showOnPrompter();
    m_prepared = true;
    emit prepared();
}

void StudioWindow::teardown() {
    if (m_tornDown) return;
    m_tornDown = true;
    if (m_model) m_capture->stop();
    m_app.prompter().hide();
    m_app.prompter().restoreSavedMode();
}

void StudioWindow::closeEvent(QCloseEvent* event) {
    teardown();
    // The view's own close: a take still in its undo period loses its files now.
    delete m_view;
    m_view = nullptr;
    QWidget::closeEvent(event);
}
