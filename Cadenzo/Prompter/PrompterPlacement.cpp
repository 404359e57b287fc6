/*
 * Turns the stored prompter settings and the screen layout into the panel's frame, and writes a
 * finished resize back. The width limits and the placement both go through prompterScreen(), so
 * they agree on which screen and housing count. Stored values are checked as they are read, with
 * defaults in place of unusable ones. During a drag, sizes travel only as NotchResizeDrag signals;
 * the settings change on commit.
 */
#include "PrompterPlacement.h"

#include "Platform/SettingsChanges.h"

#include <QFontMetricsF>
#include <QSettings>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

const QString kFontSize = QStringLiteral("prompter.fontSize");
const QString kVisibleLines = QStringLiteral("prompter.visibleLines");
const QString kCountdown = QStringLiteral("prompter.countdown");
const QString kScreen = QStringLiteral("prompter.screen");
const QString kBodyWidth = QStringLiteral("prompter.notchBodyWidth");

constexpr double kNoHousingMinimum = 290;
constexpr double kHousingMargin = 90;
constexpr double kAutomaticFactor = 2.2;
constexpr double kNoHousingAutomatic = 440;
constexpr double kPanelSides = 68;
constexpr double kBelowLines = 10 + 14;
constexpr int kFewestCharacters = 12;

// A missing key and a value that is not a number both give `absent`.
double storedDouble(const QSettings& settings, const QString& key, double absent) {
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    return ok ? value : absent;
}

std::optional<QRectF> housing(const std::optional<ScreenDescription>& screen) {
    if (!screen) return std::nullopt;
    return notchFrame(topEdge(*screen)).notch;
}

}  // namespace

PrompterSettings prompterSettings() {
    const QSettings settings;
    PrompterSettings result;
    const double size = storedDouble(settings, kFontSize, 0);
    result.fontSize = size > 0 ? size : 18;
    const double lines = storedDouble(settings, kVisibleLines, 0);
    // A value out of range falls back to 2 instead of the nearest limit: 9 gives 2, while 2.5 is
    // kept.
    result.visibleLines = (lines >= 1 && lines <= 8) ? lines : 2;
    // 0 is a valid countdown, so contains() tells it from a missing key; here out-of-range values
    // are clamped, 15 to 10.
    result.countdown = settings.contains(kCountdown) ? std::clamp(settings.value(kCountdown).toInt(), 0, 10) : 3;
    return result;
}

// A chosen number that matches no connected screen falls through to the automatic choice: the
// first screen with a top inset, then the main one.
std::optional<ScreenDescription> prompterScreen(const ScreenInfo& screens) {
    const QList<ScreenDescription> list = screens.screens();
    const int chosen = QSettings().value(kScreen, 0).toInt();
    if (chosen != 0) {
        for (const ScreenDescription& screen : list)
            if (screen.number == chosen) return screen;
    }
    for (const ScreenDescription& screen : list)
        if (screen.safeAreaTopInset > 0) return screen;
    return screens.mainScreen();
}

ScreenTopEdge topEdge(const ScreenDescription& screen) {
    return ScreenTopEdge{screen.frame, screen.visibleFrame, screen.safeAreaTopInset, screen.auxiliaryTopLeftArea,
                         screen.auxiliaryTopRightArea};
}

double minimumBodyWidth(const ScreenInfo& screens) {
    const auto notch = housing(prompterScreen(screens));
    return notch ? notch->width() + kHousingMargin : kNoHousingMinimum;
}

// For a housing 200 wide the automatic width is 440 and the minimum 290, so a stored 250 gives
// 290. Without a screen, a missing stored width also ends at the minimum.
double defaultBodyWidth(const ScreenInfo& screens) {
    double stored = storedDouble(QSettings(), kBodyWidth, 0);
    const double minimum = minimumBodyWidth(screens);
    if (const auto screen = prompterScreen(screens)) {
        const auto notch = housing(screen);
        const double automatic = notch ? notch->width() * kAutomaticFactor : kNoHousingAutomatic;
        if (!(stored > 0)) stored = automatic;
    }
    return std::max(minimum, stored);
}

// Estimates from the average advance of a mixed sample, spaces included: at an average of 9, a
// width of 300 gives 33 characters, and a width of 80 gives 12 instead of 8.
int charactersPerLine(FontRegistry::Family family, double width, double fontSize, double weight) {
    static const QString sample = QString::fromUtf8("שלום לכולם ותודה שהצטרפתם היום API 2027 15%");
    QTextLayout layout(sample, FontRegistry::font(family, fontSize, weight));
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double lineWidth = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        lineWidth = line.naturalTextWidth();
    }
    layout.endLayout();
    // The floor of 1 keeps the division below valid when no line could be laid out.
    const double average = std::max(lineWidth / double(sample.size()), 1.0);
    const double fitting = std::trunc(width / average);
    return fitting > kFewestCharacters ? int(fitting) : kFewestCharacters;
}

// With a housing 200 by 32, font size 18, spacing 1.5, two lines and a body of 440, the frame is
// 508 wide, if the screen allows it, and 32 + 2 * 27 + 24 = 110 high.
std::optional<NotchPanelPlacement> placePanel(const ScreenInfo& screens, std::optional<double> bodyWidth,
                                              double visibleLines, double fontSize, double lineSpacing) {
    const auto screen = prompterScreen(screens);
    if (!screen) return std::nullopt;
    const ScreenNotchMetrics g = notchFrame(topEdge(*screen));
    NotchPanelPlacement placement;
    placement.topInset = g.notch ? g.notch->height() : 0;
    placement.cutoutWidth = g.notch ? g.notch->width() : 0;
    const double body = bodyWidth ? *bodyWidth : defaultBodyWidth(screens);
    const double lineHeight = std::ceil(fontSize * lineSpacing);
    const double height = placement.topInset + visibleLines * lineHeight + kBelowLines;
    const double width = std::min(g.frame.width(), body + kPanelSides);
    const double centre = g.notch ? g.notch->center().x() : g.frame.center().x();
    // Screen coordinates are y-up, so the top edge is y plus height and the rectangle's y is the
    // panel's bottom.
    const double top = g.frame.y() + g.frame.height();
    placement.frame = QRectF(std::round(centre - width / 2), top - height, std::round(width), height);
    return placement;
}

NotchResize resizeNotch(const ScreenInfo& screens, double width, double lines, bool commit, NotchDimension dragged) {
    NotchResize result;
    result.bodyWidth = std::max(minimumBodyWidth(screens), width);
    // Fractions pass through during the drag so the panel can follow it; on commit 2.4 becomes 2
    // and 0.3 becomes 1.
    result.visibleLines = commit ? std::max(std::round(lines), 1.0) : lines;
    const bool widthDragged = dragged == NotchDimension::width;
    if (!commit) {
        if (widthDragged) emit NotchResizeDrag::instance().widthDragged(result.bodyWidth);
        else emit NotchResizeDrag::instance().linesDragged(result.visibleLines);
        return result;
    }
    // Only the dragged dimension is stored: saving the width after a height drag would replace the
    // automatic width with a fixed one.
    const QString& key = widthDragged ? kBodyWidth : kVisibleLines;
    QSettings().setValue(key, widthDragged ? result.bodyWidth : result.visibleLines);
    // Announced after the write, so a listener that reads the settings in response finds the new
    // value.
    SettingsChanges::announce({key});
    return result;
}

// One shared sender, created on first use, so listeners can connect before any drag starts.
NotchResizeDrag& NotchResizeDrag::instance() {
    static NotchResizeDrag drag;
    return drag;
}
