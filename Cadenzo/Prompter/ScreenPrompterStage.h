#pragma once

#include "PrompterPlacement.h"
#include "PrompterStage.h"

#include "Platform/CaptureExclusion.h"
#include "Platform/Clock.h"
#include "Platform/FramePresenter.h"
#include "Platform/MotionPreferences.h"
#include "Platform/ScreenInfo.h"

#include <QRectF>

#include <memory>
#include <optional>

class FloatingPrompterPanel;
class PrompterFrameLoop;
class PrompterPanel;
class PrompterPointerHandler;
class PrompterView;
class ToastPanel;

// The prompter on the desktop: the one prompter view with its frame loop and pointer input, the
// notch panel hanging from the top edge of the prompter's screen, the floating card and the
// toast. The view is made when the controller attaches its engine; the panels and the toast
// when they are first needed, each asked at once to stay out of screen capture. The notch panel is placed under the screen's camera housing (or
// at the top centre) at every presentation, after an edge drag of the view and whenever the
// screens change. Main thread only.
class ScreenPrompterStage final : public PrompterStage {
public:
    // `presenter` shows the view's frames while it fills the notch panel alone (none: repaints).
    ScreenPrompterStage(std::shared_ptr<Clock> clock, std::shared_ptr<ScreenInfo> screens,
                        std::shared_ptr<MotionPreferences> motion, std::shared_ptr<CaptureExclusion> capture,
                        std::shared_ptr<FramePresenter> presenter = nullptr);
    ~ScreenPrompterStage() override;

    void attach(PrompterEngine& engine) override;

    void applyStyleSettings() override;
    int estimatedCharactersPerLine(PrompterMode mode) override;
    int charactersPerLine(double width) override;
    double textWidth() override;
    void reloadLines() override;
    void setUnderlineVisible(bool visible) override;
    void moveUnderline(int line, int word) override;
    void setDeckBadge(const std::optional<QString>& badge) override;
    void fadeTextForSlide() override;
    void setLevelSource(LevelSource* source) override;
    void wakeDisplayLink() override;
    std::optional<double> revealDuration() override;
    void setOpen(bool open) override;

    Placement present(PrompterMode mode) override;
    void orderOutPanels() override;
    void placeFloatingAtTop() override;

    void showToast(const QString& message, PrompterMode mode, double seconds) override;
    void hideToast() override;

    // Places the notch panel under the housing of the prompter's screen for a body width (none:
    // the width in force). Only in notch mode, only once the panel exists and only with a screen.
    void placePanel(std::optional<double> bodyWidth);
    // An edge drag of the notch prompter: the body width (at least the minimum) and the line
    // count, live while dragging and once more, rounded, when the drag ends; then the dragged
    // one is stored.
    void resize(double width, double lines, bool commit, NotchDimension dragged);

    // --- for tests ---
    PrompterView* view() const { return m_view.get(); }
    PrompterFrameLoop* frameLoop() const { return m_frameLoop.get(); }
    PrompterPanel* notchPanel() const { return m_panel.get(); }
    FloatingPrompterPanel* floatingPanel() const { return m_floatingPanel.get(); }
    ToastPanel* toast() const { return m_toast.get(); }

private:
    PrompterPanel& ensurePanel();
    FloatingPrompterPanel& ensureFloatingPanel();
    ToastPanel& ensureToast();
    QRectF panelFrame(PrompterMode mode);
    void excludeFromCapture(QWidget& window);

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<ScreenInfo> m_screens;
    std::shared_ptr<MotionPreferences> m_motion;
    std::shared_ptr<CaptureExclusion> m_capture;
    std::shared_ptr<FramePresenter> m_presenter;
    // Declared before the view: the panels own the view's window while it is inside them, so
    // the view (with its input handlers) goes first.
    std::unique_ptr<PrompterPanel> m_panel;
    std::unique_ptr<FloatingPrompterPanel> m_floatingPanel;
    std::unique_ptr<ToastPanel> m_toast;
    std::unique_ptr<PrompterView> m_view;
    std::unique_ptr<PrompterFrameLoop> m_frameLoop;
    std::unique_ptr<PrompterPointerHandler> m_pointer;
    std::unique_ptr<ScreenInfo::Observation> m_screenObservation;
};

// The stage the application uses: the system's screens, motion preference and capture exclusion
// unless others are given, and the system's frame presenter.
std::unique_ptr<PrompterStage> makeScreenPrompterStage(std::shared_ptr<Clock> clock,
                                                       std::shared_ptr<ScreenInfo> screens = nullptr,
                                                       std::shared_ptr<MotionPreferences> motion = nullptr,
                                                       std::shared_ptr<CaptureExclusion> capture = nullptr);
