// prompter-render: draws the prompter offscreen into a PNG file.
//
//   prompter-render --text "שלום לכולם" --mode notch --width 440 --lines 3 --out prompter.png
//   prompter-render --script talk.txt --reveal 0.2 --energy 0.7 --underline 0,2 --out open.png
#include "../Support/StillScene.h"

#include "Prompter/LineLayout.h"
#include "Prompter/PrompterEngine.h"
#include "Prompter/PrompterView.h"
#include "Scripts/TextDirection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {

// Hands back 2 instead of exiting, so main() can write `return fail(...)` and its locals are still
// destroyed on the way out.
int fail(const QString& message) {
    std::fprintf(stderr, "prompter-render: %s\n", qPrintable(message));
    return 2;
}

}  // namespace

// Works in a fixed order: size the view, lay out its layers, break the script to the resulting
// text width, play the voice frames, set the reading position, then the reveal. Underline,
// countdown, badge and hover are put on top just before the image is taken.
int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // first. A non-empty value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Draws the prompter into a PNG file."));
    parser.addHelpOption();
    const QCommandLineOption script({"s", "script"}, "Script text file (UTF-8).", "file");
    const QCommandLineOption text({"t", "text"}, "Script text given inline.", "text");
    const QCommandLineOption mode("mode", "notch or floating (default notch).", "mode", "notch");
    const QCommandLineOption width("width", "Body width in points: notch text body (view width − 68) or floating panel width.", "points", "440");
    const QCommandLineOption lines("lines", "Visible lines (notch; default 3).", "count", "3");
    const QCommandLineOption height("height", "Floating panel height in points (default 190).", "points", "190");
    const QCommandLineOption inset("inset", "Camera housing height in notch mode (default 32).", "points", "32");
    const QCommandLineOption cutout("cutout", "Camera housing width in notch mode (default 185).", "points", "185");
    const QCommandLineOption reveal("reveal", "open, closed, or seconds into an opening (e.g. 0.2), or close:<seconds>.", "state", "open");
    const QCommandLineOption offset("offset", "Reading position in lines (default 0).", "lines", "0");
    const QCommandLineOption energy("energy", "Voice level 0…1 heard for the last 3 s (default 0).", "level", "0");
    const QCommandLineOption underline("underline", "Underline word <line>,<word>.", "line,word");
    const QCommandLineOption countdown("countdown", "Seconds left of the start countdown.", "seconds");
    const QCommandLineOption hover("hover", "Show the icons and resize handles as under the pointer.");
    const QCommandLineOption badge("badge", "Deck badge text, such as 3/12.", "text");
    const QCommandLineOption scale("scale", "Device pixels per point (default 2).", "factor", "2");
    const QCommandLineOption fontSize("font-size", "Font size in points (default 18).", "points", "18");
    const QCommandLineOption background("background", "Colour behind the panel (default #6b7580; 'none' for transparent).", "colour", "#6b7580");
    const QCommandLineOption out({"o", "out"}, "PNG file to write.", "file", "prompter.png");
    parser.addOptions({script, text, mode, width, lines, height, inset, cutout, reveal, offset, energy, underline, countdown,
                       hover, badge, scale, fontSize, background, out});
    parser.process(app);

    QString body = parser.value(text);
    // A script file wins over --text when both are given.
    if (parser.isSet(script)) {
        QFile file(parser.value(script));
        if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        body = QString::fromUtf8(file.readAll());
    }
    if (body.trimmed().isEmpty()) return fail(QStringLiteral("give a script with --script or --text"));

    const bool floating = parser.value(mode) == QLatin1String("floating");
    if (!floating && parser.value(mode) != QLatin1String("notch")) return fail(QStringLiteral("mode is notch or floating"));
    const double bodyWidth = parser.value(width).toDouble();
    const double pixelScale = parser.value(scale).toDouble();
    // A width or scale that is no number has become 0 by now and is turned away here too.
    if (bodyWidth < 100 || pixelScale <= 0) return fail(QStringLiteral("width must be at least 100 and scale above 0"));

    // Time moves only where clock->time is advanced below, so the picture doesn't depend on how
    // long the run takes.
    auto clock = std::make_shared<StillClock>();
    PrompterEngine engine;
    PrompterView view(engine, clock);
    view.backingScaleOverride = pixelScale;
    PrompterStyle style;
    // Out-of-range sizes are pulled in rather than refused: 200 becomes 96, and text that is no
    // number becomes 8.
    style.fontSize = std::clamp(parser.value(fontSize).toDouble(), 8.0, 96.0);
    view.setStyle(style);
    view.setMode(floating ? PrompterView::Mode::floating : PrompterView::Mode::notch);
    // May be fractional: 2.5 shows two and a half lines. Anything below 1 counts as 1.
    const double visible = std::max(parser.value(lines).toDouble(), 1.0);
    if (floating) {
        view.resize(int(bodyWidth), int(std::max(parser.value(height).toDouble(), 120.0)));
    } else {
        view.setTopInset(parser.value(inset).toDouble());
        view.setCutoutWidth(parser.value(cutout).toDouble());
        view.setVisibleLines(visible);
        // Adds the 68 points around the text body, so 440 gives a view 508 wide. The height is
        // rounded up so that a fractional line height doesn't cut the last row: 147.5 becomes 148.
        view.resize(int(bodyWidth + 68), int(std::ceil(view.topInset() + visible * view.lineHeight() + 24)));
    }
    // Must come before textClip()->bounds() is read for the line length below.
    view.layoutLayers();

    // Characters per line from the face's average width over the script's own letters.
    const QFontMetricsF metrics(FontRegistry::font(style.family, style.fontSize, style.weight));
    // simplified() turns each run of spaces and line breaks into one space, so blank stretches
    // don't distort the average.
    const QString sample = body.left(400).simplified();
    // The sample is empty when the first 400 characters are all blank, even though the body isn't.
    // The inner max then avoids dividing by zero, and the outer one keeps the average at 1 or more
    // for the next division.
    const double average = std::max(metrics.horizontalAdvance(sample) / std::max<qsizetype>(sample.size(), 1), 1.0);
    // The factor 0.9 leaves room for lines with wider letters than average. A clip 400 wide with
    // an average of 7 gives 360 / 7, so 51 characters; narrow clips still get 12.
    const int perLine = std::max(int(0.9 * view.textClip()->bounds().width() / average), 12);
    engine.load(layoutLines(QStringView(body), perLine, TextDirection::detectDirection(body, TextDirection::rtl)), {});
    view.reloadLines();

    const double level = std::clamp(parser.value(energy).toDouble(), 0.0, 1.0);
    if (level > 0) {
        view.levelSource = std::make_shared<SteadyVoice>(level);
        // Both ends are included, so this makes 181 ticks, about 3.02 s. Small steps let the view
        // follow the voice frame by frame instead of in one jump.
        for (int frame = 0; frame <= 180; ++frame) {
            clock->time += 1.0 / 60;
            view.tick(clock->time);
        }
    }

    // The reading position, held where it is asked to be.
    engine.setOffset(parser.value(offset).toDouble());
    // Reads the offset back from the engine, so the target equals the position it actually holds.
    engine.setTarget(engine.offset());

    const QString state = parser.value(reveal);
    if (state == QLatin1String("closed")) {
        view.resetClosed();
    } else if (state != QLatin1String("open")) {
        const bool closing = state.startsWith(QLatin1String("close:"));
        bool ok = false;
        // The prefix "close:" is six characters long, so "close:0.3" leaves "0.3".
        const double seconds = (closing ? state.mid(6) : state).toDouble(&ok);
        if (!ok || seconds < 0) return fail(QStringLiteral("reveal is open, closed, seconds or close:seconds"));
        // An opening has to start from the closed state, while a closing starts from the open view
        // as it stands.
        if (!closing) view.resetClosed();
        // Comes before the clock moves, so that the tick below finds the animation `seconds` old.
        // For 0.2 that is a view 0.2 s into its opening.
        view.setOpen(!closing);
        clock->time += seconds;
    }
    view.tick(clock->time);

    if (parser.isSet(underline)) {
        const QStringList parts = parser.value(underline).split(QLatin1Char(','));
        if (parts.size() != 2) return fail(QStringLiteral("underline is <line>,<word>"));
        view.moveUnderline(parts[0].toInt(), parts[1].toInt());
    }
    if (parser.isSet(countdown)) {
        engine.setCountdown(parser.value(countdown).toDouble());
        view.updateCountdown();
    }
    if (parser.isSet(badge)) view.setDeckBadge(parser.value(badge));
    if (parser.isSet(hover)) {
        view.isHovering = true;
        view.playPauseIcon()->opacity = 0.92;
        view.stopIcon()->opacity = 0.92;
        // Hover wins over --badge: the text set above stays, but its layer is hidden.
        view.deckBadgeLayer()->opacity = 0;
        if (!floating)
            for (auto edge : {PrompterView::Edge::left, PrompterView::Edge::right, PrompterView::Edge::bottom}) view.handle(edge)->opacity = 0.4;
    }
    view.updatePlayPauseIcon();

    QImage image = view.renderImage(pixelScale);
    if (parser.value(background) != QLatin1String("none")) {
        QImage backed(image.size(), QImage::Format_ARGB32_Premultiplied);
        backed.fill(QColor(parser.value(background)));
        QPainter painter(&backed);
        // Makes the image draw pixel for pixel. With a ratio of 2 the painter would show it at
        // half size, in the top left quarter of the backing.
        image.setDevicePixelRatio(1);
        painter.drawImage(0, 0, image);
        // The painter must let go of `backed` before it is assigned to `image`.
        painter.end();
        image = backed;
    }
    // The format is named, so the file is a PNG whatever its extension.
    if (!image.save(parser.value(out), "PNG")) return fail(QStringLiteral("cannot write %1").arg(parser.value(out)));
    std::printf("%s: %dx%d px, %d lines, %s\n", qPrintable(parser.value(out)), image.width(), image.height(), int(engine.lines().size()),
                floating ? "floating" : "notch");
    return 0;
}
