#pragma once

#include "SettingsEnvironment.h"
#include "SettingsView.h"

#include "SlideControl/RemoteServer.h"

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class SettingsSection;
class IconLabel;

// The remote pane: the phone remote's on/off switch ("remote.enabled", on when absent), the
// pairing of a new phone — the code in two groups of three digits with the seconds it stays
// valid, the outcome, and cancel — and the paired phones with a mark on those connected now,
// each forgotten after a confirmation. Everything it shows is the server's state, followed as
// it changes; leaving the pane withdraws a code that is showing.
class RemoteSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTag = 4;
    // The code's size in design points.
    static constexpr double kCodeSize = 34;
    static inline const QString kEnabledKey = QStringLiteral("remote.enabled");

    explicit RemoteSettingsPane(SettingsEnvironment environment, QWidget* parent = nullptr);
    ~RemoteSettingsPane() override;

    static SettingsTab tab(const SettingsEnvironment& environment);

    // "123456" as "123 456": a blank before the fourth character.
    static QString groupedCode(const QString& code);
    // The seconds a code expiring at `expires` still has at `now`, counted up to whole ones
    // (a two-minute code reads 120 when it appears and 119 at the first tick, even one that
    // fires a moment late), never below 0.
    static qint64 secondsLeft(const QDateTime& expires, const QDateTime& now);

    // Asks whether to forget `phone` and forgets it when the user confirms.
    void askToForget(const RemoteServer::Phone& phone);

    RemoteServer* server() const { return m_server; }
    QAbstractButton* enabledSwitch() const { return m_enabled; }
    // The button that starts a pairing: "pair" when none ran or after a failure, "pair
    // another" after a success; hidden while a code shows.
    QPushButton* pairButton() const { return m_pair; }
    QWidget* codeBox() const { return m_codeBox; }
    QLabel* codeText() const { return m_code; }
    QLabel* countdownText() const { return m_countdown; }
    QPushButton* cancelButton() const { return m_cancel; }
    IconLabel* pairedLabel() const { return m_paired; }
    IconLabel* failedLabel() const { return m_failed; }
    QLabel* noPhonesText() const { return m_none; }
    // One row per paired phone, in the server's order.
    QList<QWidget*> phoneRows() const { return m_phoneRows; }
    QLabel* connectedMark(int row) const;
    QPushButton* forgetButton(int row) const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showPairing();
    void showCountdown();
    void tick();
    void listPhones();

    SettingsEnvironment m_environment;
    RemoteServer* m_server = nullptr;
    std::optional<RemoteServer::Phone> m_pendingForget;

    QAbstractButton* m_enabled;
    QPushButton* m_pair;
    QWidget* m_codeBox;
    QLabel* m_code;
    QLabel* m_countdown;
    QPushButton* m_cancel;
    IconLabel* m_paired;
    IconLabel* m_failed;
    SettingsSection* m_phones;
    QWidget* m_noneRow;
    QLabel* m_none;
    QList<QWidget*> m_phoneRows;
    std::unique_ptr<Clock::Timer> m_tick;
};
