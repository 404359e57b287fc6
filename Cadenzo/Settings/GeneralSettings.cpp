/*
 * Builds the general settings pane: the language with its relaunch hint, opening at login,
 * meetings and, where the environment provides them, sync and onboarding. A picked language goes
 * through pick(), which stores it, tells the application and decides again whether the hint is
 * due; relaunch() then starts a new copy and quits this one. m_language holds the choice, while
 * runningLanguageCode() gives the language the interface uses now. The environment's functions are
 * optional, so each is tested before it is used.
 */
#include "GeneralSettings.h"

#include "MeetingSettingsSection.h"
#include "Relaunch.h"
#include "SettingsForm.h"
#include "ToggleSwitch.h"

#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

}  // namespace

// The initialiser of m_language reads m_environment, because the parameter has been moved from by
// then; m_environment must therefore be declared first. Without a currentLanguage function the
// picker starts at Hebrew.
GeneralSettings::GeneralSettings(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent),
      m_environment(std::move(environment)),
      m_language(AppLanguages::pickerValue(m_environment.currentLanguage ? m_environment.currentLanguage() : QString())) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    // 1, 2: the language and the relaunch hint.
    SettingsSection* language = form->addSection();
    m_picker = new QComboBox;
    // The two languages are named in their own script, whatever the interface speaks.
    const std::pair<QString, AppLanguage> options[] = {
        {text("settings.language.system"), AppLanguage::system},
        {QStringLiteral("English"), AppLanguage::english},
        {QStringLiteral("עברית"), AppLanguage::hebrew},
    };
    for (const auto& [label, value] : options) m_picker->addItem(label, AppLanguages::rawValue(value));
    // The entry is found by its stored raw value, not its position, so the order of the options
    // can differ from allCases.
    m_picker->setCurrentIndex(m_picker->findData(AppLanguages::rawValue(m_language)));
    language->addRow(text("settings.language"), m_picker);
    // Unlike currentIndexChanged, activated comes only from the user's own choice, so the index
    // set above does not trigger it. It also fires when the same entry is chosen again, which
    // pick() ignores.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (const auto chosen = AppLanguages::fromRawValue(m_picker->itemData(index).toString())) pick(*chosen);
    });

    auto* relaunch = new QWidget;
    auto* relaunchLayout = new QHBoxLayout(relaunch);
    relaunchLayout->setContentsMargins(0, 0, 0, 0);
    relaunchLayout->setSpacing(12);
    const QColor secondary = SettingsSection::secondaryColor(*this);
    auto* symbol = new QLabel(relaunch);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::make(QStringLiteral("arrow.clockwise"), 14, secondary, devicePixelRatioF())));
    relaunchLayout->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* note = new QLabel(text("settings.language.relaunchNote"), relaunch);
    note->setWordWrap(true);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, secondary);
    note->setPalette(notePalette);
    relaunchLayout->addWidget(note, 1, Qt::AlignVCenter);
    m_relaunchButton = new QPushButton(text("settings.language.relaunch"), relaunch);
    QPalette prominent = m_relaunchButton->palette();
    prominent.setColor(QPalette::Button, Tokens::sky.color());
    prominent.setColor(QPalette::ButtonText, Tokens::paper.color());
    m_relaunchButton->setPalette(prominent);
    relaunchLayout->addWidget(m_relaunchButton, 0, Qt::AlignVCenter);
    connect(m_relaunchButton, &QPushButton::clicked, this, &GeneralSettings::relaunch);
    m_relaunchRow = language->addRow(relaunch);
    // The hint can be due as soon as the pane opens, when a language chosen earlier still waits
    // for a relaunch. The row must exist before this call.
    showRelaunchRow();

    // 3: opening at login, which a copy run from its build folder leaves to an installed copy.
    SettingsSection* login = form->addSection(
        QString(), text(m_environment.openAtLoginApplies ? "settings.openAtLogin.footer" : "settings.openAtLogin.installedOnly"));
    auto* openAtLogin = new ToggleSwitch;
    // Set before toggled is connected; otherwise showing the present state would call
    // setOpenAtLogin.
    openAtLogin->setChecked(m_environment.openAtLogin && m_environment.openAtLogin());
    m_openAtLogin = openAtLogin;
    login->addRow(text("settings.openAtLogin"), openAtLogin);
    connect(openAtLogin, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_environment.setOpenAtLogin) m_environment.setOpenAtLogin(on);
    });

    // 4: meetings.
    m_meeting = new MeetingSettingsSection(m_environment);
    form->addItem(m_meeting);

    // 5: sync, once the application syncs.
    if (m_environment.makeSyncSection) form->addItem(m_environment.makeSyncSection(form));

    // 6: the onboarding again, once the application has one.
    if (m_environment.showOnboarding) {
        SettingsSection* onboarding = form->addSection();
        m_onboarding = new QPushButton(text("onboarding.showAgain"));
        m_onboarding->setFlat(true);
        onboarding->addRow(m_onboarding);
        // The button exists only if showOnboarding is set, so the handler calls it without another
        // test.
        connect(m_onboarding, &QPushButton::clicked, this, [this] { m_environment.showOnboarding(); });
    }
}

SettingsTab GeneralSettings::tab(const SettingsEnvironment& environment) {
    // The captured copy of the environment lets the pane be built after the caller's reference has
    // gone.
    return {kTag, QStringLiteral("settings.general"), QStringLiteral("gearshape"),
            [environment](QWidget* parent) { return new GeneralSettings(environment, parent); }};
}

void GeneralSettings::applyLanguage(AppLanguage language) {
    // Stored before the application is told, so its applyLanguage function finds the new value in
    // the settings.
    QSettings().setValue(kLanguageKey, AppLanguages::rawValue(language));
    if (m_environment.applyLanguage) m_environment.applyLanguage();
}

QString GeneralSettings::runningLanguageCode() const {
    // A running language given by the environment takes precedence over the one Localization
    // reports.
    return m_environment.runningLanguage.isEmpty() ? Localization::language() : m_environment.runningLanguage;
}

void GeneralSettings::pick(AppLanguage language) {
    if (language == m_language) return;
    // Must be set before showRelaunchRow(), which compares this choice with the running language.
    m_language = language;
    applyLanguage(language);
    showRelaunchRow();
}

void GeneralSettings::showRelaunchRow() {
    const QStringList desktop = m_environment.desktopLanguages ? m_environment.desktopLanguages() : QStringList();
    // Worked out afresh each time, so the hint can also go away: with the interface running in
    // "he", picking English shows it and going back to Hebrew hides it.
    m_relaunchRow->setVisible(AppLanguages::needsRelaunch(m_language, desktop, runningLanguageCode()));
}

// Quits only after the new copy has started. If the start fails, the user is told why, this copy
// keeps running and the button stays enabled for another try. Without a process starter a press
// does nothing.
void GeneralSettings::relaunch() {
    if (!m_environment.processStarter) return;
    QString error;
    if (!m_environment.processStarter->startDetached(m_environment.programPath, Relaunch::arguments(m_environment.processID), &error)) {
        if (m_environment.dialogs)
            m_environment.dialogs->alert(window(), text("settings.language.relaunchFailed"),
                                         Localization::format(QStringLiteral("settings.language.relaunchFailed.reason %@"), error));
        return;
    }
    // The new copy waits for this one to end; a second press would only start another.
    m_relaunchButton->setEnabled(false);
    if (m_environment.quit) m_environment.quit();
}
