/*
 * Draws one typeset line with its shadow into a cached image and locates single words in it.
 * Drawing and word lookup share baselineY() and the width measured at construction, so a word's
 * rectangle lies on its drawn glyphs. A change to the centring in one must be made in the other.
 */
#include "PrompterLineLayer.h"

#include "InterfaceKit/ImageBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

// `line` must not be null: its width is read at once, which also needs m_line declared before
// m_lineWidth.
PrompterLineLayer::PrompterLineLayer(std::unique_ptr<TypesetLine> line, QString text)
    : m_line(std::move(line)), m_lineWidth(m_line->width()), m_text(std::move(text)) {
    needsDisplayOnBoundsChange = true;
}

// With height 40, ascent 15 and descent 5 this gives 5 + 20 * 0.5 = 15.
double PrompterLineLayer::baselineY() const {
    return m_line->descent() + (frame().height() - m_line->ascent() - m_line->descent()) * 0.5;
}

std::optional<QRectF> PrompterLineLayer::wordRect(int k) const {
    // Words as half-open ranges of UTF-16 indices, cut at every U+0020.
    int start = -1;
    int end = -1;
    int found = -1;
    const int count = int(m_text.size());
    int begin = -1;
    // Running one past the end closes a last word that has no space after it. In "ab cd", i = 2
    // ends word 0 as [0, 2) and i = 5 ends word 1 as [3, 5).
    for (int i = 0; i <= count; ++i) {
        const bool space = i == count || m_text.at(i) == QChar(0x0020);
        if (!space) {
            if (begin < 0) begin = i;
        } else if (begin >= 0) {
            if (++found == k) {
                start = begin;
                end = i;
                break;
            }
            begin = -1;
        }
    }
    if (k < 0 || start < 0) return std::nullopt;
    const auto extent = m_line->span(start, end);
    if (!extent) return std::nullopt;
    const auto [minX, maxX] = *extent;
    return QRectF(minX + (frame().width() - m_lineWidth) * 0.5, baselineY(), maxX - minX, m_line->ascent());
}

void PrompterLineLayer::display() {
    const QSizeF size = frame().size();
    const QSize pixels(int(std::ceil(size.width() * contentsScale)), int(std::ceil(size.height() * contentsScale)));
    if (pixels.isEmpty()) {
        contents = QImage();
        return;
    }
    QImage text(pixels, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    {
        QPainter painter(&text);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.scale(contentsScale, contentsScale);
        // y down inside the image: the baseline sits baselineY() above the bottom edge.
        m_line->draw(painter, (size.width() - m_lineWidth) * 0.5, size.height() - baselineY());
    }
    // The shadow: the text's alpha blurred by 2 pt, black at 80 %, under the text.
    QImage shadow = text;
    {
        QPainter painter(&shadow);
        // SourceIn scales the fill by the alpha already there, so the area around the glyphs stays
        // transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shadow.rect(), QColor::fromRgbF(0, 0, 0, 0.8f));
    }
    ImageBlur::gaussian(shadow, 2 * contentsScale / 2);
    {
        QPainter painter(&shadow);
        painter.drawImage(0, 0, text);
    }
    contents = std::move(shadow);
}
