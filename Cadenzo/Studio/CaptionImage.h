#pragma once

#include "Caption.h"
#include "ExportSettings.h"
#include "Framing.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QStringView>

#include <optional>
#include <vector>

// The captions burned into the film's picture: where and how large they are drawn, when each
// is on the picture, and their images. The export draws them over every frame (see
// CaptionImageOverlays.h).
namespace StudioExporter {

// Where captions go on a picture of the render size, by the film's aspect.
struct CaptionLayout {
    double fontSize = 0.0;       // points of the caption, before the images' doubling
    double maxWidth = 0.0;       // the widest caption, in pixels of the picture
    double bottom = 0.0;         // pixels between the caption's bottom and the picture's bottom edge
    double bandLeft = 0.0;       // captions are centred in the band from bandLeft, bandWidth wide
    double bandWidth = 0.0;

    friend bool operator==(const CaptionLayout&, const CaptionLayout&) = default;
};

// Vertical (9:16): font 6.6 % of the shorter side, 20 % of the height above the bottom, at
// most 80 % of the width, centred in the band from 6 % of the width, 82 % wide. Every other
// aspect: font 5.6 %, 8 % above the bottom, at most 86 % of the width, centred in the
// picture. The font is never smaller than 22 points.
CaptionLayout captionLayout(QSize renderSize, Framing::Aspect aspect);

// A word of a line: (start, length) in UTF-16 units.
struct WordRange {
    int location = 0;
    int length = 0;

    friend bool operator==(const WordRange&, const WordRange&) = default;
};

// The runs of characters other than U+0020 (space) in the line, in order.
std::vector<WordRange> wordRanges(QStringView line);

// The words of a caption over all its lines, as the brand style times them: pieces between
// spaces of each line without its directional isolates.
int captionWordCount(const Caption& caption);

// One image of a caption on the film: the caption (by its place in the list), the word it
// highlights (brand style), and when it is on the picture: [begin, begin + duration).
struct CaptionLayer {
    int caption = 0;
    std::optional<int> highlight;
    double begin = 0.0;
    double duration = 0.0;

    double end() const { return begin + duration; }
    friend bool operator==(const CaptionLayer&, const CaptionLayer&) = default;
};

// Everything the film needs to draw its captions.
struct CaptionTool {
    QSize renderSize;
    ExportSettings::CaptionStyle style = ExportSettings::CaptionStyle::clean;
    CaptionLayout layout;
    QList<Caption> captions;
    // In caption order; later layers lie over earlier ones.
    std::vector<CaptionLayer> layers;

    // The layer's image, drawn at twice its size on the picture; null when it cannot be made
    // (the layer is then left out).
    QImage image(const CaptionLayer& layer) const;
    // The images of one caption (by its place in the list) with each of `highlights`, in that
    // order, as image() draws them; cheaper than one by one, as the lines are laid out and
    // their shadows made once.
    std::vector<QImage> images(int caption, const std::vector<std::optional<int>>& highlights) const;
    // Where an image of `imagePixels` lies on the picture, in pixels with the origin at the
    // picture's top-left corner: half the image's size, centred as the layout says, its bottom
    // `layout.bottom` above the picture's bottom edge.
    QRectF frame(QSize imagePixels) const;
};

// The layers of the captions: for the brand style, when a caption's word times match its
// words, one layer per word, from that word's start (not before the caption's) to the next
// word's (the last to the caption's end), highlighting the word; otherwise one layer per
// caption for its time. A layer lasts at least 0.04 s; one that would not start before it
// ends is left out.
CaptionTool captionTool(QSize renderSize, const QList<Caption>& captions, Framing::Aspect aspect,
                        ExportSettings::CaptionStyle style);

// The caption's image at twice the size of `fontSize` (Heebo medium): its lines centred under
// each other, each in its own reading direction (right to left for a line without letters),
// paper-white with a soft shadow, or navy on a rounded paper box for the box style; with
// `highlight`, that word (counted over all lines) on a magenta rounded rectangle. A line
// wider than `maxWidth` makes the whole caption smaller, down to 12 points and no further.
// Null when the image would have no width.
QImage captionImage(const Caption& caption, ExportSettings::CaptionStyle style, std::optional<int> highlight,
                    double fontSize, double maxWidth);

}  // namespace StudioExporter
