/*
 * Lays out the whole pane in the constructor, one form section after another, and wires the
 * controls there with lambdas; no section is rebuilt later. The hide switch saves straight to
 * QSettings, the legal buttons ask legalURL() for their address when clicked, and the credits
 * arrow only shows or hides a frame that is built beforehand. The environment's optional parts
 * (captureExclusion, openURL, siteURL, currentLanguage, makeCredits) are tested before they are
 * called, so a pane without them still opens.
 */
#include "PrivacySettings.h"

#include "InvisibilityResultView.h"
#include "SettingsForm.h"
#include "ToggleSwitch.h"

#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

QPushButton* linkButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Tokens::sky.color());
    button->setPalette(palette);
    return button;
}

}  // namespace

// The check is built from m_environment, not from `environment`, which has been moved from by
// then; m_environment therefore has to stay declared before m_check.
PrivacySettings::PrivacySettings(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent),
      m_environment(std::move(environment)),
      m_check(new InvisibilityCheck({m_environment.screens, m_environment.captureExclusion, m_environment.screenGrab, m_environment.clock},
                                    this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    // 1: hiding from sharing.
    const bool excludable = m_environment.captureExclusion && m_environment.captureExclusion->isSupported();
    // The footer carries the reason only where windows cannot be kept out of capture; otherwise it
    // is left empty.
    SettingsSection* sharing = form->addSection(QString(), excludable ? QString() : text("settings.hideMainWindow.unsupported"));
    auto* hide = new ToggleSwitch;
    m_hide = hide;
    // Set before toggled is connected, so showing the stored value does not write it back. A
    // stored "on" still shows where the switch is disabled.
    hide->setChecked(QSettings().value(kHideKey, false).toBool());
    hide->setEnabled(excludable);
    sharing->addRow(text("settings.hideMainWindow"), hide);
    m_hideNote = sharing->footer();
    connect(hide, &QAbstractButton::toggled, this, [](bool on) { QSettings().setValue(kHideKey, on); });

    // 2: the check.
    SettingsSection* invisibility = form->addSection(text("invisibility.title"));
    m_checkView = new InvisibilityResultView(*m_check);
    invisibility->addRow(m_checkView);

    // 3: what stays here.
    SettingsSection* local = form->addSection(QString(), text("settings.privacy.noStats"));
    auto* localText = new QLabel(text("settings.privacy.local"));
    localText->setWordWrap(true);
    local->addRow(localText);

    // 4: legal pages and credits.
    SettingsSection* legal = form->addSection(text("settings.legal"));
    m_privacy = linkButton(text("settings.legal.privacy"));
    m_terms = linkButton(text("settings.legal.terms"));
    for (auto [button, path] : {std::pair{m_privacy, QStringLiteral("privacy")}, std::pair{m_terms, QStringLiteral("terms")}}) {
        legal->addRow(button);
        // The button was made without a parent, so this has to follow addRow(), which puts it in
        // the row whose layout is aligned here.
        button->parentWidget()->layout()->setAlignment(button, Qt::AlignLeading);
        connect(button, &QPushButton::clicked, this, [this, page = path] {
            if (m_environment.openURL) m_environment.openURL(legalURL(page));
        });
    }

    auto* disclosure = new QWidget;
    auto* column = new QVBoxLayout(disclosure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_creditsButton = new QToolButton(disclosure);
    m_creditsButton->setText(text("settings.legal.credits"));
    m_creditsButton->setCheckable(true);
    m_creditsButton->setAutoRaise(true);
    m_creditsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The closed arrow points along the reading direction: left in a right-to-left interface,
    // right otherwise.
    const auto arrow = [this](bool open) {
        return open ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
    };
    m_creditsButton->setArrowType(arrow(false));
    column->addWidget(m_creditsButton, 0, Qt::AlignLeading);
    // The credits are long: they scroll inside a frame of their own, 6 points from the title
    // and from the end of the section.
    auto* scroller = new QScrollArea(disclosure);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFixedHeight(260);
    scroller->setContentsMargins(0, 6, 0, 6);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 6, 0, 6);
    // Without makeCredits the frame is still built and simply opens empty.
    if (m_environment.makeCredits) innerLayout->addWidget(m_environment.makeCredits(inner));
    scroller->setWidget(inner);
    // Matches the unchecked button; an explicit hide() also keeps the frame closed when the pane
    // itself is shown.
    scroller->hide();
    m_credits = scroller;
    column->addWidget(scroller);
    legal->addRow(disclosure);
    // `arrow` is captured by copy because it is local to the constructor, while the connection
    // lives on.
    connect(m_creditsButton, &QToolButton::toggled, this, [this, arrow](bool open) {
        m_creditsButton->setArrowType(arrow(open));
        m_credits->setVisible(open);
    });
}

PrivacySettings::~PrivacySettings() = default;

// The factory keeps its own copy of the environment, so it can make a pane after the caller's is
// gone.
SettingsTab PrivacySettings::tab(const SettingsEnvironment& environment) {
    return {kTag, QStringLiteral("settings.privacy"), QStringLiteral("hand.raised"),
            [environment](QWidget* parent) { return new PrivacySettings(environment, parent); }};
}

// The language is asked for on each call, so a link follows a change made while the pane is open.
// Without currentLanguage it is "he"; without siteURL the result is an empty QUrl.
QUrl PrivacySettings::legalURL(const QString& path) const {
    const QString language = m_environment.currentLanguage ? m_environment.currentLanguage() : QStringLiteral("he");
    return m_environment.siteURL ? m_environment.siteURL(path, language) : QUrl();
}
