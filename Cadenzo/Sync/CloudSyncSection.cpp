/*
 * Builds the settings block for library sync: a switch, a status line with one button, and the
 * account fields, plus a note in a build that does not sync. The constructor fills the widgets
 * from the stored choice and account, shows the current status, and only then connects the
 * signals. From there status flows one way, from CloudSync::statusChanged into showStatus(), while
 * the user's actions go back through setEnabled(), refresh() and signIn(). What is shown comes
 * from CloudSync::status() at each change; m_enabled mirrors the switch and decides which rows are
 * visible.
 */
#include "CloudSyncSection.h"

#include "InterfaceKit/SymbolImage.h"
#include "Platform/Localization.h"
#include "Settings/SettingsForm.h"
#include "Settings/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// The locale times are written in: the desktop's where it speaks the interface language (so its
// region's clock), else the interface language's own.
QLocale interfaceLocale() {
    // Only the languages are compared, not the regions: with a German interface, a desktop set to
    // Austrian German keeps its Austrian formats, while an American English desktop gives way to
    // plain German.
    const QLocale desktop;
    const QLocale::Language language = QLocale(Localization::language()).language();
    return desktop.language() == language ? desktop : QLocale(language);
}

// QLabel paints its text with the WindowText role, so only that role changes and the rest of the
// label's palette stays.
void useSecondaryColour(QLabel* label, const QWidget& context) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SettingsSection::secondaryColor(context));
    label->setPalette(palette);
}

// The field comes back without a parent, so the caller has to place it in a row or widget that
// takes it over.
QLineEdit* makeField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(280);
    return field;
}

}  // namespace

// The order matters: showStatus() touches m_message, m_password and the button, so it can run only
// once all rows exist, and the signals are connected last so that filling the widgets triggers
// nothing.
CloudSyncSection::CloudSyncSection(CloudSync& sync, QWidget* parent)
    : QWidget(parent), m_sync(sync), m_enabled(QSettings().value(CloudSync::kEnabledKey, false).toBool()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_section = new SettingsSection(kHeader, text("sync.footer"), this);
    // The header is Latin text: it still sits at the leading edge of a right-to-left pane.
    m_section->header()->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                                      Qt::AlignAbsolute | Qt::AlignVCenter);
    layout->addWidget(m_section);

    // 1: this build does not sync.
    if (!m_sync.buildEnabled()) {
        auto* note = new QWidget;
        auto* noteLayout = new QHBoxLayout(note);
        noteLayout->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(note);
        symbol->setPixmap(QPixmap::fromImage(
            SymbolImage::make(QStringLiteral("icloud.slash"), 14, SettingsSection::secondaryColor(*this), devicePixelRatioF())));
        noteLayout->addWidget(symbol, 0, Qt::AlignTop);
        auto* label = new QLabel(text("sync.notInThisBuild"), note);
        label->setWordWrap(true);
        useSecondaryColour(label, *this);
        noteLayout->addWidget(label, 1);
        m_noteRow = m_section->addRow(note);
    }

    // 2: the switch.
    auto* toggle = new ToggleSwitch;
    toggle->setChecked(m_enabled);
    // In a build that does not sync, the switch still shows the stored choice but cannot be moved.
    toggle->setEnabled(m_sync.buildEnabled());
    m_toggle = toggle;
    m_section->addRow(text("sync.toggle"), toggle);

    // 3: the status with its button.
    auto* status = new QWidget;
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_symbol = new QLabel(status);
    statusLayout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_statusText = new QLabel(status);
    m_statusText->setWordWrap(true);
    useSecondaryColour(m_statusText, *this);
    statusLayout->addWidget(m_statusText, 1, Qt::AlignVCenter);
    m_button = new QPushButton(status);
    statusLayout->addWidget(m_button, 0, Qt::AlignVCenter);
    m_statusRow = m_section->addRow(status);

    // 4: the account.
    const SyncAccount account = m_sync.accounts().account();
    m_server = makeField(text("sync.account.serverPlaceholder"));
    m_server->setText(account.server);
    // Server addresses and user names read left to right even where the interface runs right to
    // left.
    m_server->setLayoutDirection(Qt::LeftToRight);
    m_accountRows.append(m_section->addRow(text("sync.account.server"), m_server));
    m_user = makeField(QString());
    m_user->setText(account.userName);
    m_user->setLayoutDirection(Qt::LeftToRight);
    m_accountRows.append(m_section->addRow(text("sync.account.user"), m_user));
    m_password = makeField(QString());
    // Starts empty even when a password is stored; the placeholder set by showPasswordHint() tells
    // the two cases apart.
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setLayoutDirection(Qt::LeftToRight);
    m_accountRows.append(m_section->addRow(text("sync.account.password"), m_password));
    auto* signInRow = new QWidget;
    auto* signInLayout = new QHBoxLayout(signInRow);
    signInLayout->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel(signInRow);
    m_message->setWordWrap(true);
    useSecondaryColour(m_message, *this);
    signInLayout->addWidget(m_message, 1, Qt::AlignVCenter);
    m_signIn = new QPushButton(text("sync.account.signIn"), signInRow);
    signInLayout->addWidget(m_signIn, 0, Qt::AlignVCenter);
    m_accountRows.append(m_section->addRow(signInRow));
    showPasswordHint();

    // statusChanged reports only later changes, so the present status has to be drawn once by
    // hand.
    showStatus();
    showRows();
    connect(toggle, &QAbstractButton::toggled, this, &CloudSyncSection::toggled);
    connect(m_button, &QPushButton::clicked, this, &CloudSyncSection::statusButtonClicked);
    connect(m_signIn, &QPushButton::clicked, this, &CloudSyncSection::signIn);
    connect(m_password, &QLineEdit::returnPressed, this, &CloudSyncSection::signIn);
    connect(&m_sync, &CloudSync::statusChanged, this, &CloudSyncSection::showStatus);
}

QString CloudSyncSection::statusSymbol(const CloudSync::Status& status) {
    using Kind = CloudSync::Status::Kind;
    switch (status.kind) {
    case Kind::upToDate: return QStringLiteral("checkmark.icloud");
    case Kind::failed:
    case Kind::confirming: return QStringLiteral("exclamationmark.icloud");
    case Kind::off: return QStringLiteral("icloud.slash");
    case Kind::checking:
    case Kind::syncing:
    case Kind::waiting: return QStringLiteral("arrow.triangle.2.circlepath.icloud");
    case Kind::noAccount:
    case Kind::restricted: return QStringLiteral("person.crop.circle.badge.exclamationmark");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a new kind;
    // this line serves only a value outside the enum.
    return {};
}

QString CloudSyncSection::statusText(const CloudSync::Status& status) {
    using Kind = CloudSync::Status::Kind;
    switch (status.kind) {
    case Kind::upToDate:
        // Shows the clock time without the day, in local time: a run that ended at 14:05 UTC reads
        // 16:05 on a computer two hours ahead, or 4:05 PM where the locale uses a twelve-hour
        // clock.
        return Localization::format(QStringLiteral("sync.status.upToDate %@"),
                                    interfaceLocale().toString(status.date.toLocalTime().time(), QLocale::ShortFormat));
    case Kind::failed: return Localization::format(QStringLiteral("sync.status.failed %@"), status.text);
    case Kind::off: return text("sync.status.off");
    case Kind::checking: return text("sync.status.checking");
    case Kind::noAccount: return text("sync.status.noAccount");
    case Kind::restricted: return text("sync.status.restricted");
    case Kind::syncing: return text("sync.status.syncing");
    case Kind::confirming: return text("sync.status.confirming");
    case Kind::waiting: return text("sync.status.waiting");
    }
    return {};
}

void CloudSyncSection::toggled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    // The rows follow the switch before sync is told, so a status change raised during
    // setEnabled() meets rows already shown or hidden.
    showRows();
    m_sync.setEnabled(on);
}

void CloudSyncSection::showRows() {
    m_statusRow->setVisible(m_enabled);
    for (QWidget* row : std::as_const(m_accountRows)) row->setVisible(m_enabled);
}

void CloudSyncSection::showStatus() {
    using Kind = CloudSync::Status::Kind;
    const CloudSync::Status& status = m_sync.status();
    const QString symbol = statusSymbol(status);
    // The picture is drawn again only when its name changes; going from checking to syncing, which
    // share a symbol, keeps it.
    if (symbol != m_shownSymbol) {
        m_shownSymbol = symbol;
        m_symbol->setPixmap(QPixmap::fromImage(SymbolImage::make(symbol, 14, SettingsSection::secondaryColor(*this), devicePixelRatioF())));
    }
    m_statusText->setText(statusText(status));
    if (status.kind == Kind::failed || status.kind == Kind::noAccount) {
        // The server may have refused the password just stored: the keyring no longer holds it,
        // and the note that the account was saved gives way to the status that says why.
        m_message->clear();
        showPasswordHint();
    }
    // statusButtonClicked() tests the same kind, so the button's label and its action must be
    // changed together.
    if (status.kind == Kind::noAccount) {
        m_button->setText(text("sync.openSettings"));
        m_button->setEnabled(true);
    } else {
        m_button->setText(text("sync.refresh"));
        // No refresh can be asked for while one is under way or the connection is being checked.
        m_button->setEnabled(status.kind != Kind::syncing && status.kind != Kind::checking);
    }
}

void CloudSyncSection::statusButtonClicked() {
    if (m_sync.status().kind == CloudSync::Status::Kind::noAccount) openAccountSettings();
    else m_sync.refresh();
}

void CloudSyncSection::openAccountSettings() {
    // Focus goes to the first blank field, server before user name, and spaces count as blank;
    // with both filled in, the password is what remains to enter.
    for (QLineEdit* field : {m_server, m_user})
        if (field->text().trimmed().isEmpty()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    m_password->setFocus(Qt::OtherFocusReason);
}

void CloudSyncSection::signIn() {
    const SyncAccount account{m_server->text(), m_user->text()};
    // An empty field is passed as no password at all, not as an empty one, so signIn() can tell
    // that nothing was typed.
    const std::optional<QString> password = m_password->text().isEmpty() ? std::nullopt : std::optional<QString>(m_password->text());
    const std::optional<QString> error = m_sync.signIn(account, password);
    // On failure the typed password stays in its field, so the user can correct the account and
    // try again.
    if (error) {
        m_message->setText(*error);
        return;
    }
    m_password->clear();
    // Set after signIn() has returned, because showStatus() clears this label on a failed or
    // missing account and would wipe a note written earlier.
    m_message->setText(text("sync.account.saved"));
    showPasswordHint();
}

// Tests only whether the store gives a password, whose text is not shown. Call it again whenever
// that may have changed; the hint is visible only while the field is empty.
void CloudSyncSection::showPasswordHint() {
    m_password->setPlaceholderText(m_sync.accounts().password() ? text("sync.account.passwordStored")
                                                                : text("sync.account.passwordPlaceholder"));
}
