/*
 * Runs the capture test as one coroutine: it checks access, puts up both panels, waits, grabs the
 * strip, cuts the picture in two and lets verdict() judge the two marker shares. A failed display
 * query or grab stores an error and ends the run, and the panels, held as locals, go with it.
 * Listeners follow the stages through setResult(). The colours painted by checkerboard() must stay
 * within the bounds markerShare() counts, or the control half could not prove anything.
 */
#include "InvisibilityCheck.h"

#include "Platform/Localization.h"
#include "Prompter/PrompterPanel.h"

#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// The bounds leave room for colours that reach the picture slightly shifted: (230, 40, 220) still
// counts as magenta, while white fails on green and black on red.
bool isMagenta(int red, int green, int blue) { return red >= 201 && green < 60 && blue >= 201; }
bool isGreen(int red, int green, int blue) { return red <= 59 && green >= 201 && blue < 60; }

// The panel's content: the checkerboard stretched over the whole panel.
class Checkerboard final : public QWidget {
public:
    Checkerboard(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

}  // namespace

InvisibilityCheck::InvisibilityCheck(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    if (!m_services.clock) m_services.clock = systemClock();
}

InvisibilityCheck::~InvisibilityCheck() = default;

void InvisibilityCheck::setResult(const Result& result) {
    // An equal result is not announced. A repeated verdict still is, because run() passes through
    // running first.
    if (result == m_result) return;
    m_result = result;
    emit resultChanged();
}

QCoro::Task<> InvisibilityCheck::run(std::optional<ScreenDescription> screen) {
    // The check may be destroyed during the wait; this pointer then turns null and the run ends
    // without touching members.
    const QPointer<InvisibilityCheck> self(this);
    if (!m_services.grab || !m_services.exclusion) {
        setResult(Result::error(text("invisibility.error.capture")));
        co_return;
    }
    ScreenGrab& grab = *m_services.grab;
    if (!grab.hasAccess()) {
        setResult(Result::needsPermission());
        co_return;
    }
    if (!screen) co_return;
    setResult(Result::running());

    const QRectF frame = screen->frame;
    const double midX = frame.center().x();
    const double maxY = frame.y() + frame.height();  // y grows upward: the top edge
    // y is the bottom edge here. On a 1440 × 900 screen at the origin the strip starts at x 480, y
    // 740 and measures 480 × 120: the test panel spans 480 to 720, the control panel 720 to 960.
    const QRectF strip(midX - kPanelWidth, maxY - kBelowTop, 2 * kPanelWidth, kPanelHeight);
    const double primaryHeight = m_services.screens ? m_services.screens->primaryHeight() : 0;
    // Both panels go away when the run ends, whichever way it ends.
    const std::unique_ptr<PrompterPanel> test =
        makeTestPanel(true, QRectF(strip.x(), strip.y(), kPanelWidth, kPanelHeight), primaryHeight, *m_services.exclusion);
    const std::unique_ptr<PrompterPanel> control =
        makeTestPanel(false, QRectF(midX, strip.y(), kPanelWidth, kPanelHeight), primaryHeight, *m_services.exclusion);

    // This copy of the shared pointer keeps the clock alive through the wait even if the check
    // goes away.
    const std::shared_ptr<Clock> clock = m_services.clock;
    co_await clock->sleep(kWaitSeconds);
    if (!self) co_return;

    QString failure;
    const std::optional<QList<ScreenGrab::Display>> displays = grab.displays(&failure);
    if (!displays) {
        setResult(Result::error(failure));
        co_return;
    }
    if (displays->isEmpty()) {
        setResult(Result::error(text("invisibility.error.noDisplay")));
        co_return;
    }
    // Falls back to the first display when none has the screen's number.
    const auto same = std::find_if(displays->cbegin(), displays->cend(),
                                   [&](const ScreenGrab::Display& display) { return display.id == screen->number; });
    const ScreenGrab::Display display = same != displays->cend() ? *same : displays->first();

    // The strip in the display's own coordinates, from its top-left corner.
    const QRectF source(strip.x() - frame.x(), maxY - (strip.y() + strip.height()), strip.width(), strip.height());
    // In the same example the strip's top lies 900 - 860 = 40 below the screen's top, and 480 ×
    // 120 points ask for 960 × 240 pixels.
    const QSize output(int(strip.width() * kScale), int(strip.height() * kScale));
    const std::optional<QImage> picture = grab.grab(display, source, output, &failure);
    if (!picture) {
        setResult(Result::error(failure));
        co_return;
    }
    // Split by the width actually received, test half left and control half right; an odd width
    // gives the right half the extra column.
    const int half = picture->width() / 2;
    const QImage left = picture->copy(0, 0, half, picture->height());
    const QImage right = picture->copy(half, 0, picture->width() - half, picture->height());
    if (left.isNull() || right.isNull()) {
        setResult(Result::error(text("invisibility.error.capture")));
        co_return;
    }
    setResult(verdict(markerShare(left), markerShare(right)));
}

void InvisibilityCheck::requestPermission(ScreenGrab& grab) {
    // Where the system refuses, there is no settings page of its own to send the user to.
    grab.requestAccess();
}

std::unique_ptr<PrompterPanel> InvisibilityCheck::makeTestPanel(bool excluded, const QRectF& frame, double primaryHeight,
                                                                CaptureExclusion& exclusion) {
    auto panel = std::make_unique<PrompterPanel>();
    panel->setObjectName(excluded ? QStringLiteral("InvisibilityTestPanel") : QStringLiteral("InvisibilityControlPanel"));
    // The native window exists before it shows, so the exclusion applies from its first frame.
    panel->winId();
    if (QWindow* window = panel->windowHandle()) {
        if (excluded) exclusion.exclude(*window);
        else exclusion.allowCapture(*window);
    }
    panel->setFrame(frame, primaryHeight);
    panel->setContent(new Checkerboard(checkerboard(frame.width(), frame.height()), panel.get()));
    panel->show();
    return panel;
}

QImage InvisibilityCheck::checkerboard(double width, double height) {
    const int w = int(width * kScale);
    const int h = int(height * kScale);
    if (w <= 0 || h <= 0) return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (int y = 0; y < h; y += kSquarePixels)
        for (int x = 0; x < w; x += kSquarePixels) {
            // 240 × 120 points give 480 × 240 pixels, that is 30 × 15 squares; the one at x 16, y
            // 0 is column 1, row 0, so green.
            const bool even = (x / kSquarePixels + y / kSquarePixels) % 2 == 0;
            painter.fillRect(QRect(x, y, kSquarePixels, kSquarePixels), even ? QColor(255, 0, 255) : QColor(0, 255, 0));
        }
    return image;
}

double InvisibilityCheck::markerShare(const QImage& image) {
    const qint64 n = qint64(image.width()) * image.height();
    if (image.isNull() || n == 0) return 0;
    // This format stores red, green, blue and alpha as bytes in that order on any platform, which
    // p[0] to p[2] rely on.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    qint64 count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* p = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x, p += 4)
            if (isMagenta(p[0], p[1], p[2]) || isGreen(p[0], p[1], p[2])) ++count;
    }
    return double(count) / double(std::max<qint64>(n, 1));
}

InvisibilityCheck::Result InvisibilityCheck::verdict(double testShare, double controlShare) {
    // The control is judged first: without its checkerboard an empty test half proves nothing.
    // With a control of 0.9, a test share of 0.01 passes and 0.3 fails; a control of exactly 0.5
    // is an error.
    if (!(controlShare > kControlShareNeeded)) return Result::error(text("invisibility.error.capture"));
    if (testShare > kTestShareAllowed) return Result::failed(testShare);
    return Result::passed();
}
