/*
 * Builds the voice pane and ties its controls to QSettings, the voice input and the level meter. A
 * changed microphone or sensitivity is stored first, and then the voice input, if there is one, is
 * told through restart or applySettings. In the other direction its signals call the show methods,
 * which set the widgets from the present state. While on screen the pane holds the microphone
 * under its own owner name. Calibration runs as a coroutine that can outlive the pane and reports
 * to it through guarded callbacks.
 */
#include "VoiceSettingsPane.h"

#include "SettingsForm.h"
#include "ToggleSwitch.h"
#include "TrackingEngineSection.h"
#include "VoiceMeter.h"

#include "Audio/VoiceInput.h"
#include "Audio/VoiceSettings.h"
#include "Platform/Localization.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// The colour comes from the reference widget because the new label has no parent yet.
QLabel* secondaryLabel(const QString& content, const QWidget& reference) {
    auto* label = new QLabel(content);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SettingsSection::secondaryColor(reference));
    label->setPalette(palette);
    return label;
}

// A missing or non-numeric setting fails the conversion and gives 9. A stored number is returned
// as it is, even outside the slider's range.
double storedMargin() {
    bool ok = false;
    const double margin = QSettings().value(VoiceSettingsPane::kMarginKey).toDouble(&ok);
    return ok ? margin : 9.0;
}

// The calibration outlives the pane: the settings window may close while it runs, and its
// result is stored all the same. The pane, while it lives, shows the progress.
QCoro::Task<> calibrate(VoiceInput* voice, std::function<void(const std::optional<VoiceSettingsPane::CalibrationStep>&)> show,
                        std::function<void()> done) {
    using Step = VoiceSettingsPane::CalibrationStep;
    // Reported before the voice input is asked, so the pane counts as calibrating from the start.
    // The callbacks are taken by value because the coroutine goes on after its caller has
    // returned, when references to the caller's temporaries would dangle.
    show(Step{Step::Phase::quiet, 0});
    auto running = voice->calibrate(VoiceSettingsPane::kQuietSeconds, VoiceSettingsPane::kSpeakSeconds,
                                    [show](double fraction, bool speaking) {
                                        show(Step{speaking ? Step::Phase::speak : Step::Phase::quiet, fraction});
                                    });
    const auto result = co_await running;
    // Comes before the result is checked: a run that ends without one must also clear the
    // progress, or the start button would stay disabled.
    show(std::nullopt);
    // Without a result the previously stored calibration stays in force.
    if (!result) co_return;
    QSettings settings;
    // Both levels are stored before applySettings is called, so the new values are in place by
    // then.
    settings.setValue(VoiceSettingsPane::kFloorKey, result->floorDB);
    settings.setValue(VoiceSettingsPane::kSpeechKey, result->speechDB);
    done();
    // The voice input lived to hand over the result: a running detector takes the new floor.
    voice->applySettings();
}

}  // namespace

// The widgets are all created before the show methods run at the end, since those use members set
// along the way. The voice input may be null; the controls then still store their settings.
VoiceSettingsPane::VoiceSettingsPane(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)), m_calibrated(VoiceSettings::load().calibratedFloorDB.has_value()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);
    VoiceInput* voice = m_environment.voice;

    // 1: scrolling.
    SettingsSection* scrolling = form->addSection(QString(), text("voice.scrolling.footer"));
    auto* modes = new QWidget;
    auto* modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(4);
    m_modes = new QButtonGroup(this);
    const std::pair<const char*, ScrollMode> options[] = {
        {"voice.scrolling.words", ScrollMode::words}, {"voice.scrolling.voice", ScrollMode::voice}, {"voice.scrolling.manual", ScrollMode::steady}};
    for (const auto& [key, mode] : options) {
        auto* button = new QRadioButton(text(key), modes);
        // The mode's number serves as the button id, so idClicked can turn it back into a mode and
        // modeButton can look it up.
        m_modes->addButton(button, int(mode));
        modeColumn->addWidget(button);
    }
    scrolling->addRow(text("voice.scrolling"), modes);
    auto* adaptive = new ToggleSwitch;
    m_adaptive = adaptive;
    // Set before the signal is connected, so loading the value does not write the default into the
    // settings.
    adaptive->setChecked(QSettings().value(kAdaptiveKey, true).toBool());
    scrolling->addRow(text("voice.adaptive"), adaptive);
    // idClicked comes from the user's clicks and not from setChecked, so showMode does not lead
    // back here.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) {
        storeScrollMode(ScrollMode(id));
        showMode();
    });
    connect(adaptive, &QAbstractButton::toggled, this, [](bool on) { QSettings().setValue(kAdaptiveKey, on); });

    // 2: the tracking engine, in word mode.
    m_tracking = new TrackingEngineSection(m_environment);
    form->addItem(m_tracking);

    // 3: the microphone.
    SettingsSection* microphone = form->addSection();
    m_microphone = new QComboBox;
    m_microphone->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    microphone->addRow(text("voice.microphone"), m_microphone);
    connect(m_microphone, &QComboBox::activated, this, [this](int index) {
        const QString uid = m_microphone->itemData(index).toString();
        // activated also fires when the current entry is picked again; without this test that
        // would restart the voice input for nothing.
        if (uid == QSettings().value(kDeviceKey, QString()).toString()) return;
        QSettings().setValue(kDeviceKey, uid);
        if (m_environment.voice) m_environment.voice->restart();
    });
    m_listeningOn = secondaryLabel(QString(), *this);
    microphone->addRow(text("voice.listeningOn"), m_listeningOn);
    m_meter = new VoiceMeter(voice, m_environment.clock, storedMargin());
    microphone->addRow(m_meter);
    // Denied access: this desktop has no page of microphone permissions to send the user to,
    // so the row only says so.
    m_deniedRow = microphone->addRow(secondaryLabel(text("voice.denied"), *this));

    // 4: sensitivity and calibration.
    SettingsSection* sensitivity = form->addSection(QString(), text("voice.calibration.footer"));
    auto* sliderBox = new QWidget;
    auto* sliderRow = new QHBoxLayout(sliderBox);
    sliderRow->setContentsMargins(0, 0, 0, 0);
    sliderRow->setSpacing(6);
    QLabel* more = new QLabel(text("voice.sensitivity.more"));
    QLabel* less = new QLabel(text("voice.sensitivity.less"));
    more->setFont(SettingsSection::captionFont(*this));
    less->setFont(SettingsSection::captionFont(*this));
    m_margin = new QSlider(Qt::Horizontal);
    m_margin->setRange(kMinMargin, kMaxMargin);
    m_margin->setSingleStep(1);
    m_margin->setPageStep(1);
    m_margin->setFixedWidth(180);
    // Rounded and clamped to fit the slider, so a stored 9.4 shows as 9 if the range allows it. As
    // the signal is connected later, the adjusted value is not written back.
    m_margin->setValue(int(std::lround(std::clamp(storedMargin(), double(kMinMargin), double(kMaxMargin)))));
    sliderRow->addWidget(more);
    sliderRow->addWidget(m_margin);
    sliderRow->addWidget(less);
    sensitivity->addRow(text("voice.sensitivity"), sliderBox);
    // Runs for each step of a drag, so the meter's threshold marker follows the knob. The meter
    // keeps its own copy of the margin and has to be told separately from the voice input.
    connect(m_margin, &QSlider::valueChanged, this, [this](int value) {
        if (double(value) == storedMargin()) return;
        QSettings().setValue(kMarginKey, double(value));
        m_meter->setMargin(value);
        if (m_environment.voice) m_environment.voice->applySettings();
    });

    auto* calibration = new QWidget;
    auto* calibrationRow = new QHBoxLayout(calibration);
    calibrationRow->setContentsMargins(0, 0, 0, 0);
    calibrationRow->setSpacing(8);
    // One box around the phase text and the bar lets showCalibration show or hide both together.
    m_calibrationProgressBox = new QWidget(calibration);
    auto* progressColumn = new QVBoxLayout(m_calibrationProgressBox);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(2);
    m_phaseText = new QLabel(m_calibrationProgressBox);
    m_calibrationProgress = new QProgressBar(m_calibrationProgressBox);
    m_calibrationProgress->setRange(0, 1000);
    m_calibrationProgress->setTextVisible(false);
    m_calibrationProgress->setFixedWidth(160);
    progressColumn->addWidget(m_phaseText);
    progressColumn->addWidget(m_calibrationProgress);
    calibrationRow->addWidget(m_calibrationProgressBox, 0, Qt::AlignVCenter);
    m_calibrationText = secondaryLabel(QString(), *this);
    m_calibrationText->setWordWrap(true);
    calibrationRow->addWidget(m_calibrationText, 1, Qt::AlignVCenter);
    // While the status text is hidden during a run, this stretch takes up the room and keeps the
    // buttons at the far end.
    calibrationRow->addStretch(1);
    m_clear = new QPushButton(text("voice.calibration.clear"));
    // Created without a label; showCalibration sets one that depends on whether a calibration is
    // stored.
    m_start = new QPushButton;
    calibrationRow->addWidget(m_clear, 0, Qt::AlignVCenter);
    calibrationRow->addWidget(m_start, 0, Qt::AlignVCenter);
    sensitivity->addRow(calibration);
    connect(m_start, &QPushButton::clicked, this, &VoiceSettingsPane::startCalibration);
    connect(m_clear, &QPushButton::clicked, this, &VoiceSettingsPane::clearCalibration);

    // 5: the silence hint.
    SettingsSection* silence = form->addSection();
    m_silenceHint = new QComboBox;
    for (int seconds : kSilenceHintOptions)
        m_silenceHint->addItem(seconds == 0 ? text("voice.silenceHint.off")
                                            : Localization::format(QStringLiteral("settings.countdown.seconds %lld"), seconds),
                               seconds);
    bool ok = false;
    // The flag tells a stored 0, which means off, from a missing value, which gives 6. A stored
    // number that is not among the options selects nothing.
    const int hint = QSettings().value(kSilenceHintKey).toInt(&ok);
    m_silenceHint->setCurrentIndex(m_silenceHint->findData(ok ? hint : 6));
    silence->addRow(text("voice.silenceHint"), m_silenceHint);
    connect(m_silenceHint, &QComboBox::activated, this,
            [this](int index) { QSettings().setValue(kSilenceHintKey, m_silenceHint->itemData(index).toInt()); });

    // With the pane as receiver, Qt drops these connections when the pane is destroyed.
    if (voice) {
        connect(voice, &VoiceInput::statusChanged, this, &VoiceSettingsPane::showStatus);
        connect(voice, &VoiceInput::devicesChanged, this, &VoiceSettingsPane::listMicrophones);
        connect(voice, &VoiceInput::activeDeviceChanged, this, &VoiceSettingsPane::showListeningOn);
    }
    // The signals tell of later changes only, so the first state is read here. showStatus also
    // sets up the calibration row, which is why showCalibration has no call of its own.
    showMode();
    listMicrophones();
    showListeningOn();
    showStatus();
}

// Needed for a pane destroyed while still visible: once this destructor has finished, a hide event
// no longer reaches the pane's own hideEvent.
VoiceSettingsPane::~VoiceSettingsPane() { releaseMicrophone(); }

// The environment is captured by value, because the pane may be created long after the caller's
// reference is gone.
SettingsTab VoiceSettingsPane::tab(const SettingsEnvironment& environment) {
    return {kTag, QStringLiteral("settings.voice"), QStringLiteral("mic"),
            [environment](QWidget* parent) { return new VoiceSettingsPane(environment, parent); }};
}

// followVoice decides first: when it is off the result is steady, whatever trackWords says.
VoiceSettingsPane::ScrollMode VoiceSettingsPane::scrollMode(bool followVoice, bool trackWords) {
    if (!followVoice) return ScrollMode::steady;
    return trackWords ? ScrollMode::words : ScrollMode::voice;
}

VoiceSettingsPane::ScrollMode VoiceSettingsPane::storedScrollMode() {
    const VoiceSettings settings = VoiceSettings::load();
    return scrollMode(settings.followVoice, settings.trackWords);
}

// Writes both flags, so no old half is left over: words stores true and true, voice true and
// false, steady false and false. scrollMode turns each pair back into the same mode.
void VoiceSettingsPane::storeScrollMode(ScrollMode mode) {
    QSettings settings;
    settings.setValue(kFollowVoiceKey, mode != ScrollMode::steady);
    settings.setValue(kTrackWordsKey, mode == ScrollMode::words);
}

QAbstractButton* VoiceSettingsPane::modeButton(ScrollMode mode) const { return m_modes->button(int(mode)); }

void VoiceSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a window is minimised or restored,
    // and do not change who holds the microphone. The flag keeps a second show from starting it
    // again.
    if (event->spontaneous() || m_holdsMicrophone || !m_environment.voice) return;
    m_holdsMicrophone = true;
    // The task is not awaited. Destroying a QCoro task does not cancel its coroutine, so the start
    // goes on after this method returns.
    QCoro::Task<> starting = m_environment.voice->start(kOwner);
}

void VoiceSettingsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) releaseMicrophone();
}

// Reached from both hideEvent and the destructor; the flag makes the second call do nothing. The
// engine is stopped only if removeOwner returns true, and otherwise left running.
void VoiceSettingsPane::releaseMicrophone() {
    if (!m_holdsMicrophone || !m_environment.voice) return;
    m_holdsMicrophone = false;
    if (m_environment.voice->removeOwner(kOwner)) m_environment.voice->stopEngine();
}

void VoiceSettingsPane::startCalibration() {
    // A run in progress is recognised by m_calibration, which holds a step until the coroutine
    // reports its end.
    if (m_calibration || !m_environment.voice) return;
    // Turns null when the pane is destroyed, so the callbacks of a calibration still running then
    // do nothing.
    const QPointer<VoiceSettingsPane> self(this);
    // QCoro tasks start at once, so the first step has reached setCalibration before this call
    // returns, and a second click finds the run in progress.
    QCoro::Task<> running = calibrate(
        m_environment.voice,
        [self](const std::optional<CalibrationStep>& step) {
            if (self) self->setCalibration(step);
        },
        [self] {
            if (self) self->setCalibrated(true);
        });
}

// Both levels are removed before applySettings is called. showCalibration hides the clear button
// during a run, so the user cannot clear while one is being measured.
void VoiceSettingsPane::clearCalibration() {
    QSettings settings;
    settings.remove(kFloorKey);
    settings.remove(kSpeechKey);
    setCalibrated(false);
    if (m_environment.voice) m_environment.voice->applySettings();
}

// An empty step means that no run is in progress. A step equal to the last one is dropped without
// touching the widgets.
void VoiceSettingsPane::setCalibration(const std::optional<CalibrationStep>& step) {
    if (step == m_calibration) return;
    m_calibration = step;
    showCalibration();
}

void VoiceSettingsPane::setCalibrated(bool calibrated) {
    m_calibrated = calibrated;
    showCalibration();
}

// Takes the mode from the settings and not from the clicked button, so the first display and later
// clicks share one path. Making the tracking section visible also triggers its showEvent, which
// refreshes the model store.
void VoiceSettingsPane::showMode() {
    const ScrollMode mode = storedScrollMode();
    modeButton(mode)->setChecked(true);
    m_adaptive->setEnabled(mode != ScrollMode::steady);
    m_tracking->setVisible(mode == ScrollMode::words);
}

// Rebuilds the whole list, also when the devices change. Neither clear nor setCurrentIndex emits
// activated, so the stored microphone stays as it is and the voice input is not restarted. Virtual
// devices get a localised note in brackets after their name.
void VoiceSettingsPane::listMicrophones() {
    m_microphone->clear();
    m_microphone->addItem(text("voice.microphone.default"), QString());
    if (m_environment.voice)
        for (const AudioInputDevice& device : m_environment.voice->devices()) {
            const QString label = device.isVirtual ? device.name + QStringLiteral(" (") + text("voice.microphone.virtual") + QLatin1Char(')')
                                                   : device.name;
            m_microphone->addItem(label, device.uid);
        }
    // A microphone that is not connected now matches no option.
    m_microphone->setCurrentIndex(m_microphone->findData(QSettings().value(kDeviceKey, QString()).toString()));
}

void VoiceSettingsPane::showListeningOn() {
    // The two branches have different types, so the result is a temporary optional, which the
    // const reference keeps alive to the end of the method.
    const auto& active = m_environment.voice ? m_environment.voice->activeDevice() : std::nullopt;
    m_listeningOn->setText(active ? active->name : QStringLiteral("—"));
}

void VoiceSettingsPane::showStatus() {
    const bool denied = m_environment.voice && m_environment.voice->status().kind == VoiceInput::Status::Kind::denied;
    m_deniedRow->setVisible(denied);
    // The denied state also disables the start button, so the calibration row has to follow each
    // change of status.
    showCalibration();
}

// Sets the row from m_calibration, m_calibrated and the voice input's status, so it can be called
// after a change to any of them. During a run the progress box replaces the status text and the
// clear button is hidden.
void VoiceSettingsPane::showCalibration() {
    const bool running = m_calibration.has_value();
    m_calibrationProgressBox->setVisible(running);
    if (running) {
        m_phaseText->setText(text(m_calibration->phase == CalibrationStep::Phase::quiet ? "voice.calibration.quiet" : "voice.calibration.speak"));
        // Scaled to the bar's 1000 steps, so 0.5 gives 500. The clamp matters because QProgressBar
        // ignores values outside its range.
        m_calibrationProgress->setValue(int(std::lround(std::clamp(m_calibration->fraction, 0.0, 1.0) * 1000)));
    }
    m_calibrationText->setVisible(!running);
    m_calibrationText->setText(text(m_calibrated ? "voice.calibration.done" : "voice.calibration.none"));
    m_clear->setVisible(m_calibrated && !running);
    m_start->setText(text(m_calibrated ? "voice.calibration.again" : "voice.calibration.start"));
    const bool denied = m_environment.voice && m_environment.voice->status().kind == VoiceInput::Status::Kind::denied;
    // Starting needs a voice input, access to the microphone and no run in progress.
    m_start->setEnabled(!running && !denied && m_environment.voice);
}
