#pragma once

#include "Motion.h"

#include "InterfaceKit/Tokens.h"
#include "Platform/AnimatedImage.h"
#include "Platform/Clock.h"
#include "Platform/MotionPreferences.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class FlutedBackdrop;
class FrameAnimator;
class QGraphicsOpacityEffect;
class WindowContour;

// What the opening runs on; tests hand in a fake clock and fake frames.
struct OpeningServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<AnimatedImage> images;
    std::shared_ptr<const MotionPreferences> motion;
    bool lowPowerMode = false;  // as the system reports it when the view is built
    QString resource = QStringLiteral(":/Images/cadenzo-glance-loop.png");
};

// The opening: a full-window overlay shown when the first library window of the process comes
// up. Over the still fluted backdrop and inside a neon outline of the window, the animated icon
// plays from frame 15 to frame 83 while the product name fades in in two pieces; then the icon
// shrinks slightly and everything fades away (the hand-over), and `onFinished` is called 0.43 s
// later. A click skips to the hand-over. Under reduce motion the icon is the file's first frame,
// the hand-over comes at 0.8 s and nothing moves but fades.
//
// For accessibility the overlay is one button named after the application whose press skips.
// Main thread only.
class MacOpeningView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFirstFrame = 15;
    static constexpr int kLastFrame = 83;
    static constexpr double kFirstPieceSeconds = 0.25;
    static constexpr double kSecondPieceSeconds = 0.65;
    static constexpr double kLatestHandOverSeconds = 2.2;
    static constexpr double kReducedHandOverSeconds = 0.8;
    static constexpr double kFinishSeconds = 0.43;
    static constexpr double kIconSide = 128;
    static constexpr double kSpacing = 22;
    static constexpr double kTitleSize = 22;
    static constexpr double kTitleTracking = 5;
    static constexpr double kHandOverScale = 0.94;
    static constexpr Tokens::Spring kHandOverSpring{0.35, 1.0, 0};
    static constexpr double kIconFadeSeconds = 0.2;
    static constexpr double kOverlayFadeSeconds = 0.35;
    static constexpr double kOverlayFadeDelay = 0.06;
    static constexpr double kPieceSeconds = 0.5;
    static constexpr double kPieceOffset = 6;
    static constexpr double kPieceBlur = 4;

    // Shared by the view and the frame handler: the hand-over, taken (and cleared) by whoever
    // fires it first, and the flag that makes the next delivered frame stop the playback.
    struct OpeningPlayer {
        std::function<void()> done;
        bool stopped = false;
    };

    // How a title piece looks now: opacity, how far below its place, and its blur radius.
    struct PieceLook {
        double opacity = 0;
        double offset = 0;
        double blur = 0;
    };

    MacOpeningView(std::function<void()> onFinished, OpeningServices services, QWidget* parent = nullptr);
    ~MacOpeningView() override;

    // The backdrop's glass: 13, 0.55, 0.22, 0.16; in low power mode 16, 0.45, 0.18, 0.12.
    static Tokens::Flute flute(bool lowPowerMode);
    // The product name in two pieces: its first five capitals, then a hyphen and the rest.
    static std::array<QString, 2> titlePieces();

    // Runs when the view first comes on screen: the title timers, then the playback (or the
    // still first frame under reduce motion); a missing animation hands over at once.
    void start();
    // A click, a tap or the accessible press.
    void skip();
    // Begins the fade-out, once.
    void handOver();
    void showFrame(const QImage& frame);

    const QImage& frame() const { return m_frame; }
    int wordsShown() const { return m_wordsShown; }
    bool handingOver() const { return m_handingOver; }
    // Clock time at which the hand-over began.
    std::optional<double> handOverTime() const { return m_handOverTime; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool started() const { return m_started; }
    const OpeningPlayer& player() const { return *m_player; }

    // The animated values at the clock's time now.
    double iconScale() const;
    double iconOpacity() const;
    double overlayOpacity() const;
    PieceLook pieceLook(int piece) const;
    bool isMoving(double now) const;

    FlutedBackdrop* backdrop() const { return m_backdrop; }
    WindowContour* contour() const { return m_contour; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Stack;

    void setWordsShown(int count);
    void applyOverlayOpacity();

    std::function<void()> m_onFinished;
    OpeningServices m_services;
    bool m_reduceMotion = false;
    bool m_started = false;
    QImage m_frame;
    std::shared_ptr<OpeningPlayer> m_player = std::make_shared<OpeningPlayer>();
    std::unique_ptr<AnimatedImage::Playback> m_playback;
    int m_wordsShown = 0;
    std::array<std::optional<double>, 2> m_pieceShownAt;
    bool m_handingOver = false;
    std::optional<double> m_handOverTime;
    std::optional<Motion::Tween> m_scaleTween;
    std::optional<Motion::Tween> m_iconFade;
    std::optional<Motion::Tween> m_overlayFade;

    FlutedBackdrop* m_backdrop = nullptr;
    WindowContour* m_contour = nullptr;
    Stack* m_stack = nullptr;
    FrameAnimator* m_animator = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;

    std::unique_ptr<Clock::Timer> m_firstPiece;
    std::unique_ptr<Clock::Timer> m_secondPiece;
    std::unique_ptr<Clock::Timer> m_latest;
    std::unique_ptr<Clock::Timer> m_reduced;
    std::unique_ptr<Clock::Timer> m_finish;
    std::unique_ptr<Clock::Timer> m_spent;
};
