/*
 * Lays captions out over a picture and paints them as images with twice the pixels they cover
 * there. captionTool() works out the layout and the timed layers: one for a caption or, in the
 * brand style, one for each word that lasts. image() and images() paint through captionImages(),
 * and frame() gives the place on the picture, halving the pixels again. A highlight is a word
 * number counted from 0 across all lines of its caption, so counting and painting must split words
 * alike.
 */
#include "CaptionImage.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/ImageBlur.h"
#include "InterfaceKit/Tokens.h"
#include "Prompter/TypesetLine.h"
#include "Scripts/TextDirection.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace StudioExporter {

namespace {

constexpr double kSmallestFontSize = 12.0;
// Aims 2 % below the exact fit, so that a small deviation in the text's width at the new size does
// not call for another round.
constexpr double kShrinkMargin = 0.98;
constexpr double kShortestLayerSeconds = 0.04;
constexpr double kFontWeight = 500.0;
// The shadow under paper-white text: moved 2 pixels down, blurred over 12 pixels (a Gaussian
// of half that deviation), black at 85 %.
constexpr double kShadowOffset = 2.0;
constexpr double kShadowSigma = 6.0;
constexpr double kShadowOpacity = 0.85;

// The image's measures for a font of `px` pixels (the doubled font size).
struct Metrics {
    double hPad;
    double vPad;
    double lineHeight;

    explicit Metrics(double px) : hPad(0.6 * px), vPad(0.35 * px), lineHeight(1.3 * px) {}
};

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    // A radius beyond half a side is held to it, so a narrow rectangle gets round ends.
    radius = std::min({radius, rect.width() * 0.5, rect.height() * 0.5});
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// The soft shadow of `blackLine` (set in black) at (x, baseline) of an image `imageWidth`
// wide: a band of the image's width, blurred, to be drawn at `top` (moved down already).
struct Shadow {
    QImage band;
    double top = 0.0;
};

Shadow shadowOf(const TypesetLine& blackLine, double x, double baseline, int imageWidth) {
    // Three deviations, 18 pixels, leave the blur room to fade out before the band's edge.
    const double margin = 3.0 * kShadowSigma;
    // Rounded down to a whole row; the extra row in the height makes up for the fraction.
    const double top = std::floor(baseline - blackLine.ascent() - margin);
    const int height = int(std::ceil(blackLine.ascent() + blackLine.descent() + 2.0 * margin)) + 1;
    QImage band(imageWidth, height, QImage::Format_ARGB32_Premultiplied);
    // Without memory the band stays null, and the caller then draws the text without a shadow.
    if (band.isNull()) return {};
    band.fill(Qt::transparent);
    {
        // The painter lives in this block only, so it has let go of the band before the blur
        // changes the pixels.
        QPainter bandPainter(&band);
        bandPainter.setRenderHint(QPainter::Antialiasing);
        bandPainter.setRenderHint(QPainter::TextAntialiasing);
        blackLine.draw(bandPainter, x, baseline - top);
    }
    ImageBlur::gaussian(band, kShadowSigma);
    return {std::move(band), top + kShadowOffset};
}

// The images of one caption, one per highlight asked for; the lines are laid out and their
// shadows blurred once for all of them.
std::vector<QImage> captionImages(const Caption& caption, ExportSettings::CaptionStyle style,
                                  const std::vector<std::optional<int>>& highlights, double fontSize,
                                  double maxWidth) {
    const bool boxed = style == ExportSettings::CaptionStyle::box;
    // Everything below is measured in the image's doubled pixels, while fontSize and maxWidth are
    // in the picture's.
    const double px = 2.0 * fontSize;
    const Metrics metrics(px);
    const QFont font = FontRegistry::font(FontRegistry::Family::heebo, px, kFontWeight);
    const QColor textColor = (boxed ? Tokens::navy : Tokens::paper).color();

    std::vector<std::unique_ptr<TypesetLine>> lines;
    double widest = 0.0;
    for (const QString& text : caption.lines) {
        const TextDirection direction =
            TextDirection::detectDirection(TextDirection::stripBidiIsolates(text), TextDirection::rtl);
        lines.push_back(attributedLine(text, direction, font, textColor));
        widest = std::max(widest, lines.back()->width());
    }
    const double imageWidth = widest + 2.0 * metrics.hPad;
    // Too wide a caption is set again in a smaller font. At size 40, a widest line of 1200 and a
    // maxWidth of 500, the image would be 1296 wide against 1000 allowed, so the size becomes 40 *
    // 904 / 1200 * 0.98, about 29.5. Each round shrinks the font and 12 ends the rounds, so a
    // caption at that size may stay wider than maxWidth.
    if (2.0 * maxWidth < imageWidth && fontSize > kSmallestFontSize && widest > 0.0) {
        const double smaller = fontSize * (2.0 * maxWidth - 2.0 * metrics.hPad) / widest * kShrinkMargin;
        return captionImages(caption, style, highlights, std::max(smaller, kSmallestFontSize), maxWidth);
    }
    // There is one slot for each highlight from here on; a slot stays a null image if nothing can
    // be painted.
    std::vector<QImage> images(highlights.size());
    if (!(imageWidth > 0.0)) return images;
    const double imageHeight = 2.0 * metrics.vPad + metrics.lineHeight * double(lines.size());
    const QSize pixels{int(imageWidth), int(imageHeight)};
    if (pixels.isEmpty()) return images;

    // Each line's place, words and shadow.
    struct Placed {
        double x = 0.0;
        double baseline = 0.0;
        std::vector<WordRange> words;
        Shadow shadow;
    };
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TypesetLine& line = *lines[i];
        Placed place;
        place.x = (imageWidth - line.width()) * 0.5;
        // Line i's baseline lies 0.28 of a line above the bottom of its line box, counted down
        // from the top padding.
        place.baseline = metrics.vPad + metrics.lineHeight * double(i + 1) - 0.28 * metrics.lineHeight;
        // Taken from the typeset line's own text, so that the positions fit its span().
        place.words = wordRanges(line.text());
        if (!boxed) {
            // The shadow needs a line set in black, because blurring keeps the text's colour.
            const auto black = attributedLine(line.text(), line.direction(), font, Qt::black);
            place.shadow = shadowOf(*black, place.x, place.baseline, pixels.width());
        }
        placed.push_back(std::move(place));
    }

    for (std::size_t n = 0; n < highlights.size(); ++n) {
        const std::optional<int> highlight = highlights[n];
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) continue;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (boxed) fillRounded(painter, QRectF(0, 0, imageWidth, imageHeight), 1.6 * metrics.vPad, Tokens::paper.color());
        // Turns the caption's word number into one of the line: with lines of 3 and 2 words,
        // highlight 4 is word 1 of the second line.
        int wordsBefore = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TypesetLine& line = *lines[i];
            const Placed& place = placed[i];
            if (highlight && *highlight >= wordsBefore && *highlight < wordsBefore + int(place.words.size())) {
                const WordRange& word = place.words[std::size_t(*highlight - wordsBefore)];
                if (const auto span = line.span(word.location, word.location + word.length)) {
                    const double height = 0.92 * metrics.lineHeight;
                    // The patch reaches from 0.70 of a line above the baseline to 0.22 below it.
                    // The line box reaches from 0.72 above to 0.28 below, so the patch stays
                    // inside its own line.
                    const QRectF rect(place.x + span->first - 0.45 * metrics.vPad,
                                      place.baseline + 0.22 * metrics.lineHeight - height,
                                      span->second - span->first + 0.9 * metrics.vPad, height);
                    fillRounded(painter, rect, 0.3 * height, Tokens::magenta.color());
                }
            }
            wordsBefore += int(place.words.size());
            // The order matters: the shadow falls on the highlight patch, and the text lies on top
            // of both.
            if (!place.shadow.band.isNull()) {
                painter.save();
                painter.setOpacity(kShadowOpacity);
                painter.drawImage(QPointF(0.0, place.shadow.top), place.shadow.band);
                painter.restore();
            }
            line.draw(painter, place.x, place.baseline);
        }
        // Painting must have ended before the image is moved away from under the painter.
        painter.end();
        images[n] = std::move(image);
    }
    return images;
}

}  // namespace

CaptionLayout captionLayout(QSize renderSize, Framing::Aspect aspect) {
    const double width = renderSize.width();
    const double height = renderSize.height();
    const double shorter = std::min(width, height);
    CaptionLayout layout;
    if (aspect == Framing::Aspect::vertical) {
        // A picture of 1080 by 1920 gets a font of 71.28, 384 pixels free below and a width of up
        // to 864. The band runs from 6 % to 88 % of the width, so captions sit a little left of
        // the middle. The floor of 22 takes over when the shorter side is under about 333 pixels.
        layout.fontSize = std::max(0.066 * shorter, 22.0);
        layout.bottom = 0.2 * height;
        layout.maxWidth = 0.8 * width;
        layout.bandLeft = 0.06 * width;
        layout.bandWidth = 0.82 * width;
    } else {
        // A picture of 1920 by 1080 gets a font of 60.48 and 86.4 pixels free below, centred on
        // the full width.
        layout.fontSize = std::max(0.056 * shorter, 22.0);
        layout.bottom = 0.08 * height;
        layout.maxWidth = 0.86 * width;
        layout.bandLeft = 0.0;
        layout.bandWidth = width;
    }
    return layout;
}

std::vector<WordRange> wordRanges(QStringView line) {
    std::vector<WordRange> ranges;
    int start = -1;
    // Runs one step past the end, which counts as a blank and so closes the last word: "ab cd"
    // gives (0, 2) and (3, 2).
    for (int i = 0; i <= int(line.size()); ++i) {
        const bool space = i == int(line.size()) || line[i] == u' ';
        if (!space && start < 0) start = i;
        if (space && start >= 0) {
            ranges.push_back({start, i - start});
            start = -1;
        }
    }
    return ranges;
}

int captionWordCount(const Caption& caption) {
    int count = 0;
    for (const QString& line : caption.lines)
        count += int(TextDirection::stripBidiIsolates(line).split(u' ', Qt::SkipEmptyParts).size());
    return count;
}

QImage CaptionTool::image(const CaptionLayer& layer) const {
    // A layer whose caption number is out of range gives a null image.
    if (layer.caption < 0 || layer.caption >= captions.size()) return QImage();
    return captionImage(captions[layer.caption], style, layer.highlight, layout.fontSize, layout.maxWidth);
}

QRectF CaptionTool::frame(QSize imagePixels) const {
    // Half the pixels, as the image is painted at double size. An image 200 pixels high on a
    // picture of 1080 with 86.4 free below has its top at 893.6.
    const double width = imagePixels.width() / 2.0;
    const double height = imagePixels.height() / 2.0;
    const double x = layout.bandLeft + (layout.bandWidth - width) * 0.5;
    // The layout measures up from the picture's bottom edge; the picture's rows run down.
    const double top = renderSize.height() - layout.bottom - height;
    return QRectF(x, top, width, height);
}

CaptionTool captionTool(QSize renderSize, const QList<Caption>& captions, Framing::Aspect aspect,
                        ExportSettings::CaptionStyle style) {
    CaptionTool tool;
    tool.renderSize = renderSize;
    tool.style = style;
    tool.layout = captionLayout(renderSize, aspect);
    tool.captions = captions;
    for (int index = 0; index < captions.size(); ++index) {
        const Caption& caption = captions[index];
        const int words = captionWordCount(caption);
        auto add = [&](std::optional<int> highlight, double from, double to) {
            // Drops empty and reversed spans, such as a word that starts together with the next
            // one, and also times that are not numbers.
            if (!(from < to)) return;
            tool.layers.push_back({index, highlight, from, std::max(to - from, kShortestLayerSeconds)});
        };
        // Words can be highlighted only if there is one start time for each word shown. If the
        // counts differ, the caption gets a single layer without a highlight.
        if (style == ExportSettings::CaptionStyle::brand && words > 0 && caption.wordStarts.size() == words) {
            for (int word = 0; word < words; ++word) {
                // A start before the caption's own is held to it. Each word lasts until the next
                // one starts and the last until the caption ends: starts of 1.0 and 1.4 with an
                // end of 2.0 give 1.0 to 1.4 and 1.4 to 2.0.
                const double from = std::max(caption.wordStarts[word], caption.start);
                const double to = word + 1 < words ? std::max(caption.wordStarts[word + 1], caption.start) : caption.end;
                add(word, from, to);
            }
        } else {
            add(std::nullopt, caption.start, caption.end);
        }
    }
    return tool;
}

QImage captionImage(const Caption& caption, ExportSettings::CaptionStyle style, std::optional<int> highlight,
                    double fontSize, double maxWidth) {
    // One highlight, even an empty one, gives a list of one image, so front() is valid.
    return captionImages(caption, style, {highlight}, fontSize, maxWidth).front();
}

std::vector<QImage> CaptionTool::images(int caption, const std::vector<std::optional<int>>& highlights) const {
    // The result has one null image for each highlight here too, so callers can index it the same
    // way.
    if (caption < 0 || caption >= captions.size()) return std::vector<QImage>(highlights.size());
    return captionImages(captions[caption], style, highlights, layout.fontSize, layout.maxWidth);
}

}  // namespace StudioExporter
