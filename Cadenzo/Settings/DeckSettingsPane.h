#pragma once

#include "SettingsEnvironment.h"
#include "SettingsView.h"

#include "SlideControl/NativeHostInstaller.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

// The slides pane: how the prompter follows presentations ("deck.mode"), what slide following
// is doing (the program and slide it follows, its error, how long the last slide query took),
// whether the Google Slides extension is connected and which presentation it reports, and the
// registration of the browser relay with the installed Chromium-family browsers. A change of
// mode starts slide following; opening the pane does not. The browsers found connected are
// looked up when the pane is made and after every connect.
class DeckSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTag = 3;

    explicit DeckSettingsPane(SettingsEnvironment environment, QWidget* parent = nullptr);

    static SettingsTab tab(const SettingsEnvironment& environment);

    // Registers the relay with every installed browser, then looks again for the connected ones.
    void connectBrowsers();

    const QList<NativeHostInstaller::Browser>& connectedBrowsers() const { return m_connected; }
    const std::optional<QString>& installError() const { return m_installError; }

    QAbstractButton* modeButton(const QString& raw) const;
    QLabel* statusTitle() const { return m_statusTitle; }
    QLabel* statusText() const { return m_status; }
    QWidget* permissionRow() const { return m_permissionRow; }
    QLabel* permissionText() const { return m_permission; }
    QWidget* latencyRow() const { return m_latencyRow; }
    QLabel* latencyText() const { return m_latency; }
    QLabel* extensionText() const { return m_extension; }
    QWidget* presentationRow() const { return m_presentationRow; }
    QLabel* presentationText() const { return m_presentation; }
    QLabel* browsersText() const { return m_browsers; }
    QPushButton* connectButton() const { return m_connect; }
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorText() const { return m_error; }

private:
    QString relayProgram() const;
    // Why no browser could be connected.
    static QString notFoundReason();
    void showStatus();
    void showLatency();
    void showSlides();
    void showBrowsers();

    SettingsEnvironment m_environment;
    QList<NativeHostInstaller::Browser> m_connected;
    std::optional<QString> m_installError;

    QButtonGroup* m_modes;
    QStringList m_modeValues;
    QLabel* m_statusTitle;
    QLabel* m_status;
    QWidget* m_permissionRow;
    QLabel* m_permission;
    QWidget* m_latencyRow;
    QLabel* m_latency;
    QLabel* m_extension;
    QWidget* m_presentationRow;
    QLabel* m_presentation;
    QLabel* m_browsers;
    QPushButton* m_connect;
    QWidget* m_errorRow;
    QLabel* m_error;
};
