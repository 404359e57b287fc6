#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <optional>

// The borderless, transparent window that hangs from the top edge of the screen and holds the
// prompter view in notch mode. It never takes focus or activates the application, stays above
// other windows on every workspace, is not movable by the user, and takes pointer input only
// inside the prompter's outline: elsewhere clicks reach the windows beneath.
class PrompterPanel final : public QWidget {
    Q_OBJECT
public:
    PrompterPanel();

    // Puts `content` into the panel, filling it; the previous content is handed back to no one
    // (it keeps its own parent). Content that is given another parent leaves the panel.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Sets the panel's frame from y-up screen coordinates.
    void setFrame(const QRectF& yUpFrame, double primaryHeight);

    // Takes pointer input only inside `outline`, given in the content's y-up coordinates (origin
    // at the bottom-left corner, y growing upward). None: the whole panel takes input. An
    // empty path lets every click through.
    void setInputOutline(const std::optional<QPainterPath>& outline);
    // The input area in widget coordinates (y down); none while the whole panel takes input.
    const std::optional<QRegion>& inputRegion() const { return m_inputRegion; }

protected:
    void showEvent(QShowEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyInputShape();

    QWidget* m_content = nullptr;
    std::optional<QPainterPath> m_outline;
    std::optional<QRegion> m_inputRegion;
};
