#pragma once

#include "InterfaceKit/FontRegistry.h"
#include "ScreenNotchMetrics.h"

#include "Platform/ScreenInfo.h"

#include <QObject>
#include <QRectF>

#include <optional>

// Size and place of the notch prompter, and the style settings behind them. Nothing is cached:
// every function reads the settings and the screens when it is called, so a change in the
// settings window takes effect at the next show, placement or resize.

struct PrompterSettings {
    double fontSize = 18;      // points
    double visibleLines = 2;
    int countdown = 3;         // seconds, 0 = none

    friend bool operator==(const PrompterSettings&, const PrompterSettings&) = default;
};

// "prompter.fontSize" (not above 0: 18), "prompter.visibleLines" (outside 1…8: 2) and
// "prompter.countdown" (absent: 3, else clamped to 0…10).
PrompterSettings prompterSettings();

// The screen numbered "prompter.screen" when it is set and connected, else the first screen with
// a camera housing, else the main screen; none without screens.
std::optional<ScreenDescription> prompterScreen(const ScreenInfo& screens);

// What the notch geometry reads of a screen.
ScreenTopEdge topEdge(const ScreenDescription& screen);

// The housing's width + 90, or 290 without a housing or a screen.
double minimumBodyWidth(const ScreenInfo& screens);
// The body width in force: "prompter.notchBodyWidth", automatic (housing width × 2.2, or 440)
// when not above 0, never below the minimum.
double defaultBodyWidth(const ScreenInfo& screens);

// How many characters of a mixed Hebrew/Latin sample fit into `width` at this font, at least 12.
int charactersPerLine(FontRegistry::Family family, double width, double fontSize, double weight);

// The notch panel's place: the view's top inset and cutout width, and the panel's y-up frame.
struct NotchPanelPlacement {
    double topInset = 0;
    double cutoutWidth = 0;
    QRectF frame;

    friend bool operator==(const NotchPanelPlacement&, const NotchPanelPlacement&) = default;
};

// The notch panel under the camera housing (or at the top centre of a screen without one) for a
// body width (none: defaultBodyWidth()), a line count and the style's font size and line
// spacing. None when there is no screen.
std::optional<NotchPanelPlacement> placePanel(const ScreenInfo& screens, std::optional<double> bodyWidth,
                                              double visibleLines, double fontSize, double lineSpacing);

// What an edge drag of the notch panel changes: a side its body width, the bottom its lines.
enum class NotchDimension { width, lines };

// The outcome of an edge drag of the notch panel: the body width (at least the minimum) and the
// line count (as dragged; on commit rounded, at least 1). The value the drag changes is told to
// NotchResizeDrag while the drag goes on; on commit that one alone is stored (a drag of the
// bottom leaves the automatic width automatic), and SettingsChanges announces it.
struct NotchResize {
    double bodyWidth = 0;
    double visibleLines = 0;
};
NotchResize resizeNotch(const ScreenInfo& screens, double width, double lines, bool commit, NotchDimension dragged);

// Word of an edge drag of the notch panel while it goes on, for whoever shows the prompter's
// size: nothing is stored before the drag ends. Main thread only.
class NotchResizeDrag final : public QObject {
    Q_OBJECT

public:
    static NotchResizeDrag& instance();

signals:
    // The bottom is being dragged: the lines as the panel shows them now.
    void linesDragged(double lines);
    // A side is being dragged: the body width as the panel shows it now.
    void widthDragged(double bodyWidth);

private:
    NotchResizeDrag() = default;
};
