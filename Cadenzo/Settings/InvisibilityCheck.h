#pragma once

#include "Platform/CaptureExclusion.h"
#include "Platform/Clock.h"
#include "Platform/ScreenGrab.h"
#include "Platform/ScreenInfo.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class PrompterPanel;

// Shows, with a real picture of the screen, whether prompter panels stay out of screen capture.
// Two small prompter panels painted with the same magenta and green checkerboard go side by
// side at the top of a screen: the test panel (left) asked to stay out of capture as every
// prompter panel is, the control panel (right) capturable. After 0.4 s the strip holding both
// is grabbed and the checkerboard pixels of each half are counted: the control half proves the
// picture worked, the test half must come out (almost) free of them. Main thread only.
class InvisibilityCheck final : public QObject {
    Q_OBJECT

public:
    struct Result {
        enum class Kind { failed, error, idle, needsPermission, running, passed };
        Kind kind = Kind::idle;
        double share = 0;  // failed: the share of checkerboard pixels in the test half
        QString message;   // error: a text for the user

        static Result failed(double share) { return {Kind::failed, share, {}}; }
        static Result error(QString message) { return {Kind::error, 0, std::move(message)}; }
        static Result idle() { return {}; }
        static Result needsPermission() { return {Kind::needsPermission, 0, {}}; }
        static Result running() { return {Kind::running, 0, {}}; }
        static Result passed() { return {Kind::passed, 0, {}}; }
        friend bool operator==(const Result&, const Result&) = default;
    };

    // What a run uses; every object outlives the check.
    struct Services {
        const ScreenInfo* screens = nullptr;         // the screens, and how y-up frames map to windows
        CaptureExclusion* exclusion = nullptr;       // keeps the test panel out of capture
        ScreenGrab* grab = nullptr;                  // takes the picture
        std::shared_ptr<Clock> clock;                // the wait before the picture
    };

    static constexpr double kPanelWidth = 240;
    static constexpr double kPanelHeight = 120;
    static constexpr double kBelowTop = 160;  // from the screen's top edge to the panels' bottom
    static constexpr double kScale = 2;       // picture pixels per point
    static constexpr double kWaitSeconds = 0.4;
    static constexpr int kSquarePixels = 16;
    static constexpr double kControlShareNeeded = 0.5;  // the control half must exceed it
    static constexpr double kTestShareAllowed = 0.02;   // the test half may reach it

    explicit InvisibilityCheck(Services services, QObject* parent = nullptr);
    ~InvisibilityCheck() override;

    const Result& result() const { return m_result; }
    const Services& services() const { return m_services; }

    // One run on `screen`; every outcome arrives through result(). Without capture access the
    // result is needsPermission at once and no panel shows; without a screen nothing changes.
    QCoro::Task<> run(std::optional<ScreenDescription> screen);

    // Asks for screen-capture access where the system asks the user; the result stays as it
    // is: the user runs the check again afterwards.
    static void requestPermission(ScreenGrab& grab);

    // A prompter panel at `frame` (y-up screen coordinates) showing the checkerboard, asked to
    // stay out of capture (`excluded`) or let be captured, already on screen.
    static std::unique_ptr<PrompterPanel> makeTestPanel(bool excluded, const QRectF& frame, double primaryHeight,
                                                        CaptureExclusion& exclusion);
    // The checkerboard for a panel of `width` × `height` points, at two pixels per point:
    // squares of 16 pixels, magenta where the square's column plus row is even (the one at the
    // origin among them), green where it is odd. Null for an empty size.
    static QImage checkerboard(double width, double height);
    // The share of the image's pixels that are magenta or green checkerboard pixels; 0 for an
    // empty image.
    static double markerShare(const QImage& image);
    // The control half must show the checkerboard (more than half its pixels), else the
    // picture failed; then the test half may show at most 2 % of it.
    static Result verdict(double testShare, double controlShare);

signals:
    void resultChanged();

private:
    void setResult(const Result& result);

    Services m_services;
    Result m_result;
};
