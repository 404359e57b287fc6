/*
 * Keeps a set of controls in step with the stored prompter values, in both directions. A user's
 * change goes through store(), which writes only real differences and pushes style changes to the
 * prompter; values changed elsewhere come back through refresh(), which reads everything again.
 * m_refreshing separates the two directions for the slider and the battery switch, whose signals
 * also fire when code sets them. The mode is not stored here: it is read from the prompter and
 * switched there.
 */
#include "PrompterSettingsPane.h"

#include "SettingsForm.h"
#include "ToggleSwitch.h"

#include "Platform/Localization.h"
#include "Platform/SettingsChanges.h"
#include "Prompter/PrompterControls.h"
#include "Prompter/PrompterPlacement.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

double storedDouble(const QString& key, double absent) {
    bool ok = false;
    const double value = QSettings().value(key).toDouble(&ok);
    return ok ? value : absent;
}

// As storedDouble(), but text such as "2.5" is not an integer and also gives `absent`.
int storedInt(const QString& key, int absent) {
    bool ok = false;
    const int value = QSettings().value(key).toInt(&ok);
    return ok ? value : absent;
}

// Two small buttons that take a value one step down or up.
QToolButton* stepButton(const QString& label, const QString& accessibleName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(label);
    button->setAccessibleName(accessibleName);
    // Holding the button down repeats clicked, so the lines keep stepping until a limit disables
    // the button.
    button->setAutoRepeat(true);
    button->setFixedSize(28, 24);
    return button;
}

}  // namespace

PrompterSettingsPane::PrompterSettingsPane(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    // Size.
    SettingsSection* size = form->addSection(QString(), text("settings.resizeHint"));
    m_fontSlider = new QSlider(Qt::Horizontal);
    m_fontSlider->setRange(kMinFontSize, kMaxFontSize);
    m_fontSlider->setSingleStep(1);
    m_fontSlider->setPageStep(1);
    m_fontSlider->setFixedWidth(220);
    // The row's label starts empty because it contains the value; refresh() and the slider's
    // handler fill it.
    size->addRow(QString(), m_fontSlider);
    m_fontLabel = size->labelFor(m_fontSlider);

    auto* stepper = new QWidget;
    auto* stepperLayout = new QHBoxLayout(stepper);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(2);
    m_fewerLines = stepButton(QStringLiteral("−"), text("settings.visibleLines.fewer"), stepper);
    m_moreLines = stepButton(QStringLiteral("+"), text("settings.visibleLines.more"), stepper);
    stepperLayout->addWidget(m_fewerLines);
    stepperLayout->addWidget(m_moreLines);
    size->addRow(QString(), stepper);
    m_linesLabel = size->labelFor(stepper);

    m_reset = new QPushButton(text("settings.resetSize"));
    size->addRow(m_reset);
    m_reset->parentWidget()->layout()->setAlignment(m_reset, Qt::AlignLeading);

    // Countdown.
    SettingsSection* countdown = form->addSection();
    m_countdown = new QComboBox;
    // The seconds are kept as item data, and the handler stores that data, not the index: the last
    // option has index 4 but stores 5.
    for (int seconds : kCountdownOptions)
        m_countdown->addItem(seconds == 0 ? text("settings.countdown.off")
                                          : Localization::format(QStringLiteral("settings.countdown.seconds %lld"), seconds),
                             seconds);
    countdown->addRow(text("settings.countdown"), m_countdown);

    // Placement.
    SettingsSection* placement = form->addSection();
    m_screen = new QComboBox;
    m_screen->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    placement->addRow(text("settings.screen"), m_screen);
    m_mode = new QComboBox;
    // The item data answers "is it floating?", so it compares directly with isFloatingMode() and
    // showMode() can look it up.
    m_mode->addItem(text("settings.mode.notch"), false);
    m_mode->addItem(text("settings.mode.floating"), true);
    placement->addRow(text("settings.mode"), m_mode);

    // Motion.
    SettingsSection* motion = form->addSection(QString(), text("settings.saveBattery.footer"));
    auto* saveBattery = new ToggleSwitch;
    m_saveBattery = saveBattery;
    motion->addRow(text("settings.saveBattery"), saveBattery);

    // The stored values are loaded before the controls are connected, so building the pane stores
    // nothing.
    refresh();

    connect(m_fontSlider, &QSlider::valueChanged, this, [this](int value) {
        // valueChanged also fires when refresh() moves the slider. Without this guard a stored
        // size of 40, clamped to 32 for the slider, would be written back as 32.
        if (m_refreshing) return;
        store(kFontSizeKey, double(value), 18.0, true);
        m_fontLabel->setText(fontSizeLabel(value));
    });
    connect(m_fewerLines, &QToolButton::clicked, this, [this] { stepLines(-1); });
    connect(m_moreLines, &QToolButton::clicked, this, [this] { stepLines(+1); });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Zero stands for the automatic width, the same as no stored value, which is why the reset
        // has nothing left to do and is disabled.
        store(kNotchWidthKey, 0.0, 0.0, true);
        m_reset->setEnabled(false);
    });
    // The pickers use activated, which only a user's choice emits and setCurrentIndex() does not,
    // so they need no m_refreshing guard.
    connect(m_countdown, &QComboBox::activated, this,
            [this](int index) { store(kCountdownKey, m_countdown->itemData(index).toInt(), 3, false); });
    connect(m_screen, &QComboBox::activated, this, [this](int index) { store(kScreenKey, m_screen->itemData(index).toInt(), 0, true); });
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        PrompterControls* prompter = m_environment.prompter;
        // toggleMode() only flips, so it is called just when the choice differs from the current
        // mode; picking the mode already in use must not leave it. showMode() then sets the picker
        // to what the prompter really reports, which without a prompter is the notch.
        if (prompter && m_mode->itemData(index).toBool() != prompter->isFloatingMode()) prompter->toggleMode();
        showMode();
    });
    connect(saveBattery, &QAbstractButton::toggled, this, [this](bool on) {
        // toggled fires for setChecked() in refresh() too, hence the guard.
        if (!m_refreshing) store(kSaveOnBatteryKey, on, false, false);
    });
    if (m_environment.prompter) connect(m_environment.prompter, &PrompterControls::modeChanged, this, &PrompterSettingsPane::showMode);
    // The prompter's edge may be dragged while the pane is open: the lines show as they are
    // dragged, a dragged width makes the reset come alive, and when the drag ends the prompter
    // stores what it changed, which the pane shows at once.
    connect(&SettingsChanges::instance(), &SettingsChanges::stored, this, [this](const QStringList& keys) {
        const QStringList shown{kFontSizeKey, kVisibleLinesKey, kCountdownKey, kScreenKey, kNotchWidthKey, kSaveOnBatteryKey};
        // One shown key among those stored is enough for a full refresh; changes to other settings
        // are ignored.
        if (std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return shown.contains(key); })) refresh();
    });
    connect(&NotchResizeDrag::instance(), &NotchResizeDrag::linesDragged, this, &PrompterSettingsPane::showLines);
    connect(&NotchResizeDrag::instance(), &NotchResizeDrag::widthDragged, this, [this] { m_reset->setEnabled(true); });
    // The observation is kept in a member so that it lasts as long as the pane whose list it
    // rebuilds.
    if (m_environment.screens) m_screenChanges = m_environment.screens->observeChanges([this] { listScreens(); });
}

PrompterSettingsPane::~PrompterSettingsPane() = default;

SettingsTab PrompterSettingsPane::tab(const SettingsEnvironment& environment) {
    return {kTag, QStringLiteral("settings.prompter"), QStringLiteral("text.below.photo"),
            [environment](QWidget* parent) { return new PrompterSettingsPane(environment, parent); }};
}

QString PrompterSettingsPane::fontSizeLabel(double fontSize) {
    return Localization::format(QStringLiteral("settings.fontSize %lld"), qint64(std::trunc(fontSize)));
}

QString PrompterSettingsPane::visibleLinesLabel(double visibleLines) {
    return Localization::format(QStringLiteral("settings.visibleLines %lld"), qint64(std::round(visibleLines)));
}

// Only the slider and the battery switch need the flag, so it is cleared before the screen and
// mode pickers are filled. Calling this inside a handler is harmless to the stored values, as it
// only reads them.
void PrompterSettingsPane::refresh() {
    m_refreshing = true;
    const double fontSize = storedDouble(kFontSizeKey, 18);
    // The slider gets a rounded size within 12 to 32, while the label below takes the stored size
    // as it is: a stored 40 puts the slider at 32 and still reads 40.
    m_fontSlider->setValue(int(std::lround(std::clamp(fontSize, double(kMinFontSize), double(kMaxFontSize)))));
    m_fontLabel->setText(fontSizeLabel(fontSize));
    showLines(storedDouble(kVisibleLinesKey, 2));
    m_reset->setEnabled(storedDouble(kNotchWidthKey, 0) != 0);
    // A stored countdown no option offers (the prompter takes up to 10 s) selects none.
    m_countdown->setCurrentIndex(m_countdown->findData(storedInt(kCountdownKey, 3)));
    m_saveBattery->setChecked(QSettings().value(kSaveOnBatteryKey, false).toBool());
    m_refreshing = false;
    listScreens();
    showMode();
}

// Also takes fractions, as a drag may report them. The limits use the rounded number the label
// shows: 7.6 reads as 8 and turns the plus button off, 1.4 reads as 1 and turns the minus button
// off.
void PrompterSettingsPane::showLines(double lines) {
    m_linesLabel->setText(visibleLinesLabel(lines));
    m_fewerLines->setEnabled(std::round(lines) > kMinLines);
    m_moreLines->setEnabled(std::round(lines) < kMaxLines);
}

void PrompterSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// With nothing stored, `absent` stands in for the old value: choosing size 18 on a fresh
// installation writes nothing and pushes nothing. `absent` must therefore equal the default that
// refresh() reads for the same key.
void PrompterSettingsPane::store(const QString& key, const QVariant& value, const QVariant& absent, bool pushesStyle) {
    QSettings settings;
    const QVariant stored = settings.value(key, absent);
    // The settings file gives numbers back as text: compare as numbers.
    const bool same = value.typeId() == QMetaType::Bool ? stored.toBool() == value.toBool() : stored.toDouble() == value.toDouble();
    if (same) return;
    settings.setValue(key, value);
    // Pushed after the write, so the new value is already in the settings when the style is
    // applied.
    if (pushesStyle && m_environment.applyStyle) m_environment.applyStyle();
}

void PrompterSettingsPane::stepLines(int step) {
    // From the number the label shows, so a stored 2.5 ("3") goes to 2 or 4.
    const double lines = std::round(storedDouble(kVisibleLinesKey, 2)) + step;
    // At 8 lines one more step gives 9, is clamped back to 8 and equals the stored value, so
    // nothing is written.
    store(kVisibleLinesKey, std::clamp(lines, double(kMinLines), double(kMaxLines)), 2.0, true);
    refresh();
}

// Runs at every refresh and whenever the screens change. Clearing the list loses the selection, so
// it is looked up again from the stored number, not from what was selected before.
void PrompterSettingsPane::listScreens() {
    m_screen->clear();
    // Its data is 0, the value also assumed when no screen is stored, so a fresh installation
    // selects this entry.
    m_screen->addItem(text("settings.screen.automatic"), 0);
    if (m_environment.screens)
        for (const ScreenDescription& screen : m_environment.screens->screens()) m_screen->addItem(screen.name, screen.number);
    // A screen that is no longer connected matches no option.
    m_screen->setCurrentIndex(m_screen->findData(storedInt(kScreenKey, 0)));
}

// Without a prompter the picker shows the notch mode.
void PrompterSettingsPane::showMode() {
    const bool floating = m_environment.prompter && m_environment.prompter->isFloatingMode();
    m_mode->setCurrentIndex(m_mode->findData(floating));
}
