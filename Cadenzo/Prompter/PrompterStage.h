#pragma once

#include "Audio/LevelSource.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class PrompterEngine;

// Where the prompter is shown: the notch or the floating card.
enum class PrompterMode { notch, floating };

// Everything on screen that the prompter controller drives: the one prompter view, the two panels
// it moves between and the toast below them. The controller holds one stage and only talks to it
// through this interface, so its logic runs without windows; the real stage creates its panels and
// toast when they are first needed.
class PrompterStage {
public:
    // What the log line of an opening reports about the panel that now holds the view.
    struct Placement {
        QString screenName;   // empty when there is no screen
        QRectF frame;         // the panel's frame
        bool onScreen = false;
    };

    virtual ~PrompterStage() = default;

    // Called once by the controller that owns the stage and the engine, before anything else:
    // the view is made here, with the engine it shows.
    virtual void attach(PrompterEngine& engine) = 0;

    // --- the view ---
    // Reads the prompter settings and gives the view their font size and number of visible lines;
    // the view rebuilds its line layers and is marked for layout.
    virtual void applyStyleSettings() = 0;
    // Characters per line for the width the text is expected to get in `mode` (the floating
    // panel's width, or the notch body's default width), before the view has its real width.
    virtual int estimatedCharactersPerLine(PrompterMode mode) = 0;
    // Characters per line for a text area of `width` points in the view's current style.
    virtual int charactersPerLine(double width) = 0;
    // The width of the area in which the lines are drawn; 0 before the first layout.
    virtual double textWidth() = 0;
    // The view rebuilds its line layers from the engine's lines.
    virtual void reloadLines() = 0;
    virtual void setUnderlineVisible(bool visible) = 0;
    virtual void moveUnderline(int line, int word) = 0;
    // "3/12" while a presentation's notes are shown; none otherwise.
    virtual void setDeckBadge(const std::optional<QString>& badge) = 0;
    // A short cross-fade of the text before it jumps to another slide.
    virtual void fadeTextForSlide() = 0;
    virtual void setLevelSource(LevelSource* source) = 0;
    virtual void wakeDisplayLink() = 0;
    // The duration of the running reveal keyframe animation, if there is one.
    virtual std::optional<double> revealDuration() = 0;
    // Opens (reveal) or closes (close motion) the view; the end of a close calls onClosed.
    virtual void setOpen(bool open) = 0;

    // --- the panels ---
    // Puts the view into the panel of `mode`, orders the other panel out, places the panel and
    // orders it front; a panel that was not shown yet starts from the closed reveal state.
    virtual Placement present(PrompterMode mode) = 0;
    // Orders both panels out at once.
    virtual void orderOutPanels() = 0;
    // Puts the floating panel at the top of the prompter's screen (the studio's place).
    virtual void placeFloatingAtTop() = 0;

    // --- the toast ---
    // Shows the (already localised) message below the panel of `mode` for `seconds`.
    virtual void showToast(const QString& message, PrompterMode mode, double seconds) = 0;
    virtual void hideToast() = 0;

    // --- events the stage reports, installed by the controller ---
    std::function<void()> onStop;                     // the view's stop control
    std::function<void()> onHoverBegan;               // the pointer entered the prompter
    std::function<void()> onClosed;                   // the close motion has finished
    std::function<void(double)> onTextWidthChange;    // the text area changed width
};
