#pragma once

#include "Scripts/TextDirection.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <utility>

class QPainter;

// One line of text set in a single run, in its own base direction (directional isolates
// U+2066…U+2069 in the text are honoured). Horizontal positions are measured from the left end
// of the line's ink box, whatever the direction.
class TypesetLine {
public:
    TypesetLine(const QString& text, TextDirection direction, const QFont& font, const QColor& color);
    TypesetLine(const TypesetLine&) = delete;
    TypesetLine& operator=(const TypesetLine&) = delete;

    const QString& text() const { return m_text; }
    TextDirection direction() const { return m_direction; }
    // Typographic width, ascent and descent in points.
    double width() const { return m_width; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }

    // The left and right ends of the glyphs of the characters [from, to) (UTF-16 indices), each
    // glyph from its pen position to the end of its advance, in either direction or mixed; the
    // directional isolate marks U+2066…U+2069 take no room. None when nothing there has width.
    // (The caret positions next to an isolate are not reliable, so the glyphs are measured.)
    std::optional<std::pair<double, double>> span(int from, int to) const;

    // Draws the line with its left end at x and its baseline at `baselineY`, on a painter whose
    // y grows downwards.
    void draw(QPainter& painter, double x, double baselineY) const;

private:
    QString m_text;
    TextDirection m_direction;
    QTextLayout m_layout;
    QTextLine m_line;
    double m_origin = 0;  // x of the ink box's left end inside the layout
    double m_width = 0;
    double m_ascent = 0;
    double m_descent = 0;
};

// The prompter's attributed line: `text` in `font` and `color`, with the base writing direction
// `direction`. Also used to measure glyph widths and to draw captions.
std::unique_ptr<TypesetLine> attributedLine(const QString& text, TextDirection direction, const QFont& font, const QColor& color);
