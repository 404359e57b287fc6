#pragma once

#include "CloudSync.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsSection;

// The sync section of the general settings pane, headed "WebDAV": a note when this build does
// not sync, the switch, and while it is on the status row (symbol, text and one button) and
// the account rows (server folder, user name, app password, sign-in). The switch starts from
// "sync.icloud.enabled" once and from then on follows only the user's clicks; it changes the
// setting only through CloudSync::setEnabled. The status row follows the sync status.
class CloudSyncSection final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kHeader = QStringLiteral("WebDAV");

    explicit CloudSyncSection(CloudSync& sync, QWidget* parent = nullptr);

    // The symbol's name and the text of a status, in the interface language.
    static QString statusSymbol(const CloudSync::Status& status);
    static QString statusText(const CloudSync::Status& status);

    // The account page of this system is the section itself: the first account field that is
    // still empty (else the password) takes the keyboard focus.
    void openAccountSettings();

    SettingsSection* section() const { return m_section; }
    QWidget* noteRow() const { return m_noteRow; }
    QAbstractButton* toggle() const { return m_toggle; }
    QWidget* statusRow() const { return m_statusRow; }
    QLabel* statusSymbolLabel() const { return m_symbol; }
    QLabel* statusLabel() const { return m_statusText; }
    QPushButton* statusButton() const { return m_button; }
    QList<QWidget*> accountRows() const { return m_accountRows; }
    QLineEdit* serverField() const { return m_server; }
    QLineEdit* userField() const { return m_user; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* signInButton() const { return m_signIn; }
    QLabel* accountMessage() const { return m_message; }
    // The symbol shown now.
    const QString& shownSymbol() const { return m_shownSymbol; }

private:
    void toggled(bool on);
    void showRows();
    void showStatus();
    void statusButtonClicked();
    void signIn();
    void showPasswordHint();

    CloudSync& m_sync;
    bool m_enabled;
    QString m_shownSymbol;
    SettingsSection* m_section;
    QWidget* m_noteRow = nullptr;
    QAbstractButton* m_toggle;
    QWidget* m_statusRow;
    QLabel* m_symbol;
    QLabel* m_statusText;
    QPushButton* m_button;
    QList<QWidget*> m_accountRows;
    QLineEdit* m_server;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QPushButton* m_signIn;
    QLabel* m_message;
};
