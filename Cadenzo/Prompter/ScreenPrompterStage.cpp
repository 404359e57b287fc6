/*
 * Connects one prompter view to the two windows that can hold it, the notch panel and the floating
 * card, and to a separate toast. attach() builds the view, its frame loop and pointer handler, and
 * forwards the view's events to the stage's callbacks. present() then moves the view into the
 * window of the requested mode, hides the other one and reports the resulting frame. In notch
 * mode, presentations, edge drags and screen changes all end in placePanel(), which computes the
 * geometry afresh from the current screens.
 */
#include "ScreenPrompterStage.h"

#include "FloatingPrompterPanel.h"
#include "PrompterEngine.h"
#include "PrompterFrameLoop.h"
#include "PrompterPanel.h"
#include "PrompterPlacement.h"
#include "PrompterPointerHandler.h"
#include "PrompterView.h"
#include "ToastPanel.h"

#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr double kGlassInset = 8;
constexpr double kFloatingTextSides = 28;
constexpr double kTextInsets = 36;
constexpr double kSlideFadeSeconds = 0.18;
constexpr double kPlanStepsPerSecond = 120;

}  // namespace

ScreenPrompterStage::ScreenPrompterStage(std::shared_ptr<Clock> clock, std::shared_ptr<ScreenInfo> screens,
                                         std::shared_ptr<MotionPreferences> motion,
                                         std::shared_ptr<CaptureExclusion> capture,
                                         std::shared_ptr<FramePresenter> presenter)
    : m_clock(std::move(clock)), m_screens(std::move(screens)), m_motion(std::move(motion)),
      m_capture(std::move(capture)), m_presenter(std::move(presenter)) {
    // The parameter has been moved from, so the member is used. The callback may run before
    // attach() or present(); placePanel() returns early while the view or panel is missing.
    m_screenObservation = m_screens->observeChanges([this] { placePanel(std::nullopt); });
}

// Defaulted here rather than in the header because the unique_ptr members need the complete panel
// and view types to delete them.
ScreenPrompterStage::~ScreenPrompterStage() = default;

// Must run before the methods that use the view, since most of them dereference m_view without a
// check.
void ScreenPrompterStage::attach(PrompterEngine& engine) {
    m_view = std::make_unique<PrompterView>(engine, m_clock);
    m_view->setFramePresenter(m_presenter);
    m_frameLoop = std::make_unique<PrompterFrameLoop>(*m_view, m_clock);
    m_pointer = std::make_unique<PrompterPointerHandler>(
        *m_view, [this] { m_frameLoop->wake(); }, [this] { return m_clock->now(); });

    // The stage's events are read when they happen: the controller installs them after attaching.
    m_view->onStop = [this] {
        if (onStop) onStop();
    };
    m_view->onHoverBegan = [this] {
        if (onHoverBegan) onHoverBegan();
    };
    m_view->onClosed = [this] {
        if (onClosed) onClosed();
    };
    m_view->onTextWidthChange = [this](double width) {
        if (onTextWidthChange) onTextWidthChange(width);
    };
    // Only the bottom edge changes the line count; a drag of another edge counts as a width
    // change.
    m_view->onResize = [this](double width, double lines, bool commit, PrompterView::Edge edge) {
        resize(width, lines, commit, edge == PrompterView::Edge::bottom ? NotchDimension::lines : NotchDimension::width);
    };
    m_frameLoop->onInputOutline = [this](const QPainterPath& outline) {
        // The view keeps its frame loop in both modes, so an outline produced while it sits in the
        // floating card must not reach the notch panel.
        if (m_panel && m_view->mode() == PrompterView::Mode::notch) m_panel->setInputOutline(outline);
    };
}

// --- the view ---

void ScreenPrompterStage::applyStyleSettings() {
    const PrompterSettings settings = prompterSettings();
    PrompterStyle style = m_view->style();
    style.fontSize = settings.fontSize;
    m_view->setStyle(style);
    m_view->reloadLines();
    m_view->setVisibleLines(settings.visibleLines);
}

int ScreenPrompterStage::estimatedCharactersPerLine(PrompterMode mode) {
    // Asking for the floating mode creates the card if needed, because its real width is the
    // basis. A card 600 wide leaves 600 - 28 - 36 = 536 for text.
    const double width = mode == PrompterMode::floating ? ensureFloatingPanel().frame().width() - kFloatingTextSides
                                                        : defaultBodyWidth(*m_screens);
    return charactersPerLine(width - kTextInsets);
}

int ScreenPrompterStage::charactersPerLine(double width) {
    const PrompterStyle& style = m_view->style();
    // The leading :: reaches the free function; without it the member of the same name would hide
    // it.
    return ::charactersPerLine(style.family, width, style.fontSize, style.weight);
}

double ScreenPrompterStage::textWidth() { return m_view->textClip()->bounds().width(); }

void ScreenPrompterStage::reloadLines() { m_view->reloadLines(); }

void ScreenPrompterStage::setUnderlineVisible(bool visible) { m_view->setUnderlineShown(visible); }

void ScreenPrompterStage::moveUnderline(int line, int word) { m_view->moveUnderline(line, word); }

void ScreenPrompterStage::setDeckBadge(const std::optional<QString>& badge) { m_view->setDeckBadge(badge); }

void ScreenPrompterStage::fadeTextForSlide() {
    m_view->crossFadeText(kSlideFadeSeconds);
    m_frameLoop->wake();
}

// The aliasing constructor with an empty owner gives a pointer that refers to the source without
// owning it, so dropping it deletes nothing. The source must stay alive until another one, or
// null, is set here.
void ScreenPrompterStage::setLevelSource(LevelSource* source) {
    // The controller's voice input outlives the stage: the view only borrows it.
    m_view->levelSource = source ? std::shared_ptr<LevelSource>(std::shared_ptr<void>(), source) : nullptr;
}

void ScreenPrompterStage::wakeDisplayLink() { m_frameLoop->wake(); }

std::optional<double> ScreenPrompterStage::revealDuration() {
    const auto& plan = m_view->plan();
    if (plan.empty() || m_view->mode() != PrompterView::Mode::notch) return std::nullopt;
    // The duration counts intervals, not steps: 61 steps give 60 / 120 = 0.5 s. The empty check
    // above keeps the subtraction from going below zero.
    return double(plan.size() - 1) / kPlanStepsPerSecond;
}

void ScreenPrompterStage::setOpen(bool open) {
    // Read at every opening and closing, and before setOpen(), so a changed preference applies
    // from the next transition without an observer.
    m_view->reduceMotion = m_motion->reduceMotion();
    m_view->setOpen(open);
    m_frameLoop->wake();
}

// --- the panels ---

PrompterPanel& ScreenPrompterStage::ensurePanel() {
    if (!m_panel) {
        m_panel = std::make_unique<PrompterPanel>();
        // Done at creation, before present() can show the window.
        excludeFromCapture(*m_panel);
    }
    return *m_panel;
}

FloatingPrompterPanel& ScreenPrompterStage::ensureFloatingPanel() {
    if (!m_floatingPanel) {
        m_floatingPanel = std::make_unique<FloatingPrompterPanel>(*m_screens);
        // The view fills the glass, 8 pt in from every edge, and follows its size.
        auto* layout = new QVBoxLayout(&m_floatingPanel->glass());
        layout->setContentsMargins(int(kGlassInset), int(kGlassInset), int(kGlassInset), int(kGlassInset));
        layout->setSpacing(0);
        excludeFromCapture(*m_floatingPanel);
    }
    return *m_floatingPanel;
}

ToastPanel& ScreenPrompterStage::ensureToast() {
    if (!m_toast) {
        m_toast = std::make_unique<ToastPanel>(m_clock, *m_screens);
        excludeFromCapture(m_toast->panel());
    }
    return *m_toast;
}

void ScreenPrompterStage::excludeFromCapture(QWidget& window) {
    // Where the system cannot keep a window out of capture this changes nothing.
    window.winId();
    if (QWindow* handle = window.windowHandle()) m_capture->exclude(*handle);
}

PrompterStage::Placement ScreenPrompterStage::present(PrompterMode mode) {
    QWidget* target = nullptr;
    if (mode == PrompterMode::floating) {
        FloatingPrompterPanel& floating = ensureFloatingPanel();
        target = &floating;
    } else {
        target = &ensurePanel();
    }
    // Taken before the view is moved or a panel hidden, since those steps change the answer. A
    // view that comes from the other panel counts as not shown.
    const bool wasShown = m_view->window() == target && target->isVisible();

    if (mode == PrompterMode::floating) {
        FloatingPrompterPanel& floating = *m_floatingPanel;
        if (m_panel) m_panel->hide();
        m_view->setMode(PrompterView::Mode::floating);
        if (m_view->window() != &floating) {
            QWidget& glass = floating.glass();
            // setParent() hides a widget, hence the show() below. The layout used next exists
            // because ensureFloatingPanel() installed it.
            m_view->setParent(&glass);
            glass.layout()->addWidget(m_view.get());
            // Gives the view its final size at once instead of waiting for the layout to be
            // activated.
            m_view->setGeometry(glass.rect().adjusted(kGlassInset, kGlassInset, -kGlassInset, -kGlassInset));
            m_view->show();
        }
        // A visible card stays where it is; only a hidden one gets its frame restored, before it
        // is shown.
        if (!floating.isVisible()) floating.restoreFrame(prompterScreen(*m_screens));
    } else {
        PrompterPanel& panel = *m_panel;
        if (m_floatingPanel) m_floatingPanel->hide();
        m_view->setMode(PrompterView::Mode::notch);
        if (m_view->window() != &panel) panel.setContent(m_view.get());
        // Comes after setMode(), because placePanel() does nothing unless the view is in notch
        // mode.
        placePanel(std::nullopt);
    }
    m_frameLoop->resizable = mode == PrompterMode::notch;

    if (wasShown) {
        target->raise();
    } else {
        // Reset before show(), so a newly shown window starts from the closed state. A prompter
        // already on screen is only raised and keeps its state.
        m_view->resetClosed();
        target->show();
    }

    Placement placement;
    // Without a prompter screen the name keeps its default, and the rest of the placement is still
    // filled in.
    if (const auto screen = prompterScreen(*m_screens)) placement.screenName = screen->name;
    placement.frame = panelFrame(mode);
    placement.onScreen = target->isVisible();
    return placement;
}

QRectF ScreenPrompterStage::panelFrame(PrompterMode mode) {
    if (mode == PrompterMode::floating) return ensureFloatingPanel().frame();
    // geometry() has y growing downward, so the primary screen's height is needed to convert it.
    // Like the floating branch, this creates the panel if it does not exist yet.
    return yUpFrame(QRectF(ensurePanel().geometry()), m_screens->primaryHeight());
}

void ScreenPrompterStage::orderOutPanels() {
    if (m_panel) m_panel->hide();
    if (m_floatingPanel) m_floatingPanel->hide();
}

void ScreenPrompterStage::placeFloatingAtTop() { ensureFloatingPanel().placeAtTop(prompterScreen(*m_screens)); }

void ScreenPrompterStage::placePanel(std::optional<double> bodyWidth) {
    if (!m_panel || !m_view || m_view->mode() != PrompterView::Mode::notch) return;
    const PrompterStyle& style = m_view->style();
    const auto placement = ::placePanel(*m_screens, bodyWidth, m_view->visibleLines(), style.fontSize, style.lineSpacing);
    // No placement leaves the view and the panel as they were.
    if (!placement) return;
    // The view gets its inset and cutout before the panel's frame changes, so work set off by the
    // resize already sees the new values.
    m_view->setTopInset(placement->topInset);
    m_view->setCutoutWidth(placement->cutoutWidth);
    m_panel->setFrame(placement->frame, m_screens->primaryHeight());
}

void ScreenPrompterStage::resize(double width, double lines, bool commit, NotchDimension dragged) {
    const NotchResize result = resizeNotch(*m_screens, width, lines, commit, dragged);
    // The line count goes in first because placePanel() reads it back from the view when it
    // computes the frame.
    m_view->setVisibleLines(result.visibleLines);
    placePanel(result.bodyWidth);
}

// --- the toast ---

void ScreenPrompterStage::showToast(const QString& message, PrompterMode mode, double seconds) {
    // The toast is positioned from the frame of the given mode's panel, whether or not that panel
    // is visible.
    ensureToast().show(message, panelFrame(mode), seconds);
}

void ScreenPrompterStage::hideToast() {
    // Hiding does not create a toast just to hide it.
    if (m_toast) m_toast->hide();
}

std::unique_ptr<PrompterStage> makeScreenPrompterStage(std::shared_ptr<Clock> clock, std::shared_ptr<ScreenInfo> screens,
                                                       std::shared_ptr<MotionPreferences> motion,
                                                       std::shared_ptr<CaptureExclusion> capture) {
    // Nulls are replaced before construction because the constructor calls the screens object
    // straight away.
    if (!screens) screens = makeSystemScreenInfo();
    if (!motion) motion = makeSystemMotionPreferences();
    if (!capture) capture = makeSystemCaptureExclusion();
    return std::make_unique<ScreenPrompterStage>(std::move(clock), std::move(screens), std::move(motion),
                                                 std::move(capture), makeSystemFramePresenter());
}
