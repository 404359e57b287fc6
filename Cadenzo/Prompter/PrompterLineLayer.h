#pragma once

#include "InterfaceKit/Layer.h"
#include "TypesetLine.h"

#include <QRectF>

#include <memory>
#include <optional>

// One line of prompter text. The line is set once and drawn once into the layer's cached image
// (again only when the layer's size changes): centred horizontally and vertically, with a
// soft dark shadow.
class PrompterLineLayer final : public Layer {
public:
    PrompterLineLayer(std::unique_ptr<TypesetLine> line, QString text);

    const TypesetLine& line() const { return *m_line; }
    double lineWidth() const { return m_lineWidth; }
    const QString& text() const { return m_text; }

    // Baseline height above the layer's bottom edge (y up).
    double baselineY() const;
    // The rectangle of word `k` (words are cut at U+0020; other blanks and isolate marks belong
    // to the words, the marks taking no room) in the layer's own coordinates, spanning the
    // word's glyphs in any direction, from the baseline up by the ascent; none when there is
    // no such word or it has no width.
    std::optional<QRectF> wordRect(int k) const;

protected:
    void display() override;

private:
    std::unique_ptr<TypesetLine> m_line;
    double m_lineWidth = 0;
    QString m_text;
};
