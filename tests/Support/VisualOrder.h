#pragma once

#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>

// How a text is drawn, as the glyphs in their order from left to right: the order the bidi
// algorithm gives and the shapes it picks (a bracket in a right-to-left run is drawn mirrored,
// as another glyph).
namespace VisualOrder {

inline QList<quint32> glyphs(const QString& text, Qt::LayoutDirection direction, const QFont& font = QApplication::font()) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QList<std::pair<double, quint32>> placed;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(indexes);
        // Marks without width (the isolates themselves) have no place of their own.
        for (qsizetype i = 0; i < indexes.size(); ++i)
            if (advances.value(i).x() > 0) placed.append({positions[i].x(), indexes[i]});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<quint32> result;
    for (const auto& [x, glyph] : placed) result.append(glyph);
    return result;
}

// Whether `text`, drawn in an interface of `direction`, shows `run` exactly as it reads left to
// right on its own: same order, same shapes.
inline bool showsLeftToRight(const QString& text, const QString& run, Qt::LayoutDirection direction = Qt::RightToLeft) {
    const QList<quint32> whole = glyphs(text, direction);
    const QList<quint32> part = glyphs(run, Qt::LeftToRight);
    return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

}  // namespace VisualOrder
