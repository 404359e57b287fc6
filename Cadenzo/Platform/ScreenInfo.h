#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The screens the prompter can use, in global screen coordinates with y growing upward (the
// origin at the bottom-left corner of the primary screen, the largest y of a rectangle its top
// edge), so placement rules need not care how the window system counts.
struct ScreenDescription {
    int number = 0;                             // stable identity of the screen, never 0
    QString name;
    QRectF frame;                               // the whole screen
    QRectF visibleFrame;                        // less the panels and docks the desktop reserves
    double safeAreaTopInset = 0;                // height of a camera housing's strip, 0 without one
    std::optional<QRectF> auxiliaryTopLeftArea;  // the usable strip left of a housing
    std::optional<QRectF> auxiliaryTopRightArea; // the usable strip right of a housing

    friend bool operator==(const ScreenDescription&, const ScreenDescription&) = default;
};

class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    // Every connected screen, in the system's order.
    virtual QList<ScreenDescription> screens() const = 0;
    // The primary screen; none when no screen is connected.
    virtual std::optional<ScreenDescription> mainScreen() const = 0;
    // Height of the primary screen, the mirror line between the y-up coordinates above and the
    // window system's y-down ones.
    virtual double primaryHeight() const = 0;

    // A registration for screen changes; dropping it ends the calls.
    class Observation {
    public:
        virtual ~Observation() = default;
    };
    // Calls `changed` on the main thread whenever a screen is added or removed, or a screen's
    // frame or visible frame changes (a new resolution, a rearrangement, a panel that moved).
    [[nodiscard]] virtual std::unique_ptr<Observation> observeChanges(std::function<void()> changed) const = 0;
};

// A y-up rectangle as a window geometry (y down, whole pixels), and back.
QRect windowGeometry(const QRectF& yUpFrame, double primaryHeight);
QRectF yUpFrame(const QRectF& windowGeometry, double primaryHeight);

// The stable number of the screen the window system calls `name` (an output such as "HDMI-1"):
// never 0, the same in every run. Other layers that list screens by name use it too.
int screenNumberForName(const QString& name);

// Linux: QGuiApplication's screens. Desktop screens have no camera housing, so the top inset is
// always 0. The number is derived from the output's name and stays the same across restarts.
std::unique_ptr<ScreenInfo> makeSystemScreenInfo();
