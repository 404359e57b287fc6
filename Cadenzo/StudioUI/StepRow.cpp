/*
 * Paints a whole step row by hand: a number badge, the title, a few preview lines, the take count
 * and a star. The layout is computed twice, in heightForWidth() for the parent's layout and in
 * paintEvent() for drawing, and the two must add up the same parts in the same order. Both rely on
 * textWidth() and previewLines(), so they break the text alike. Positions are worked out left to
 * right and mirrored by visual() at the end. When show() brings a different take count, an
 * animation drives m_roll from 0 to 1 and repaints the row on each step.
 */
#include "StepRow.h"

#include "StepListContent.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/PressScale.h"
#include "InterfaceKit/SymbolImage.h"
#include "InterfaceKit/Tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Measuring and painting both get their fonts from these functions; a font changed in just one of
// the two places would clip the text or leave gaps.
QFont titleFont() { return FontRegistry::font(FontRegistry::Family::heebo, 14, 500); }
QFont previewFont() { return FontRegistry::font(FontRegistry::Family::heebo, 12, 400); }
QFont takesFont() { return FontRegistry::font(FontRegistry::Family::heebo, 12, 500); }
QFont numberFont() { return FontRegistry::font(FontRegistry::Family::heebo, 12, 600); }

// The star is drawn at the size of caption text.
constexpr double kStarSide = 11;

}  // namespace

// The previous take count starts equal to the current one, so a new row has no change to roll.
StepRow::StepRow(const RecordingStep& step, int index, bool selected, QWidget* parent)
    : QAbstractButton(parent),
      m_step(step),
      m_index(index),
      m_selected(selected),
      m_preview(StepListContent::preview(step.text)),
      m_previousTakes(int(step.takes.size())),
      m_rollAnimation(new QVariantAnimation(this)),
      m_press(new PressScale(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QSizePolicy policy = sizePolicy();
    // Tells the layout to ask heightForWidth(), because a narrower row may need more preview
    // lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_rollAnimation->setStartValue(0.0);
    m_rollAnimation->setEndValue(1.0);
    m_rollAnimation->setDuration(Tokens::quick.durationMs());
    m_rollAnimation->setEasingCurve(Tokens::quick.easing());
    connect(m_rollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_roll = value.toDouble();
        update();
    });
    // The number and title are only painted, so assistive tools learn them from this name.
    setAccessibleName(numberText() + QLatin1Char(' ') + m_step.title);
}

// Compares the new step with the old one before overwriting it. This overload hides
// QWidget::show() for callers holding a StepRow.
void StepRow::show(const RecordingStep& step, int index, bool selected) {
    const int before = int(m_step.takes.size());
    const bool textChanged = step.text != m_step.text || step.title != m_step.title;
    m_step = step;
    m_index = index;
    m_selected = selected;
    if (textChanged) {
        m_preview = StepListContent::preview(step.text);
        // The number of preview lines may differ now, so the layout has to ask for the height
        // again.
        updateGeometry();
    }
    // From 2 takes to 3, m_previousTakes becomes 2 and the roll runs from "2" to "3". A change
    // during a roll stops it and starts over from the count just replaced.
    if (int(step.takes.size()) != before) {
        m_previousTakes = before;
        m_rollAnimation->stop();
        m_roll = 0;
        m_rollAnimation->start();
    }
    // Set on every call, as the index can change while the title stays the same.
    setAccessibleName(numberText() + QLatin1Char(' ') + m_step.title);
    update();
}

QString StepRow::numberText() const { return StepListContent::number(m_index); }

QString StepRow::takesText() const { return StepListContent::takes(int(m_step.takes.size())); }

double StepRow::takesOpacity() const { return m_step.takes.isEmpty() ? 0.6 : 0.95; }

bool StepRow::showsStar() const { return StepListContent::hasStarredTake(m_step); }

bool StepRow::isRollingTakes() const { return m_rollAnimation->state() == QAbstractAnimation::Running; }

// What remains beside the badge after padding and gaps; a star costs a further gap and its 11
// points. The floor of 1 keeps the width positive for text layout when the row is very narrow.
double StepRow::textWidth(int rowWidth) const {
    double width = rowWidth - 2 * kPadding - kBadgeSide - kSpacing;
    if (showsStar()) width -= kSpacing + kStarSide;
    return std::max(1.0, width);
}

// Breaks the preview at words into at most kPreviewLines lines; an empty preview gives no lines.
// The layout object is used for measuring only, the drawing being done in paintEvent().
QStringList StepRow::previewLines(double width) const {
    QStringList lines;
    if (m_preview.isEmpty()) return lines;
    QTextLayout layout(m_preview, previewFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == kPreviewLines - 1) {
            // The last line allowed takes the rest, cut with an ellipsis.
            const QString rest = m_preview.mid(line.textStart());
            // Elides everything from this line's start, not just the part that fitted, so the
            // ellipsis appears only if text is really left over.
            lines << QFontMetricsF(previewFont()).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << m_preview.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int StepRow::heightForWidth(int width) const {
    // An empty preview still counts as one line, just as paintEvent() moves down by one, so rows
    // without text are no shorter than those with a single line.
    const double lines = std::max<qsizetype>(1, previewLines(textWidth(width)).size());
    const double column = QFontMetricsF(titleFont()).height() + kLineSpacing +
                          lines * QFontMetricsF(previewFont()).lineSpacing() + kLineSpacing +
                          QFontMetricsF(takesFont()).height();
    // The badge sets the height if the text column is lower. Rounding up avoids cutting off a
    // fraction of the last line.
    return int(std::ceil(2 * kPadding + std::max(kBadgeSide, column)));
}

QSize StepRow::sizeHint() const {
    // Guards against a tiny width before the first layout: 120 is treated as 200, while 320 is
    // used as it is.
    const int width = std::max(200, this->width());
    return QSize(width, heightForWidth(width));
}

// Mirrors a box for right-to-left interfaces: in a row 300 wide, a box from 16 to 36 moves to x =
// 300 - 36 = 264 and keeps its width.
QRectF StepRow::visual(const QRectF& rect) const {
    if (!isRightToLeft()) return rect;
    return QRectF(width() - rect.right(), rect.y(), rect.width(), rect.height());
}

void StepRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setOpacity(m_press->opacity());
    if (m_selected)
        painter.fillPath(GlassPanel::roundedRect(QRectF(rect()), kCornerRadius), Tokens::paper.color(kSelectedOpacity));

    // Lines sit at the interface's leading edge; each reads in its own text's direction, so an
    // English step keeps its full stop at the end in a Hebrew interface.
    const Qt::Alignment leading = Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    // The absolute alignment keeps Qt from swapping left and right for a line whose own text runs
    // the other way.
    const auto drawLine = [&](const QRectF& box, const QString& line) {
        QTextOption option(leading | Qt::AlignVCenter);
        option.setTextDirection(Qt::LayoutDirectionAuto);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(box, line, option);
    };
    const QColor paper = Tokens::paper.color();

    // The number badge.
    const QRectF badge = visual(QRectF(kPadding, kPadding, kBadgeSide, kBadgeSide));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Tokens::paper.color(m_selected ? 0.95 : 0.18));
    painter.drawEllipse(badge);
    painter.setFont(numberFont());
    painter.setPen((m_selected ? Tokens::navy : Tokens::paper).color());
    painter.drawText(badge, Qt::AlignCenter, numberText());

    // The text column.
    const double x = kPadding + kBadgeSide + kSpacing;
    // The same width heightForWidth() used, so the lines drawn are the lines measured.
    const double columnWidth = textWidth(width());
    double y = kPadding;
    painter.setPen(paper);
    painter.setFont(titleFont());
    const QFontMetricsF titleMetrics(titleFont());
    drawLine(visual(QRectF(x, y, columnWidth, titleMetrics.height())),
             titleMetrics.elidedText(m_step.title, Qt::ElideRight, columnWidth));
    y += titleMetrics.height() + kLineSpacing;

    painter.setFont(previewFont());
    const QFontMetricsF previewMetrics(previewFont());
    const QStringList lines = previewLines(columnWidth);
    painter.save();
    // Multiplied with the current value so that the press effect still shows; restore() brings
    // back the plain press opacity for the take count.
    painter.setOpacity(painter.opacity() * 0.8);
    for (const QString& line : lines) {
        drawLine(visual(QRectF(x, y, columnWidth, previewMetrics.height())), line);
        y += previewMetrics.lineSpacing();
    }
    if (lines.isEmpty()) y += previewMetrics.lineSpacing();
    painter.restore();
    y += kLineSpacing;

    painter.setFont(takesFont());
    const QFontMetricsF takesMetrics(takesFont());
    const QRectF takesBox = visual(QRectF(x, y, columnWidth, takesMetrics.height()));
    const double opacity = painter.opacity() * takesOpacity();
    if (m_roll >= 1) {
        painter.setOpacity(opacity);
        drawLine(takesBox, takesText());
    } else {
        // More takes roll up, fewer roll down.
        const double travel = takesMetrics.height() * 0.6 * (int(m_step.takes.size()) > m_previousTakes ? -1 : 1);
        // With a line height of 15, going from 2 to 3 gives a travel of -9. Halfway, the old count
        // is 4.5 above its place and the new one 4.5 below, both at half strength; at the end the
        // new count sits exactly in the box.
        painter.save();
        // Clips the moving texts to their line, with 2 to spare above and below, so they do not
        // run over the preview.
        painter.setClipRect(takesBox.adjusted(0, -2, 0, 2));
        painter.setOpacity(opacity * (1 - m_roll));
        drawLine(takesBox.translated(0, travel * m_roll), StepListContent::takes(m_previousTakes));
        painter.setOpacity(opacity * m_roll);
        drawLine(takesBox.translated(0, -travel * (1 - m_roll)), takesText());
        painter.restore();
    }
    // Drops the take count's dimming, so the star follows the press effect alone.
    painter.setOpacity(m_press->opacity());

    if (showsStar()) {
        const double scale = std::max(2.0, devicePixelRatioF());
        const QImage star = SymbolImage::make(QStringLiteral("star.fill"), kStarSide, Tokens::peach.color(), scale);
        const QRectF box = visual(QRectF(width() - kPadding - kStarSide, kPadding + 2, kStarSide, kStarSide));
        painter.drawImage(box, star);
    }
}
