/*
 * Builds the studio window's content and turns clicks into calls on the model, the capture, the
 * prompter and the take removal. Signals travel the other way: phase, project and camera changes
 * recompute which toolbar controls are enabled, while warnings, errors and pending step changes
 * queue a dialog that runs once the model's call has returned. Menus are built anew for each
 * click, so they show the current state. Sheets go through one opener that allows a single sheet
 * at a time. The backdrop, the tip and the undo toast lie outside the layouts and are placed by
 * hand.
 */
#include "StudioView.h"

#include "CameraStage.h"
#include "SegmentEditorView.h"
#include "StepList.h"
#include "StudioSheetStyle.h"
#include "SymbolLabel.h"
#include "TakeRemoval.h"

#include "InterfaceKit/FlutedBackdrop.h"
#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "Prompter/PrompterControls.h"
#include "Studio/StudioCapture.h"

#include <QActionGroup>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Written by chooseCamera. A changed key would lose the camera people have already stored.
const QString kCameraKey = QStringLiteral("studio.cameraID");
// Read in the constructor and set by closeTip. Under another key a tip already closed would come
// back.
const QString kTipShownKey = QStringLiteral("studio.tipShown");

QFont heebo(double size, double weight) { return FontRegistry::font(FontRegistry::Family::heebo, size, weight); }

// Symbols are made at a scale of at least 2: a screen ratio of 1 gives 2, a ratio of 3 gives 3.
// Without an application object the scale is 2 as well.
QIcon symbolIcon(const QString& name, const Tokens::Color& color) {
    const double scale = qApp ? std::max(2.0, qApp->devicePixelRatio()) : 2.0;
    return QIcon(QPixmap::fromImage(SymbolImage::make(name, 14, color.color(), scale)));
}

// A toolbar pill: the symbol alone (its key as accessible name and tooltip) or, for export,
// the symbol with its text.
GlassPillButtonStyle* toolbarPill(const QString& symbol, const QString& key, bool withText, bool prominent,
                                  bool tooltip, QWidget* parent) {
    // A pill without text gets its meaning from the accessible name set below, so that name is set
    // in both cases.
    auto* button = new GlassPillButtonStyle(withText ? Localization::text(key) : QString(), prominent, parent);
    button->setIcon(symbolIcon(symbol, prominent ? Tokens::sky : Tokens::paper));
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(Localization::text(key));
    if (tooltip) button->setToolTip(Localization::text(key));
    return button;
}

// A capsule filled with navy behind its content.
class Capsule final : public QWidget {
public:
    Capsule(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {
        // Only the capsule shape is painted, so the corners outside it have to let the widgets
        // underneath show through.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Tokens::navy.color(m_opacity));
        painter.drawPath(GlassPanel::capsule(QRectF(rect())));
    }

private:
    double m_opacity;
};

// The 1 × 22 pt bar between the editing and the film controls, with 2 pt on each side.
class Separator final : public QWidget {
public:
    // The width of 5 is the 1 pt bar plus 2 on each side, which is why painting starts at x = 2.
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedSize(5, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(2, 0, 1, 22), Tokens::paper.color(0.3));
    }
};

QLabel* paperLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // QLabel would otherwise detect markup by itself, and a text containing tags would be shown
    // formatted instead of as typed.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color());
    label->setPalette(palette);
    return label;
}

}  // namespace

// Pure function of its arguments, so the rules can be checked without a window. Idle with one
// camera and no takes leaves reading position, segments and settings usable; a second camera adds
// the camera menu, and a first take adds play all, captions and export. In any other phase only
// the reading position stays.
StudioView::ToolbarRules StudioView::toolbarRules(const StudioModel::Phase& phase, int cameraCount, bool takes) {
    const bool idle = phase.kind == StudioModel::Phase::Kind::idle;
    ToolbarRules rules;
    rules.camera = idle && cameraCount >= 2;
    rules.readingPosition = true;
    rules.segments = idle;
    rules.settings = idle;
    rules.playAll = idle && takes;
    rules.captions = idle && takes;
    rules.exportFilm = idle && takes;
    return rules;
}

bool StudioView::hasTakes(const RecordingProject& project) {
    // One step with one take is enough. A project without steps has no takes.
    return std::any_of(project.steps.begin(), project.steps.end(),
                       [](const RecordingStep& step) { return !step.takes.isEmpty(); });
}

StudioView::StudioView(StudioModel& model, StudioCapture& capture, PrompterControls& prompter, Services services,
                       QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_capture(capture),
      m_prompter(prompter),
      m_services(std::move(services)),
      m_removal(new TakeRemoval(model, this)) {
    // The alerts, the questions and the segment editor use the dialogs without a null check, so
    // the caller must supply them.
    Q_ASSERT(m_services.dialogs);
    // Filled in before the camera stage is built, because the stage is handed this same pointer
    // further down.
    if (!m_services.motion) m_services.motion = makeSystemMotionPreferences();
    // Without a power source the test stops at the null pointer and the normal ribs are used.
    const bool lowPower = m_services.power && m_services.power->lowPowerMode();
    m_backdrop = new FlutedBackdrop(StudioSheetStyle::flute(lowPower), this);
    // The backdrop belongs to no layout. It stays at the bottom of the stack, and resizeEvent
    // gives it the size of the view.
    m_backdrop->lower();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 38, 16, 16);
    row->setSpacing(16);
    m_steps = new StepList(m_model, this);
    m_steps->setFixedWidth(kStepListWidth);
    row->addWidget(m_steps);

    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    row->addLayout(column, 1);

    // The toolbar row.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(4, 0, 4, 0);
    toolbar->setSpacing(8);
    m_title = paperLabel(QString(), heebo(20, 500), this);
    // With the Ignored policy the label's text has no say in its width. A long title therefore
    // cannot widen the window, and shortening the text in refreshTitle does not change the width
    // it was measured against.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    toolbar->addWidget(m_title, 1);
    m_cameraButton = toolbarPill(QStringLiteral("camera"), QStringLiteral("studio.camera"), false, false, true, this);
    m_readingButton = toolbarPill(QStringLiteral("text.alignleft"), QStringLiteral("phone.studio.readingPosition"), false,
                                  false, true, this);
    m_segmentsButton = toolbarPill(QStringLiteral("scissors"), QStringLiteral("segments.title"), false, false, true, this);
    m_settingsButton = toolbarPill(QStringLiteral("gearshape"), QStringLiteral("phone.studio.settings"), false, false, true, this);
    m_playAllButton = toolbarPill(QStringLiteral("play.rectangle"), QStringLiteral("studio.playAll"), false, false, true, this);
    m_captionsButton = toolbarPill(QStringLiteral("captions.bubble"), QStringLiteral("studio.captions"), false, false, true, this);
    m_exportButton = toolbarPill(QStringLiteral("square.and.arrow.up"), QStringLiteral("studio.export"), true, true, false, this);
    // The order here is the order on screen: first the controls for setting up and editing, then
    // the separator, then those that need takes.
    for (QWidget* control : {static_cast<QWidget*>(m_cameraButton), static_cast<QWidget*>(m_readingButton),
                             static_cast<QWidget*>(m_segmentsButton), static_cast<QWidget*>(m_settingsButton)})
        toolbar->addWidget(control);
    toolbar->addWidget(new Separator(this));
    for (QWidget* control : {static_cast<QWidget*>(m_playAllButton), static_cast<QWidget*>(m_captionsButton),
                             static_cast<QWidget*>(m_exportButton)})
        toolbar->addWidget(control);
    column->addLayout(toolbar);

    // The menu is made inside the click handler, so its check marks and camera list are those of
    // this moment.
    connect(m_cameraButton, &QAbstractButton::clicked, this, [this] { popMenu(m_cameraButton, makeCameraMenu(this)); });
    connect(m_readingButton, &QAbstractButton::clicked, this, [this] { popMenu(m_readingButton, makeReadingMenu(this)); });
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] { popMenu(m_settingsButton, makeSettingsMenu(this)); });
    connect(m_segmentsButton, &QAbstractButton::clicked, this, [this] { openSheet(Sheet::segments); });
    connect(m_playAllButton, &QAbstractButton::clicked, this, [this] { openSheet(Sheet::timeline); });
    connect(m_captionsButton, &QAbstractButton::clicked, this, [this] { openSheet(Sheet::captions); });
    connect(m_exportButton, &QAbstractButton::clicked, this, [this] { openSheet(Sheet::exportFilm); });

    m_stage = new CameraStage(m_model, m_capture, m_services.motion, this);
    // The stretch of 1 gives the stage all the spare height, as the strip below has a fixed one.
    column->addWidget(m_stage, 1);

    // The strip gets these two callbacks instead of the view itself. Playing goes through
    // openSheet and so obeys the one-sheet rule; deleting goes through the removal and so can be
    // undone.
    StudioViewParts::PlayTake play = [this](const Take& take) { openSheet(Sheet::takePlayer, take); };
    StudioViewParts::DeleteTake remove = [this](const QUuid& step, const QUuid& take) { deleteTake(step, take); };
    // When no strip factory is given an empty widget takes its place, so the column keeps its
    // height and placeOverlays still has a geometry to put the toast on.
    m_strip = m_services.parts.timelineStrip ? m_services.parts.timelineStrip(m_model, play, remove, this) : new QWidget(this);
    m_strip->setFixedHeight(kStripHeight);
    column->addWidget(m_strip);

    // The keyboard tip, until it is closed once.
    if (!QSettings().value(kTipShownKey, false).toBool()) {
        auto* tip = new Capsule(0.85, this);
        auto* tipRow = new QHBoxLayout(tip);
        tipRow->setContentsMargins(12, 6, 12, 6);
        tipRow->setSpacing(6);
        tipRow->addWidget(paperLabel(Localization::text(QStringLiteral("studio.tip.keys")), heebo(12, 400), tip));
        auto* close = new QToolButton(tip);
        close->setAutoRaise(true);
        close->setIcon(symbolIcon(QStringLiteral("xmark"), Tokens::paper));
        close->setIconSize(QSize(10, 10));
        close->setAccessibleName(Localization::text(QStringLiteral("common.done")));
        connect(close, &QToolButton::clicked, this, &StudioView::closeTip);
        tipRow->addWidget(close);
        // Set only when the tip was built. In every other case m_tip stays null, and closeTip and
        // placeOverlays test for that.
        m_tip = tip;
    }

    // The undo toast of a deleted take.
    m_toast = new Capsule(0.9, this);
    auto* toastRow = new QHBoxLayout(m_toast);
    toastRow->setContentsMargins(16, 8, 16, 8);
    toastRow->setSpacing(14);
    toastRow->addWidget(new SymbolLabel(QStringLiteral("trash"), Localization::text(QStringLiteral("phone.takes.deleted")),
                                        heebo(14, 500), Tokens::paper.color(), m_toast));
    m_undo = new GlassPillButtonStyle(Localization::text(QStringLiteral("phone.takes.undo")), true, m_toast);
    connect(m_undo, &QAbstractButton::clicked, this, &StudioView::undoRemoval);
    auto* undoKeys = new QShortcut(QKeySequence::Undo, this);
    connect(undoKeys, &QShortcut::activated, this, [this] {
        // The shortcut exists for the whole life of the view, so it has to check that a removed
        // take is waiting.
        if (m_removal->removed()) undoRemoval();
    });
    toastRow->addWidget(m_undo);
    m_toast->hide();
    connect(m_removal, &TakeRemoval::removedChanged, this, [this] {
        // Visibility comes first, because placeOverlays skips a hidden toast and would leave it
        // unplaced.
        m_toast->setVisible(m_removal->removed().has_value());
        placeOverlays();
    });

    // Each signal feeds one input of the rules: the phase, the takes in the project and the number
    // of cameras.
    connect(&m_model, &StudioModel::phaseChanged, this, &StudioView::refreshRules);
    connect(&m_model, &StudioModel::projectChanged, this, &StudioView::refreshRules);
    connect(&m_model, &StudioModel::projectChanged, this, &StudioView::refreshTitle);
    connect(&m_capture, &StudioCapture::camerasChanged, this, &StudioView::refreshRules);
    connect(&m_model, &StudioModel::speakerWarningChanged, this, [this] {
        // After the model's own call has returned, not inside it.
        if (m_model.speakerWarning()) QMetaObject::invokeMethod(this, &StudioView::askAboutSpeakers, Qt::QueuedConnection);
    });
    // The signal also fires when the message is cleared, so only a present message queues the
    // alert. The queued slot reads the model again, since the state may have changed by then.
    connect(&m_model, &StudioModel::errorMessageChanged, this, [this] {
        if (m_model.errorMessage()) QMetaObject::invokeMethod(this, &StudioView::showErrors, Qt::QueuedConnection);
    });
    connect(&m_model, &StudioModel::pendingStepChangeChanged, this, [this] {
        if (m_model.pendingStepChange())
            QMetaObject::invokeMethod(this, &StudioView::askAboutStepChange, Qt::QueuedConnection);
    });
    // The signals report changes only, so the starting state has to be applied once by hand.
    refreshRules();
    refreshTitle();
}

StudioView::~StudioView() {
    // A take still in its undo period loses its files now.
    m_removal->commit();
    // The sheet is a child of this view and would otherwise be destroyed by the QWidget base,
    // after this class's members are gone. The pointer is already null if the sheet closed and
    // deleted itself.
    if (m_sheet) delete m_sheet;
}

// Computed from the model and the capture on each call. Nothing is cached, so the result cannot
// lag behind them.
StudioView::ToolbarRules StudioView::currentRules() const {
    return toolbarRules(m_model.phase(), int(m_capture.cameras().size()), hasTakes(m_model.project()));
}

void StudioView::refreshRules() {
    const ToolbarRules rules = currentRules();
    m_cameraButton->setEnabled(rules.camera);
    m_readingButton->setEnabled(rules.readingPosition);
    m_segmentsButton->setEnabled(rules.segments);
    m_settingsButton->setEnabled(rules.settings);
    m_playAllButton->setEnabled(rules.playAll);
    m_captionsButton->setEnabled(rules.captions);
    m_exportButton->setEnabled(rules.exportFilm);
}

void StudioView::refreshTitle() {
    const QString title = m_model.project().title;
    m_title->setToolTip(title);
    const int width = std::max(0, m_title->width());
    // Only the visible text is shortened; the tooltip and the accessible name keep the whole
    // title. A width of 0 leaves nothing to measure against, so the full title is set.
    m_title->setText(width > 0 ? m_title->fontMetrics().elidedText(title, Qt::ElideRight, width) : title);
    m_title->setAccessibleName(title);
}

void StudioView::popMenu(GlassPillButtonStyle* button, QMenu* menu) {
    // popup() returns at once while the menu stays open, so the menu lives on the heap and deletes
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

QMenu* StudioView::makeCameraMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const std::optional<MediaCamera>& current = m_capture.camera();
    for (const MediaCamera& camera : m_capture.cameras()) {
        // A camera without a name is listed by its ID, so no entry is blank.
        QAction* item = menu->addAction(camera.name.isEmpty() ? camera.id : camera.name);
        item->setCheckable(true);
        item->setChecked(current && current->id == camera.id);
        // The camera is captured by value, because the loop's reference must not be relied on once
        // this function has returned.
        connect(item, &QAction::triggered, this, [this, camera] { chooseCamera(camera); });
    }
    return menu;
}

QMenu* StudioView::makeReadingMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // Read once, so that exactly one of the two entries is checked.
    const bool floating = m_prompter.isFloatingMode();
    QAction* top = menu->addAction(Localization::text(QStringLiteral("phone.studio.readingPosition.top")));
    top->setCheckable(true);
    top->setChecked(!floating);
    connect(top, &QAction::triggered, this, [this] { setReadingPosition(ReadingPosition::top); });
    QAction* panel = menu->addAction(Localization::text(QStringLiteral("studio.reading.floating")));
    panel->setCheckable(true);
    panel->setChecked(floating);
    connect(panel, &QAction::triggered, this, [this] { setReadingPosition(ReadingPosition::floating); });
    return menu;
}

QMenu* StudioView::makeSettingsMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addSection(symbolIcon(QStringLiteral("ear"), Tokens::navy), Localization::text(QStringLiteral("studio.guide")));
    // The group makes the three modes exclusive. It is a child of the menu and goes away with it.
    auto* guide = new QActionGroup(menu);
    const std::pair<StudioModel::GuideMode, const char*> modes[] = {{StudioModel::GuideMode::off, "studio.guide.off"},
                                                                    {StudioModel::GuideMode::wholeStep, "studio.guide.whole"},
                                                                    {StudioModel::GuideMode::sentences, "studio.guide.sentences"}};
    for (const auto& [mode, key] : modes) {
        QAction* item = menu->addAction(Localization::text(QLatin1String(key)));
        item->setCheckable(true);
        item->setChecked(m_model.guideMode() == mode);
        guide->addAction(item);
        // The mode is copied into the closure, as the handler runs long after the loop. It listens
        // to triggered, which setChecked does not emit, so building the menu never writes to the
        // model.
        connect(item, &QAction::triggered, this, [this, mode = mode] { m_model.setGuideMode(mode); });
    }
    menu->addSeparator();
    QAction* autoStop = menu->addAction(Localization::text(QStringLiteral("studio.autoStop")));
    autoStop->setCheckable(true);
    autoStop->setChecked(m_model.autoStop());
    // Connected after setChecked on purpose: toggled is also emitted by code, and connecting
    // earlier would send the starting value back to the model.
    connect(autoStop, &QAction::toggled, this, [this](bool on) { m_model.setAutoStop(on); });
    return menu;
}

void StudioView::chooseCamera(const MediaCamera& camera) {
    // Stored before the switch begins, so the choice is kept whatever the start of the camera
    // leads to.
    QSettings().setValue(kCameraKey, camera.id);
    switchCamera(camera.id);
}

// chooseCamera drops the returned task; a QCoro task starts at once and runs on without being
// awaited. The ID is taken by value so that it lives in the coroutine and survives the suspension,
// when the caller's string may be gone.
QCoro::Task<> StudioView::switchCamera(QString cameraID) {
    // A guarded pointer turns null when the view is destroyed. After the co_await no member may be
    // touched before it has been tested.
    QPointer<StudioView> self(this);
    m_switchingCamera = true;
    co_await m_capture.start(cameraID, std::nullopt);
    // The window may have closed while the camera started.
    if (!self) co_return;
    m_switchingCamera = false;
    // Asked only after the start has finished, so the answer concerns the newly chosen camera. The
    // model may have no prompter, hence the test.
    if (m_capture.usesContinuityCamera()) {
        if (StudioPrompter* prompter = m_model.prompter()) prompter->enterStudioMode();
    }
}

void StudioView::setReadingPosition(ReadingPosition position) {
    const bool floating = position == ReadingPosition::floating;
    // The prompter is switched by a toggle, so the current mode is compared first. Choosing the
    // position already in use would otherwise flip to the other one.
    if (m_prompter.isFloatingMode() != floating) m_prompter.toggleMode();
}

void StudioView::deleteTake(const QUuid& step, const QUuid& take) { m_removal->remove(step, take); }

void StudioView::undoRemoval() { m_removal->undo(); }

void StudioView::closeTip() {
    QSettings().setValue(kTipShownKey, true);
    if (m_tip) {
        m_tip->hide();
        m_tip->deleteLater();
        m_tip = nullptr;
    }
}

// The model's error, read once: cleared as it is shown, so the same failure again shows again.
void StudioView::showErrors() {
    // A second queued call arriving while an alert is up returns here. Its message is not lost,
    // because the running loop asks the model again after each alert.
    if (m_showingError) return;
    m_showingError = true;
    while (const std::optional<QString> message = m_model.errorMessage()) {
        // The message was copied by the loop condition, so it can be cleared in the model before
        // it is shown.
        m_model.dismissError();
        m_services.dialogs->alert(this, Localization::text(QStringLiteral("studio.error.title")), *message);
    }
    m_showingError = false;
}

// A merge or split that would drop takes waits in the model for this answer.
void StudioView::askAboutStepChange() {
    // Held as a copy, so that the change asked about can be compared with the model's after the
    // answer.
    const std::optional<StudioModel::StepChange> change = m_model.pendingStepChange();
    if (!change || m_askingAboutStepChange) return;
    m_askingAboutStepChange = true;
    const bool merge = change->kind == StudioModel::StepChange::Kind::merge;
    Dialogs::Confirmation question;
    question.title = Localization::text(merge ? QStringLiteral("studio.step.merge.title") : QStringLiteral("studio.step.split.title"));
    question.message = Localization::text(QStringLiteral("studio.step.loss.message"));
    question.confirmLabel =
        Localization::text(merge ? QStringLiteral("studio.step.merge.confirm") : QStringLiteral("studio.step.split.confirm"));
    question.cancelLabel = Localization::text(QStringLiteral("common.cancel"));
    const bool confirmed = m_services.dialogs->confirm(this, question);
    // Lowered before the comparison below, because that may return early and a flag left set would
    // block every later question.
    m_askingAboutStepChange = false;
    // An answer to a change that is no longer the one asked about does nothing.
    if (m_model.pendingStepChange() != change) return;
    if (confirmed) m_model.confirmStepChange();
    else m_model.cancelStepChange();
}

void StudioView::askAboutSpeakers() {
    // The queued call may come after the warning was withdrawn, or while the question is already
    // open; both end here.
    if (!m_model.speakerWarning() || m_askingAboutSpeakers) return;
    m_askingAboutSpeakers = true;
    Dialogs::Confirmation question;
    question.title = Localization::text(QStringLiteral("studio.speakers.title"));
    question.message = Localization::text(QStringLiteral("studio.speakers.message"));
    question.confirmLabel = Localization::text(QStringLiteral("studio.speakers.continue"));
    question.cancelLabel = Localization::text(QStringLiteral("common.cancel"));
    const bool confirmed = m_services.dialogs->confirm(this, question);
    m_askingAboutSpeakers = false;
    if (confirmed) {
        // Recording comes last, when the confirmation is set and the warning is lowered. On cancel
        // only the warning is lowered, so the next change to true asks again.
        m_model.setSpeakersConfirmed(true);
        m_model.setSpeakerWarning(false);
        m_model.record();
    } else {
        m_model.setSpeakerWarning(false);
    }
}

void StudioView::openSheet(Sheet sheet, std::optional<Take> take) {
    // The guarded pointer turns null when a closed sheet deletes itself, and that alone allows the
    // next one to open.
    if (m_sheet) return;
    QDialog* dialog = nullptr;
    const StudioViewParts& parts = m_services.parts;
    switch (sheet) {
    case Sheet::none:
        return;
    case Sheet::segments: {
        // The callback captures the model and not the view, so applying new segments does not
        // depend on this object. The model must outlive the sheet.
        StudioModel* model = &m_model;
        dialog = new SegmentEditorView(
            m_model.project(), m_model.scriptText(), [model](const QStringList& keys) { model->resplit(keys); },
            *m_services.dialogs, m_services.power, this);
        break;
    }
    case Sheet::takePlayer: {
        // The player needs both a take and a factory, and below also a file for that take. If one
        // is missing the request ends quietly.
        if (!take || !parts.takePlayer) return;
        const std::optional<QString> file = m_model.url(*take);
        if (!file) return;
        dialog = parts.takePlayer(*file, this);
        break;
    }
    case Sheet::exportFilm:
        if (parts.exportSheet) dialog = parts.exportSheet(m_model, this);
        break;
    case Sheet::captions:
        if (parts.captionEditor) dialog = parts.captionEditor(m_model, this);
        break;
    case Sheet::timeline:
        if (parts.timelinePlayer) dialog = parts.timelinePlayer(m_model, this);
        break;
    }
    // Covers a sheet whose factory was not supplied: nothing opens and the recorded sheet state
    // stays as it was.
    if (!dialog) return;
    // Recorded before open(), so openedSheet() already gives the right answer while the dialog is
    // being shown.
    m_sheet = dialog;
    m_sheetKind = sheet;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void StudioView::placeOverlays() {
    if (m_tip) {
        // The size has to be settled first, because centring uses the width: a stage centre at x =
        // 600 and a tip 300 wide give x = 450.
        m_tip->adjustSize();
        const QRect stage = m_stage->geometry();
        m_tip->move(stage.center().x() - m_tip->width() / 2, stage.top() + 14);
        m_tip->raise();
    }
    if (m_toast->isVisible()) {
        m_toast->adjustSize();
        const QRect strip = m_strip->geometry();
        // With the strip's top at 500 and its height of 168, bottom() is 667, the last row inside.
        // A toast 40 high then starts at 667 - 10 - 40 = 617.
        m_toast->move(strip.center().x() - m_toast->width() / 2, strip.bottom() - 10 - m_toast->height());
        // Raised so that the strip underneath cannot cover it.
        m_toast->raise();
    }
}

void StudioView::resizeEvent(QResizeEvent* event) {
    m_backdrop->setGeometry(rect());
    QWidget::resizeEvent(event);
    // The shortened title depends on the label's width, and both overlays on the geometry of stage
    // and strip, so each resize has to redo them.
    refreshTitle();
    placeOverlays();
}

void StudioView::paintEvent(QPaintEvent*) {
    // Low power is read each time the window is drawn.
    m_backdrop->setFlute(StudioSheetStyle::flute(m_services.power && m_services.power->lowPowerMode()));
}
