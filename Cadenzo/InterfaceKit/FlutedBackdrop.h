#pragma once

#include "Tokens.h"

#include <QImage>
#include <QSize>
#include <QWidget>

// The shared background of the large windows: a soft field of sky blue with a magenta and a
// peach cloud, seen through vertical fluted glass. Drawn on the CPU into an image that is kept
// until the size or the flute changes. The windows of this application show it still: the
// field's first frame (phase 0.18 of a turn, no breath). A right-to-left window mirrors its
// content, and the picture with it, so the clouds keep their place behind the content (the
// editor) instead of coming out between the mirrored columns.
class FlutedBackdrop final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kStillPhase = 0.18;

    explicit FlutedBackdrop(Tokens::Flute flute, QWidget* parent = nullptr);

    Tokens::Flute flute() const { return m_flute; }
    void setFlute(Tokens::Flute flute);

    // One picture of the colour field: `phase` in turns, `dark` for the dark appearance.
    static QImage fieldFrame(QSize size, double phase, bool dark);
    // The field seen through the ribs: every pixel is taken from at most one rib width to its
    // left or right on its own row, with a highlight and a shadow along each rib.
    static QImage applyFlute(const QImage& field, const Tokens::Flute& flute);
    // The whole still backdrop of a given size.
    static QImage render(QSize size, const Tokens::Flute& flute, bool dark);

    // The cached picture (rendered on first use for the current size and layout direction).
    const QImage& picture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool darkAppearance() const;

    Tokens::Flute m_flute;
    QImage m_cache;
    bool m_cacheDark = false;
    bool m_cacheMirrored = false;
};
