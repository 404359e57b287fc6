/*
 * Shows the state of the remote server and passes the user's wishes to it, keeping no pairing
 * state of its own. Buttons only call the server; its signals then lead to showPairing() or
 * listPhones(), which draw everything again from what the server reports. While a code shows, a
 * one-second timer that renews itself keeps the countdown current. Without a server the pane still
 * opens, with pairing disabled and no phones listed.
 */
#include "RemoteSettingsPane.h"

#include "SettingsForm.h"
#include "IconLabel.h"
#include "ToggleSwitch.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// `reference` only supplies the colour; the label gets no parent here and is owned by the layout
// or row it is put in.
QLabel* secondaryLabel(const QString& content, const QWidget& reference) {
    auto* label = new QLabel(content);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SettingsSection::secondaryColor(reference));
    label->setPalette(palette);
    return label;
}

}  // namespace

// The server is obtained once, through m_environment because `environment` has been moved from, so
// m_environment must be declared before m_server. It may be null, and each use below allows for
// that.
RemoteSettingsPane::RemoteSettingsPane(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)), m_server(m_environment.remote ? m_environment.remote() : nullptr) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    // 1: on and off.
    SettingsSection* switchSection = form->addSection(QString(), text("remote.settings.footer"));
    auto* enabled = new ToggleSwitch;
    m_enabled = enabled;
    // Set before the connection is made, so opening the pane neither writes the setting nor starts
    // the server.
    enabled->setChecked(RemoteServer::isEnabled());
    switchSection->addRow(text("remote.settings.enabled"), enabled);
    connect(enabled, &QAbstractButton::toggled, this, [this](bool on) {
        // The choice is saved even when there is no server to start or stop.
        QSettings().setValue(kEnabledKey, on);
        if (m_server) {
            if (on) m_server->start();
            else m_server->stop();  // a code that shows stays
        }
        // Called directly because the pair button is enabled only while this switch is on.
        showPairing();
    });

    // 2: pairing.
    SettingsSection* pairing = form->addSection(text("remote.settings.pairing"));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    m_codeBox = new QWidget(box);
    auto* codeColumn = new QVBoxLayout(m_codeBox);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(8);
    m_code = new QLabel(m_codeBox);
    // 34 design points like the application's other faces, in one whose digits are all as
    // wide (the desktop's face may have proportional ones).
    m_code->setFont(FontRegistry::font(FontRegistry::Family::heebo, kCodeSize, 600));
    // Digits read left to right in a Hebrew interface too, in the same two groups.
    m_code->setLayoutDirection(Qt::LeftToRight);
    m_code->setTextFormat(Qt::PlainText);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_countdown = secondaryLabel(QString(), *this);
    codeColumn->addWidget(m_code, 0, Qt::AlignLeading);
    codeColumn->addWidget(m_countdown);
    codeColumn->addWidget(secondaryLabel(text("remote.settings.codeHint"), *this));
    column->addWidget(m_codeBox);
    // The text stays empty until showPairing() knows the phone's name.
    m_paired = new IconLabel(QStringLiteral("checkmark.circle.fill"), QString(), QColor(), box);
    m_failed = new IconLabel(QStringLiteral("exclamationmark.triangle"), text("remote.settings.pairFailed"), QColor(), box);
    column->addWidget(m_paired);
    column->addWidget(m_failed);
    m_cancel = new QPushButton(text("remote.settings.cancelPairing"), box);
    m_pair = new QPushButton(box);
    column->addWidget(m_cancel, 0, Qt::AlignLeading);
    column->addWidget(m_pair, 0, Qt::AlignLeading);
    pairing->addRow(box);
    // Nothing is redrawn here: the code appears when the server reports pairingChanged.
    connect(m_pair, &QPushButton::clicked, this, [this] {
        if (m_server) m_server->startPairing();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_server) m_server->cancelPairing();
    });

    // 3: the phones.
    m_phones = form->addSection(text("remote.settings.phones"));
    m_none = secondaryLabel(text("remote.settings.none"), *this);
    // The row is kept besides its label, because listPhones() hides the whole row once a phone is
    // paired.
    m_noneRow = m_phones->addRow(m_none);

    if (m_server) {
        connect(m_server, &RemoteServer::pairingChanged, this, &RemoteSettingsPane::showPairing);
        connect(m_server, &RemoteServer::pairedPhonesChanged, this, &RemoteSettingsPane::listPhones);
        // A connection changes no pairing, but the mark is part of each row, so the list is
        // rebuilt for it too.
        connect(m_server, &PhoneConnection::connectedChanged, this, &RemoteSettingsPane::listPhones);
    }
    // The signals tell only of later changes, so the state the server already has is drawn once
    // here.
    showPairing();
    listPhones();
}

RemoteSettingsPane::~RemoteSettingsPane() = default;

SettingsTab RemoteSettingsPane::tab(const SettingsEnvironment& environment) {
    return {kTag, QStringLiteral("settings.remote"), QStringLiteral("iphone"),
            [environment](QWidget* parent) { return new RemoteSettingsPane(environment, parent); }};
}

// "123456" becomes "123 456". A code of three characters or fewer stays whole, and a longer one is
// still split only once, after the third.
QString RemoteSettingsPane::groupedCode(const QString& code) {
    return code.size() > 3 ? code.left(3) + QLatin1Char(' ') + code.mid(3) : code;
}

// Rounds up, so the countdown reaches 0 only when the time is really over: 1500 ms gives 2499 /
// 1000 = 2, and 1 ms still gives 1. A moment already past gives 0, never a negative number.
qint64 RemoteSettingsPane::secondsLeft(const QDateTime& expires, const QDateTime& now) {
    const qint64 ms = now.msecsTo(expires);
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

void RemoteSettingsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hide that comes from the window system, such as minimising the window, is spontaneous and
    // leaves the code valid. Leaving the pane or closing the window inside the application
    // withdraws it.
    if (!event->spontaneous() && m_server) m_server->cancelPairing();
}

// Sets every pairing control from one snapshot, so it can be called at any time and in any order.
// The code with its cancel button and the pair button are never visible together.
void RemoteSettingsPane::showPairing() {
    using Kind = RemoteServer::Pairing::Kind;
    const RemoteServer::Pairing pairing = m_server ? m_server->pairing() : RemoteServer::Pairing::off();
    const bool showing = pairing.kind == Kind::showing;
    m_codeBox->setVisible(showing);
    m_cancel->setVisible(showing);
    // The text is emptied as well as hidden, so an old code does not linger in the label.
    m_code->setText(showing ? groupedCode(pairing.code) : QString());
    m_paired->setVisible(pairing.kind == Kind::paired);
    m_paired->setText(pairing.kind == Kind::paired ? Localization::format(QStringLiteral("remote.settings.paired %@"), pairing.name) : QString());
    m_failed->setVisible(pairing.kind == Kind::failed);
    m_pair->setVisible(!showing);
    m_pair->setText(text(pairing.kind == Kind::paired ? "remote.settings.pairAnother" : "remote.settings.pair"));
    m_pair->setEnabled(m_enabled->isChecked() && m_server);
    // The test for a running timer keeps a repeated call during the same code from starting a
    // second one. Without a clock the countdown is drawn but does not move by itself.
    if (showing && !m_tick) {
        // Ticks each second from the moment the code shows.
        m_tick = m_environment.clock ? m_environment.clock->schedule(1.0, [this] { tick(); }) : nullptr;
    } else if (!showing) {
        // Forgetting the timer lets the next code begin with a fresh one.
        m_tick.reset();
    }
    showCountdown();
}

void RemoteSettingsPane::tick() {
    // The timer that is calling this function is moved aside first, so that storing the next one
    // in m_tick does not destroy it before the function is done.
    std::unique_ptr<Clock::Timer> spent = std::move(m_tick);
    showCountdown();
    // Each timer fires for one second only and is renewed while a code shows. The clock needs no
    // test here, since only a timer it scheduled leads to this function.
    if (m_server && m_server->pairing().kind == RemoteServer::Pairing::Kind::showing)
        m_tick = m_environment.clock->schedule(1.0, [this] { tick(); });
}

void RemoteSettingsPane::showCountdown() {
    const RemoteServer::Pairing pairing = m_server ? m_server->pairing() : RemoteServer::Pairing::off();
    if (pairing.kind != RemoteServer::Pairing::Kind::showing) return;
    // The fallback is in UTC, which does not matter for the difference: msecsTo() compares
    // moments, whatever their time zones.
    const QDateTime now = m_environment.now ? m_environment.now() : QDateTime::currentDateTimeUtc();
    m_countdown->setText(Localization::format(QStringLiteral("remote.settings.codeExpires %lld"), secondsLeft(pairing.expires, now)));
}

// Builds all rows anew instead of looking for differences, in the order of pairedPhones();
// connectedMark() and forgetButton() count rows in that same order.
void RemoteSettingsPane::listPhones() {
    // Rows go after the event that rebuilds them, which may come from a row's own button.
    for (QWidget* row : std::as_const(m_phoneRows)) {
        // deleteLater() leaves the row in place until control returns to the event loop, so it is
        // hidden now to keep old and new rows from showing together.
        row->hide();
        row->deleteLater();
    }
    // Emptied at once, so the row accessors cannot return a widget that is waiting to be deleted.
    m_phoneRows.clear();
    const QList<RemoteServer::Phone> phones = m_server ? m_server->pairedPhones() : QList<RemoteServer::Phone>();
    const QList<RemoteServer::Phone> connected = m_server ? m_server->connected() : QList<RemoteServer::Phone>();
    m_noneRow->setVisible(phones.isEmpty());
    for (const RemoteServer::Phone& phone : phones) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* name = new IconLabel(QStringLiteral("iphone"), phone.name, QColor(), row);
        layout->addWidget(name, 0, Qt::AlignVCenter);
        auto* mark = new QLabel(text("remote.settings.connected"), row);
        // connectedMark() finds the label by this name, as forgetButton() finds its button; the
        // names must change in both places.
        mark->setObjectName(QStringLiteral("connectedMark"));
        QPalette palette = mark->palette();
        palette.setColor(QPalette::WindowText, Tokens::sky.color());
        mark->setPalette(palette);
        // Compared by id, so two phones with the same name keep separate marks.
        const bool isConnected =
            std::any_of(connected.begin(), connected.end(), [&](const RemoteServer::Phone& other) { return other.id == phone.id; });
        mark->setVisible(isConnected);
        layout->addWidget(mark, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        auto* forget = new QPushButton(text("remote.settings.forget"), row);
        forget->setObjectName(QStringLiteral("forgetButton"));
        QPalette destructive = forget->palette();
        destructive.setColor(QPalette::ButtonText, Qt::red);
        forget->setPalette(destructive);
        layout->addWidget(forget, 0, Qt::AlignVCenter);
        // The phone is captured by copy, because the list it comes from ends with this function.
        connect(forget, &QPushButton::clicked, this, [this, phone] { askToForget(phone); });
        m_phoneRows.append(m_phones->addRow(row));
    }
}

// Gives null for a row out of range. For a phone that is not connected it still returns the label,
// which is then hidden.
QLabel* RemoteSettingsPane::connectedMark(int row) const {
    return row >= 0 && row < m_phoneRows.size() ? m_phoneRows[row]->findChild<QLabel*>(QStringLiteral("connectedMark")) : nullptr;
}

QPushButton* RemoteSettingsPane::forgetButton(int row) const {
    return row >= 0 && row < m_phoneRows.size() ? m_phoneRows[row]->findChild<QPushButton*>(QStringLiteral("forgetButton")) : nullptr;
}

// Without dialogs nothing can be confirmed, so nothing is forgotten. m_pendingForget holds the
// phone only while the question is open.
void RemoteSettingsPane::askToForget(const RemoteServer::Phone& phone) {
    if (!m_environment.dialogs) return;
    m_pendingForget = phone;
    const bool confirmed = m_environment.dialogs->confirm(
        window(), {text("remote.settings.forget.title"), QString(), text("remote.settings.forget"), text("common.cancel")});
    // Takes the phone out and empties the member whatever the answer was, so a cancelled request
    // cannot carry over to the next one.
    const std::optional<RemoteServer::Phone> pending = std::exchange(m_pendingForget, std::nullopt);
    // The row is not removed here; that happens in listPhones() when the server reports
    // pairedPhonesChanged.
    if (confirmed && pending && m_server) m_server->forget(*pending);
}
