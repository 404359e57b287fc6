/*
 * Lays out one unwrapped line of text and answers where its glyphs lie and how to draw it. The
 * constructor does the whole layout once and stores the metrics; span() and draw() then only read
 * it. Both convert between the layout's own x and positions counted from the line's left end by
 * way of m_origin.
 */
#include "TypesetLine.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <limits>
#include <QTextCharFormat>

namespace {
// Wide enough that no line wraps; the ink box is found afterwards.
constexpr double kLayoutWidth = 100000;
}  // namespace

TypesetLine::TypesetLine(const QString& text, TextDirection direction, const QFont& font, const QColor& color)
    : m_text(text), m_direction(direction), m_layout(text, font) {
    QTextOption option;
    option.setTextDirection(direction == TextDirection::rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    // Without AlignAbsolute, Qt mirrors AlignLeft for right-to-left text, which would push the
    // line to the far end of the very wide layout.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    m_layout.setTextOption(option);
    QTextCharFormat format;
    format.setForeground(color);
    m_layout.setFormats({QTextLayout::FormatRange{0, int(text.size()), format}});
    m_layout.beginLayout();
    m_line = m_layout.createLine();
    if (m_line.isValid()) m_line.setLineWidth(kLayoutWidth);
    m_layout.endLayout();
    // If no line was created, the metrics stay 0, span() returns nothing and draw() paints
    // nothing.
    if (m_line.isValid()) {
        m_origin = m_line.naturalTextRect().x();
        m_width = m_line.naturalTextWidth();
        m_ascent = m_line.ascent();
        m_descent = m_line.descent();
    }
}

std::optional<std::pair<double, double>> TypesetLine::span(int from, int to) const {
    if (!m_line.isValid()) return std::nullopt;
    from = std::max(from, 0);
    to = std::min(to, int(m_text.size()));
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    for (int i = from; i < to; ++i) {
        const char16_t unit = m_text.at(i).unicode();
        if (unit >= 0x2066 && unit <= 0x2069) continue;
        if (QChar::isLowSurrogate(unit)) continue;
        // Measures a surrogate pair as one character from its high half; the low half is skipped
        // above.
        const int length = QChar::isHighSurrogate(unit) && i + 1 < to ? 2 : 1;
        for (const QGlyphRun& run : m_line.glyphRuns(i, length)) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size() && g < advances.size(); ++g) {
                const double a = positions[g].x();
                const double b = a + advances[g].x();
                // Taking both ends of each glyph into the minimum and maximum makes visual order
                // irrelevant. A lone glyph at 12 with an advance of 8 and an origin of 2 yields
                // (10, 18).
                minX = std::min({minX, a, b});
                maxX = std::max({maxX, a, b});
            }
        }
    }
    // Also covers an empty or reversed range, where the loop never ran and the limits are still
    // infinite.
    if (!(maxX > minX)) return std::nullopt;
    return std::pair{minX - m_origin, maxX - m_origin};
}

void TypesetLine::draw(QPainter& painter, double x, double baselineY) const {
    if (!m_line.isValid()) return;
    // The layout is drawn from its top-left corner, so the ascent is taken off the baseline:
    // baseline 50 with ascent 12 puts the top at 38.
    m_layout.draw(&painter, QPointF(x - m_origin, baselineY - m_ascent));
}

std::unique_ptr<TypesetLine> attributedLine(const QString& text, TextDirection direction, const QFont& font, const QColor& color) {
    return std::make_unique<TypesetLine>(text, direction, font, color);
}
