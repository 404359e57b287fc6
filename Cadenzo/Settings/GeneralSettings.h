#pragma once

#include "AppLanguage.h"
#include "SettingsEnvironment.h"
#include "SettingsView.h"

#include <QWidget>

class MeetingSettingsSection;
class QAbstractButton;
class QComboBox;
class QPushButton;

// The general pane: the interface language with a relaunch hint, opening at login, the
// meeting section, then the sync section and the button that shows the onboarding again once
// the application offers them. A picked language is stored at once and applies from the next
// launch; while it differs from the language the interface runs in, a row offers to relaunch.
class GeneralSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTag = 0;
    static inline const QString kLanguageKey = QStringLiteral("settings.language");

    explicit GeneralSettings(SettingsEnvironment environment, QWidget* parent = nullptr);

    static SettingsTab tab(const SettingsEnvironment& environment);

    // The picker's value; starts as the stored choice.
    AppLanguage language() const { return m_language; }
    // Stores `language` under "settings.language" and has start-up's language list follow it.
    void applyLanguage(AppLanguage language);
    // The language the running interface was loaded in, "he" or "en".
    QString runningLanguageCode() const;
    // Starts a new copy of the program, handing it this copy's process id, and once it has
    // started ends this copy; when it cannot be started this copy stays and says why.
    void relaunch();

    QComboBox* languagePicker() const { return m_picker; }
    QWidget* relaunchRow() const { return m_relaunchRow; }
    QPushButton* relaunchButton() const { return m_relaunchButton; }
    QAbstractButton* openAtLoginSwitch() const { return m_openAtLogin; }
    MeetingSettingsSection* meetingSection() const { return m_meeting; }
    // Present only when the application offers the onboarding window.
    QPushButton* onboardingButton() const { return m_onboarding; }

private:
    void pick(AppLanguage language);
    void showRelaunchRow();

    SettingsEnvironment m_environment;
    AppLanguage m_language;
    QComboBox* m_picker = nullptr;
    QWidget* m_relaunchRow = nullptr;
    QPushButton* m_relaunchButton = nullptr;
    QAbstractButton* m_openAtLogin = nullptr;
    MeetingSettingsSection* m_meeting = nullptr;
    QPushButton* m_onboarding = nullptr;
};
