/*
 * Builds the widgets for all outcomes once and afterwards only switches them: showResult() reads
 * the check's result and decides visibility, button caption and enabled state. A press on the run
 * button goes to runCheck(), which starts the check and returns; the outcome comes back through
 * resultChanged, which refreshes the widgets and fades the result area in. The check is held by a
 * guarded pointer, so a destroyed one reads as idle in showResult().
 */
#include "InvisibilityResultView.h"

#include "SettingsForm.h"
#include "IconLabel.h"

#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// `parent` must not be null: the secondary colour is read from it.
QLabel* secondaryText(const QString& content, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SettingsSection::secondaryColor(*parent));
    label->setPalette(palette);
    return label;
}

}  // namespace

InvisibilityResultView::InvisibilityResultView(InvisibilityCheck& check, QWidget* parent) : QWidget(parent), m_check(&check) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_result = new QWidget(this);
    auto* result = new QVBoxLayout(m_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(8);
    m_explain = secondaryText(text("invisibility.explain"), m_result);
    m_permission = secondaryText(text("invisibility.permission"), m_result);
    m_allow = new QPushButton(text("invisibility.permission.allow"), m_result);
    m_progress = new QProgressBar(m_result);
    m_progress->setRange(0, 0);  // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(120, 8);
    m_passed = new IconLabel(QStringLiteral("checkmark.seal.fill"), text("invisibility.passed"), Tokens::sky.color(), m_result);
    m_failed = new IconLabel(QStringLiteral("exclamationmark.triangle.fill"), text("invisibility.failed"), Tokens::magenta.color(),
                               m_result);
    m_advice = secondaryText(text("invisibility.failed.advice"), m_result);
    // Starts empty; showResult() puts in the message of the result.
    m_error = new IconLabel(QStringLiteral("exclamationmark.circle"), QString(), QColor(), m_result);
    // Texts take the whole width to wrap in; buttons and the indicator keep their own size.
    result->addWidget(m_explain);
    result->addWidget(m_permission);
    result->addWidget(m_allow, 0, Qt::AlignLeading);
    result->addWidget(m_progress, 0, Qt::AlignLeading);
    result->addWidget(m_passed);
    result->addWidget(m_failed);
    result->addWidget(m_advice);
    result->addWidget(m_error);
    column->addWidget(m_result);

    m_run = new QPushButton(this);
    column->addWidget(m_run, 0, Qt::AlignLeading);
    m_scope = secondaryText(text("invisibility.scope"), this);
    m_scope->setFont(SettingsSection::captionFont(*this));
    column->addWidget(m_scope);

    // The effect sits on the result area alone, so the run button and the scope note do not fade
    // with it.
    auto* fade = new QGraphicsOpacityEffect(m_result);
    fade->setOpacity(1.0);
    m_result->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(Tokens::quick.durationMs());
    animation->setEasingCurve(Tokens::quick.easing());

    connect(m_run, &QPushButton::clicked, this, &InvisibilityResultView::runCheck);
    // The request leaves the result at needsPermission, so this button and its text remain until a
    // new run changes it.
    connect(m_allow, &QPushButton::clicked, this, [this] {
        if (m_check && m_check->services().grab) InvisibilityCheck::requestPermission(*m_check->services().grab);
    });
    // The widgets are switched before the fade, so the new outcome is what fades in. stop() is
    // needed because start() does nothing on a running animation: an error arriving soon after
    // running would otherwise get no fade of its own.
    connect(m_check, &InvisibilityCheck::resultChanged, this, [this, animation] {
        showResult();
        animation->stop();
        animation->start();
    });
    // The check may already hold a result from before this view existed; it appears without a
    // fade.
    showResult();
}

void InvisibilityResultView::runCheck() {
    if (!m_check) return;
    const ScreenInfo* screens = m_check->services().screens;
    const QList<ScreenDescription> list = screens ? screens->screens() : QList<ScreenDescription>();
    // Stays empty when no screen is listed: run() can still report missing services or access, and
    // otherwise leaves the result alone.
    std::optional<ScreenDescription> first;
    if (!list.isEmpty()) first = list.first();
    // The run goes on by itself; its outcome arrives through the check's result.
    QCoro::Task<> running = m_check->run(first);
}

void InvisibilityResultView::showResult() {
    using Kind = InvisibilityCheck::Result::Kind;
    const InvisibilityCheck::Result result = m_check ? m_check->result() : InvisibilityCheck::Result::idle();
    m_explain->setVisible(result.kind == Kind::idle);
    m_permission->setVisible(result.kind == Kind::needsPermission);
    m_allow->setVisible(result.kind == Kind::needsPermission);
    m_progress->setVisible(result.kind == Kind::running);
    m_passed->setVisible(result.kind == Kind::passed);
    m_failed->setVisible(result.kind == Kind::failed);
    m_advice->setVisible(result.kind == Kind::failed);
    m_error->setVisible(result.kind == Kind::error);
    // The message is empty for the kinds other than error, so an old one is cleared here.
    m_error->setText(result.message);
    m_run->setText(text(result.kind == Kind::idle ? "invisibility.run" : "invisibility.runAgain"));
    // Keeps the button from starting a second run during the wait, which would put up another pair
    // of panels in the same place.
    m_run->setEnabled(result.kind != Kind::running);
}
