#pragma once

#include "InvisibilityCheck.h"
#include "SettingsEnvironment.h"
#include "SettingsView.h"

#include <QWidget>

class InvisibilityResultView;
class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

// The privacy pane: the switch that keeps Cadenzo's windows out of screen sharing, the check
// that proves with a real picture of the screen whether prompter panels stay out of capture,
// what Cadenzo keeps on this computer, and the legal pages and credits. The switch only writes
// "privacy.hideMainWindowFromSharing"; where the desktop cannot keep a window out of capture it
// is disabled and says why. The check is made with the pane and kept with it, so its last
// result shows again when the pane comes back.
class PrivacySettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTag = 6;
    static inline const QString kHideKey = QStringLiteral("privacy.hideMainWindowFromSharing");

    explicit PrivacySettings(SettingsEnvironment environment, QWidget* parent = nullptr);
    ~PrivacySettings() override;

    static SettingsTab tab(const SettingsEnvironment& environment);

    // The site's page `path` in the interface language chosen now.
    QUrl legalURL(const QString& path) const;

    InvisibilityCheck& check() const { return *m_check; }
    QAbstractButton* hideSwitch() const { return m_hide; }
    // Shown only where the desktop cannot keep a window out of capture.
    QLabel* hideNote() const { return m_hideNote; }
    InvisibilityResultView* checkView() const { return m_checkView; }
    QPushButton* privacyLink() const { return m_privacy; }
    QPushButton* termsLink() const { return m_terms; }
    QToolButton* creditsButton() const { return m_creditsButton; }
    // The credits' frame, shown while the disclosure is open.
    QWidget* credits() const { return m_credits; }

private:
    SettingsEnvironment m_environment;
    InvisibilityCheck* m_check;
    QAbstractButton* m_hide;
    QLabel* m_hideNote;
    InvisibilityResultView* m_checkView;
    QPushButton* m_privacy;
    QPushButton* m_terms;
    QToolButton* m_creditsButton;
    QWidget* m_credits;
};
