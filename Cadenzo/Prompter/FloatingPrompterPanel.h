#pragma once

#include <QRectF>
#include <QWidget>

#include <optional>

class ScreenInfo;
struct ScreenDescription;

// The small glass card that holds the prompter view in floating mode: frameless, never focused,
// above other windows on every workspace, movable by dragging its background, at least
// 320 × 120. Its frame is saved whenever the user moves or resizes it on a connected screen
// and restored at the next presentation, clamped to a screen that is still connected.
class FloatingPrompterPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kInitialSize{560, 190};
    static constexpr QSize kMinimumSize{320, 120};
    static constexpr double kCornerRadius = 24;

    explicit FloatingPrompterPanel(const ScreenInfo& screens);

    // The glass surface that fills the panel; the prompter view is placed inside it.
    QWidget& glass() const { return *m_glass; }

    // Keeps the size; centres the panel 8 pt below the top of the screen's visible frame (the
    // main screen when none is given). Without any screen nothing changes.
    void placeAtTop(const std::optional<ScreenDescription>& screen);
    // Restores the saved frame when it still lies on a connected screen (moved inside it when it
    // overhangs); otherwise centres the panel 12 pt below the top of `screen`'s visible frame.
    // Without a screen nothing changes.
    void restoreFrame(const std::optional<ScreenDescription>& screen);

    // The frame in y-up screen coordinates.
    QRectF frame() const;
    void setFrame(const QRectF& yUpFrame);

    // Moves the panel with the pointer (a press on the background began it).
    void beginDrag();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void saveFrame() const;
    void placeBelowTop(const ScreenDescription& screen, double gap);

    const ScreenInfo& m_screens;
    QWidget* m_glass = nullptr;
    QRect m_placedGeometry;  // the last frame the panel set itself
};
