#pragma once

#include <QImage>
#include <QWidget>

// The soft sky-blue glow behind the script editor: a rounded rectangle in the sky colour at
// 0.38 opacity, blurred by 28 points and dropped 10 points, so it shows as a halo just below
// the editor. A widget of its own under the detail view, so it may spread into the margins
// around it (the window's edge and the gap before the sidebar) without covering the sidebar.
// Takes no input.
class EditorGlow final : public QWidget {
public:
    static constexpr int kBlur = 28;
    static constexpr int kDrop = 10;
    static constexpr int kCornerRadius = 14;
    static constexpr double kOpacity = 0.38;

    explicit EditorGlow(QWidget* parent);

    // Glows around `card` (in the parent's coordinates), drawn only inside `allowed`.
    void place(const QRect& card, const QRect& allowed);
    QRect card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect m_card;
    QImage m_image;
};
