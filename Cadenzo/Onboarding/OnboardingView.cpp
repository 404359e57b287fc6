/*
 * Runs the onboarding as a row of steps inside a view of fixed size, with progress dots and two
 * buttons below the page. A button or shortcut changes m_step, and showStep() then builds the new
 * page, keeps the old one as m_leaving and notes when the change began. Each animation frame calls
 * layOutPages(), which places both pages from transitionProgress() and deletes the old one at the
 * end. The view also lets the user drag its window by the mouse.
 */
#include "OnboardingView.h"

#include "FrameAnimator.h"
#include "OnboardingText.h"
#include "ProgressDots.h"
#include "StepSection.h"
#include "TipsStep.h"
#include "TryItStep.h"

#include "InterfaceKit/FlutedBackdrop.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "Platform/Localization.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// Places a page and sets its opacity. The effect exists only while the page is translucent;
// setting a null effect deletes it, so a resting page is painted directly. A null page is accepted
// because there is often no leaving page.
void setPageLook(QWidget* page, const QRect& rest, double offset, double opacity) {
    if (!page) return;
    page->setGeometry(rest.translated(int(std::lround(offset)), 0));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    if (opacity >= 1) {
        if (effect) page->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(opacity, 0.0));
}

}  // namespace

OnboardingView::OnboardingView(OnboardingEnvironment environment, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)), m_onFinish(std::move(onFinish)) {
    setFixedSize(kWidth, kHeight);
    const bool lowPower = m_environment.power && m_environment.power->lowPowerMode();
    m_backdrop = new FlutedBackdrop(flute(lowPower), this);

    // Created after the backdrop and therefore stacked above it.
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(28, 40, 28, 22);
    column->setSpacing(18);
    m_pageHost = new QWidget(m_content);
    m_pageHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_pageHost, 1);

    auto* footer = new QHBoxLayout;
    m_dots = new ProgressDots(kStepCount, m_environment.clock, m_content);
    footer->addWidget(m_dots, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    m_secondary = new GlassPillButtonStyle(QString(), false, m_content);
    m_primary = new GlassPillButtonStyle(QString(), true, m_content);
    footer->addWidget(m_secondary, 0, Qt::AlignVCenter);
    footer->addWidget(m_primary, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    // The left button means "back" on the tips step and "skip" on the others, matching the texts
    // set in updateButtons().
    connect(m_secondary, &QAbstractButton::clicked, this, [this] {
        if (m_step == Step::tips) moveBy(-1);
        else if (m_onFinish) m_onFinish();
    });
    connect(m_primary, &QAbstractButton::clicked, this, &OnboardingView::advance);
    // The primary button is the window's default button: Return answers it wherever the keyboard
    // is in the window, also when the page that held it has gone and the window itself has it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt reports keypad keys with KeypadModifier, and a key sequence matches only its exact
        // modifiers, so each key is registered both ways.
        for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
            auto* shortcut = new QShortcut(QKeySequence(modifiers | key), this);
            shortcut->setContext(Qt::WindowShortcut);
            // Without this, holding Return down would run through the steps and finish the
            // onboarding.
            shortcut->setAutoRepeat(false);
            connect(shortcut, &QShortcut::activated, m_primary, &QAbstractButton::click);
        }
    }

    m_animator = new FrameAnimator(m_environment.clock, *this, [this](double) { return transitionProgress() < 1; });
    m_animator->onFrame = [this](double) { layOutPages(); };
    // Comes last because it uses the page host, the dots, both buttons and the animator.
    showStep(false);
}

// Turns numbers outside 0 to kStepCount - 1 into no step, which is what stops moveBy() at either
// end.
std::optional<OnboardingView::Step> OnboardingView::stepFromRaw(int raw) {
    if (raw < 0 || raw >= kStepCount) return std::nullopt;
    return Step(raw);
}

Tokens::Flute OnboardingView::flute(bool lowPowerMode) {
    return lowPowerMode ? Tokens::Flute{16, 0.45, 0.18, 0.12} : Tokens::Flute{13, 0.55, 0.22, 0.16};
}

// Where the new page starts; the old one leaves towards the opposite side. Going forward left to
// right it comes in from the right. Going back or a right-to-left layout flips the side, and both
// together cancel out.
double OnboardingView::slideOffset(bool forward, bool rightToLeft) {
    const double d = forward ? kSlide : -kSlide;
    return rightToLeft ? -d : d;
}

void OnboardingView::moveBy(int delta) {
    const std::optional<Step> next = stepFromRaw(int(m_step) + delta);
    if (!next) return;
    // Must be set before showStep(), which derives the slide's direction from it.
    m_forward = delta > 0;
    m_step = *next;
    showStep(true);
}

void OnboardingView::advance() {
    if (m_step == Step::tips) {
        if (m_onFinish) m_onFinish();
        return;
    }
    moveBy(+1);
}

// Builds a fresh page on each call, so what a page's widgets hold is not carried over when the
// user comes back to a step. The page is a child of m_pageHost and gets its geometry from
// layOutPages().
QWidget* OnboardingView::makePage(Step step) {
    switch (step) {
    case Step::welcome: {
        auto* page = new QWidget(m_pageHost);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(18);
        layout->addStretch(1);
        layout->addWidget(OnboardingText::label(text("app.displayName"), 70.4, 300, 1.0, -0.6, false, page));
        layout->addWidget(OnboardingText::label(text("app.tagline"), 30, 300, 1.0, -0.6, true, page));
        layout->addWidget(OnboardingText::label(text("onboarding.welcome.body"), 20, 400, 0.9, 0, true, page));
        layout->addStretch(1);
        return page;
    }
    case Step::tryIt:
        return new StepSection(QStringLiteral("onboarding.try.title"), QStringLiteral("onboarding.try.body"),
                               new TryItStep(m_environment), m_pageHost);
    case Step::tips:
        return new StepSection(QStringLiteral("onboarding.tips.title"), std::nullopt, new TipsStep, m_pageHost);
    }
    return nullptr;
}

void OnboardingView::showStep(bool animated) {
    QWidget* old = m_page;
    // Keeps the number of pages to two at most when steps change faster than the animation runs.
    if (m_leaving) delete m_leaving;  // a change still running ends at once
    m_page = makePage(m_step);
    if (animated && old) {
        m_leaving = old;
        // Without a clock transitionProgress() returns 1, so the layOutPages() call below finishes
        // the change at once.
        m_changeBegan = m_environment.clock ? m_environment.clock->now() : 0.0;
        // Read once per change, so that switching the preference midway can't make the pages jump
        // from one timing to the other.
        m_changeReduced = m_environment.motion && m_environment.motion->reduceMotion();
        m_changeOffset = slideOffset(m_forward, layoutDirection() == Qt::RightToLeft);
    } else {
        delete old;
        m_changeBegan.reset();
    }
    // Qt keeps a child hidden when it is added to a parent that is already visible, so it has to
    // be shown explicitly.
    m_page->show();
    updateButtons();
    m_dots->setCurrent(int(m_step), animated);
    // Puts the new page at its starting offset and opacity before it is first painted, without
    // waiting for a frame.
    layOutPages();
    m_animator->wake();
}

void OnboardingView::updateButtons() {
    switch (m_step) {
    case Step::welcome:
        m_secondary->setText(text("onboarding.skip"));
        m_primary->setText(text("onboarding.start"));
        break;
    case Step::tryIt:
        m_secondary->setText(text("onboarding.skip"));
        m_primary->setText(text("onboarding.next"));
        break;
    case Step::tips:
        m_secondary->setText(text("onboarding.back"));
        m_primary->setText(text("onboarding.finish"));
        break;
    }
    // The new texts differ in width, so the footer has to measure both buttons again.
    m_secondary->updateGeometry();
    m_primary->updateGeometry();
}

// A result of 1 or more means at rest, also when no change was ever begun. The reduced variant
// fades on a plain curve, the normal one follows the spring.
double OnboardingView::transitionProgress() const {
    if (!m_changeBegan || !m_environment.clock) return 1;
    const double elapsed = m_environment.clock->now() - *m_changeBegan;
    return m_changeReduced ? Motion::curveProgress(Motion::easeOut(kReducedSeconds), elapsed)
                           : Motion::springProgress(Tokens::springSoft, elapsed);
}

QRect OnboardingView::pageArea() const { return m_pageHost->rect(); }

void OnboardingView::layOutPages() {
    const QRect rest = m_pageHost->rect();
    const double p = transitionProgress();
    // A spring that overshoots passes 1 before it settles; the change ends at that first crossing,
    // so the pages never swing beyond their places.
    if (p >= 1) {
        m_changeBegan.reset();
        if (m_leaving) delete m_leaving;
        setPageLook(m_page, rest, 0, 1);
        return;
    }
    const double d = m_changeReduced ? 0.0 : m_changeOffset;
    // The pages stay d apart throughout. With d = 40 and p = 0.25 the new page is at 30 with
    // opacity 0.25, and the old one at -10 with 0.75.
    setPageLook(m_page, rest, d * (1 - p), p);
    setPageLook(m_leaving, rest, -d * p, 1 - p);
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
    m_content->setGeometry(rect());
    // Applies the layout immediately; otherwise layOutPages() would read the page host's previous
    // size.
    m_content->layout()->activate();
    layOutPages();
}

void OnboardingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    // The window manager moves the window when it can; otherwise the view follows the pointer.
    if (QWindow* handle = window()->windowHandle(); handle && handle->startSystemMove()) return;
    // Remembers the pointer's distance from the window's corner. With the pointer at (500, 300)
    // and the window at (420, 250) it is (80, 50), and moving the pointer to (510, 300) puts the
    // window at (430, 250).
    m_dragFrom = event->globalPosition().toPoint() - window()->pos();
}

void OnboardingView::mouseMoveEvent(QMouseEvent* event) {
    // Empty when no drag began or the window manager took it over.
    if (!m_dragFrom) return QWidget::mouseMoveEvent(event);
    window()->move(event->globalPosition().toPoint() - *m_dragFrom);
    event->accept();
}

void OnboardingView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing any button ends the drag, not just the left one.
    m_dragFrom.reset();
    QWidget::mouseReleaseEvent(event);
}
