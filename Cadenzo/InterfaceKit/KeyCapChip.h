#pragma once

#include <QMarginsF>
#include <QSizeF>
#include <QWidget>

class QLabel;
class QPainter;

// The small capsule tag of the windows, like a key cap: its content (a text, or a symbol with a
// text, already given its font and colour by the caller) with 8 pt added left and right and
// 3 pt above and below, on navy at half opacity in a fully rounded capsule. No frame of its
// own, no border, no shadow: it is as large as its content plus that space.
class KeyCapChip final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kHorizontalPadding = 8;
    static constexpr double kVerticalPadding = 3;
    static constexpr double kOpacity = 0.5;

    // Takes `content` as its child.
    explicit KeyCapChip(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

    // The chip's size around content of `contentSize`.
    static QSizeF chipSize(QSizeF contentSize);
    // The capsule, for callers that paint a chip themselves.
    static void paintBackground(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};

// A text as a chip.
KeyCapChip* keyCapChip(QLabel* text, QWidget* parent = nullptr);
// A composite label as a chip: `content` is a row of an optional symbol and a text.
KeyCapChip* keyCapChip(QWidget* content, QWidget* parent = nullptr);
