/*
 * Builds the slides settings pane and keeps it in step with slide following and the browser relay.
 * The constructor creates every row, connects the signals and then calls the four show methods
 * once; each of them redraws its rows from the current state alone, so they can run at any time
 * after that. Clicking another mode writes it to the settings and starts slide following. The
 * browser row draws from m_connected and m_installError, which connectBrowsers refreshes. Without
 * a DeckSync the pane still works and shows the idle, unconnected state.
 */
#include "DeckSettingsPane.h"

#include "SettingsForm.h"

#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"
#include "SlideControl/DeckMode.h"
#include "SlideControl/DeckSync.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// Changes only WindowText, the role a label draws its text with, and keeps the rest of the label's
// palette.
void colour(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// relayProgram() reads m_environment while m_connected is being initialised, so m_environment must
// stay declared before m_connected in the class.
DeckSettingsPane::DeckSettingsPane(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)), m_connected(NativeHostInstaller::connectedBrowsers(relayProgram())) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);
    const QColor secondary = SettingsSection::secondaryColor(*this);

    // 1: the mode.
    SettingsSection* modeSection = form->addSection(QString(), text("deck.mode.footer"));
    auto* modes = new QWidget;
    auto* modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(4);
    m_modes = new QButtonGroup(this);
    const std::pair<DeckMode, const char*> options[] = {{DeckMode::automatic, "deck.mode.automatic"},
                                                        {DeckMode::deckNotes, "deck.mode.notes"},
                                                        {DeckMode::linkedScript, "deck.mode.linked"},
                                                        {DeckMode::off, "deck.mode.off"}};
    for (const auto& [mode, key] : options) {
        auto* button = new QRadioButton(text(key), modes);
        // The button's id is the index its raw value is about to take in m_modeValues, from 0 for
        // automatic to 3 for off. The click handler and modeButton() rely on this match, so the id
        // must be taken before the append.
        m_modes->addButton(button, int(m_modeValues.size()));
        m_modeValues.append(DeckModes::rawValue(mode));
        modeColumn->addWidget(button);
    }
    modeSection->addRow(text("deck.mode"), modes);
    // Checking a button in code does not emit idClicked, so showing the stored mode neither writes
    // the settings nor starts slide following. A stored value without a button leaves all of them
    // unchecked.
    if (QAbstractButton* current = modeButton(DeckModes::rawValue(DeckModes::stored()))) current->setChecked(true);
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) {
        const QString raw = m_modeValues.value(id);
        // A click on the mode already chosen is reported as well; returning here keeps it from
        // starting slide following again.
        if (raw == DeckModes::rawValue(DeckModes::stored())) return;
        QSettings().setValue(QLatin1String(DeckModes::kSettingsKey), raw);
        // The new mode is already in the settings when start() runs.
        if (m_environment.deck) m_environment.deck->start();
    });

    // 2: PowerPoint and Keynote.
    SettingsSection* apps = form->addSection(text("deck.apps"));
    m_status = new QLabel;
    // A label guesses the format of its text by default. Deck names and error messages come from
    // elsewhere, so plain text shows any markup in them as it was written.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    apps->addRow(text("deck.status"), m_status);
    // showStatus() replaces this title with the name of the followed program, so the label has to
    // be kept.
    m_statusTitle = apps->labelFor(m_status);
    // The program's permission to be scripted: this desktop has no settings page for it, so
    // the row only names the program.
    m_permission = new QLabel;
    colour(m_permission, secondary);
    // The row is kept besides its label so that the show methods can hide all of it, not just the
    // text.
    m_permissionRow = apps->addRow(m_permission);
    m_latency = new QLabel;
    colour(m_latency, secondary);
    m_latencyRow = apps->addRow(text("deck.latency"), m_latency);

    // 3: Google Slides.
    SettingsSection* slides = form->addSection(text("deck.slides"), text("deck.slides.footer"));
    m_extension = new QLabel;
    slides->addRow(text("deck.slides.extension"), m_extension);
    m_presentation = new QLabel;
    m_presentation->setTextFormat(Qt::PlainText);
    colour(m_presentation, secondary);
    m_presentationRow = slides->addRow(text("deck.slides.presentation"), m_presentation);
    auto* browserRow = new QWidget;
    auto* browserLayout = new QHBoxLayout(browserRow);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    m_browsers = new QLabel(browserRow);
    m_browsers->setWordWrap(true);
    colour(m_browsers, secondary);
    browserLayout->addWidget(m_browsers, 1, Qt::AlignVCenter);
    m_connect = new QPushButton(text("deck.browsers.connect"), browserRow);
    browserLayout->addWidget(m_connect, 0, Qt::AlignVCenter);
    slides->addRow(browserRow);
    connect(m_connect, &QPushButton::clicked, this, &DeckSettingsPane::connectBrowsers);
    m_error = new QLabel;
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    colour(m_error, Qt::red);
    m_errorRow = slides->addRow(m_error);

    if (DeckSync* deck = m_environment.deck) {
        connect(deck, &DeckSync::statusChanged, this, &DeckSettingsPane::showStatus);
        connect(deck, &DeckSync::lastLatencyChanged, this, &DeckSettingsPane::showLatency);
        // Both Google Slides signals lead to showSlides(), which redraws the connection and the
        // presentation together, so the order they arrive in does not matter.
        connect(&deck->googleSlides(), &GoogleSlidesSource::stateChanged, this, &DeckSettingsPane::showSlides);
        connect(&deck->googleSlides(), &GoogleSlidesSource::isConnectedChanged, this, &DeckSettingsPane::showSlides);
    }
    // The signals report only changes, so without these first calls the rows would stay unfilled
    // until something happened.
    showStatus();
    showLatency();
    showSlides();
    showBrowsers();
}

SettingsTab DeckSettingsPane::tab(const SettingsEnvironment& environment) {
    // The factory holds its own copy of the environment, so it can run after the caller's
    // reference has gone.
    return {kTag, QStringLiteral("settings.deck"), QStringLiteral("rectangle.on.rectangle"),
            [environment](QWidget* parent) { return new DeckSettingsPane(environment, parent); }};
}

// Gives null for a raw value that no button stands for, so callers must check the result.
QAbstractButton* DeckSettingsPane::modeButton(const QString& raw) const {
    const qsizetype index = m_modeValues.indexOf(raw);
    return index < 0 ? nullptr : m_modes->button(int(index));
}

QString DeckSettingsPane::relayProgram() const {
    return m_environment.relayProgram ? m_environment.relayProgram() : NativeHostInstaller::relayProgram();
}

void DeckSettingsPane::connectBrowsers() {
    // The path is fetched once so that the installation and the look-up below ask about the same
    // program.
    const QString relay = relayProgram();
    const NativeHostInstaller::InstallResult result = NativeHostInstaller::install(relay);
    if (!result.succeeded()) m_installError = result.error;
    // Nothing to connect is no failure of the installer, but the user who asked hears why: a
    // browser never started has no folder for the relay yet, any other is missing.
    else if (result.browsers.isEmpty()) m_installError = notFoundReason();
    else m_installError.reset();
    // The look-up runs after a failure too, so the row shows the browsers registered now, whatever
    // the installation reported.
    m_connected = NativeHostInstaller::connectedBrowsers(relay);
    showBrowsers();
}

QString DeckSettingsPane::notFoundReason() {
    const QList<NativeHostInstaller::Browser> unstarted = NativeHostInstaller::unstartedBrowsers();
    if (unstarted.isEmpty()) return text("deck.browsers.notFound");
    // Only the first browser is named, even if several were never started.
    return Localization::format(QStringLiteral("deck.browsers.notStarted %@"), unstarted.front().name);
}

void DeckSettingsPane::showStatus() {
    using Kind = DeckSync::Status::Kind;
    const DeckSync::Status status = m_environment.deck ? m_environment.deck->status() : DeckSync::Status::idle();
    const QColor secondary = SettingsSection::secondaryColor(*this);
    // The labels are reused between states, so each case sets title, text and colour; one that
    // left out the colour would keep the red of an earlier error.
    switch (status.kind) {
    case Kind::following:
        m_statusTitle->setText(status.app);
        // A status without a slide number is shown as slide 0. The casts match the 64-bit %lld
        // placeholders.
        m_status->setText(Localization::format(QStringLiteral("deck.status.following %@ %lld %lld"), status.deck,
                                               qint64(status.slide.value_or(0)), qint64(status.count)));
        colour(m_status, secondary);
        break;
    case Kind::error:
        m_statusTitle->setText(text("deck.status"));
        m_status->setText(status.message);
        colour(m_status, Qt::red);
        break;
    // A missing permission reads as idle here; the row made visible below names the program
    // concerned.
    case Kind::notPermitted:
    case Kind::idle:
        m_statusTitle->setText(text("deck.status"));
        m_status->setText(text("deck.status.idle"));
        colour(m_status, secondary);
        break;
    }
    m_permissionRow->setVisible(status.kind == Kind::notPermitted);
    m_permission->setText(status.kind == Kind::notPermitted ? Localization::format(QStringLiteral("deck.error.notPermitted %@"), status.app)
                                                            : QString());
}

void DeckSettingsPane::showLatency() {
    const std::optional<double> latency = m_environment.deck ? m_environment.deck->lastLatency() : std::nullopt;
    m_latencyRow->setVisible(latency.has_value());
    // The latency is in seconds: 0.0874 is shown as "87 ms". Without a value the old text stays in
    // the hidden row.
    if (latency) m_latency->setText(QString::asprintf("%.0f ms", *latency * 1000.0));
}

void DeckSettingsPane::showSlides() {
    const GoogleSlidesSource* source = m_environment.deck ? &m_environment.deck->googleSlides() : nullptr;
    const bool connected = source && source->isConnected();
    m_extension->setText(text(connected ? "deck.slides.connected" : "deck.slides.notConnected"));
    colour(m_extension, connected ? Tokens::sky.color() : SettingsSection::secondaryColor(*this));
    const std::optional<GoogleSlidesState> state = source ? source->state() : std::nullopt;
    // This row depends on the reported state alone, not on the connection shown above it.
    m_presentationRow->setVisible(state.has_value());
    if (state) {
        const QString middleDot = QStringLiteral(" \u00B7 ");
        // An en dash takes the place of a missing slide number, so the line keeps its three parts.
        const QString slide = state->slide ? QString::number(*state->slide) : QStringLiteral("\u2013");
        m_presentation->setText(state->title + middleDot + state->mode + middleDot + slide);
    }
}

void DeckSettingsPane::showBrowsers() {
    QStringList names;
    for (const NativeHostInstaller::Browser& browser : m_connected) names.append(browser.name);
    m_browsers->setText(names.isEmpty() ? text("deck.browsers.none")
                                        : Localization::format(QStringLiteral("deck.browsers.some %@"), names.join(QStringLiteral(", "))));
    // An error stays visible until a later connectBrowsers() call replaces or clears it.
    m_errorRow->setVisible(m_installError.has_value());
    m_error->setText(m_installError.value_or(QString()));
}
