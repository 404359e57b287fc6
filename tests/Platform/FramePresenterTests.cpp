#include "Platform/FramePresenter.h"
#include "Platform/XcbConnection.h"

#include "OwnXServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// A window of `size` with or without an alpha channel, shown and exposed; the toolkit paints
// nothing into it, so what it shows is what the presenter put there.
std::unique_ptr<QWindow> shownWindow(bool alpha, QSize size) {
    auto window = std::make_unique<QWindow>();
    if (alpha) {
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        window->setFormat(format);
    }
    window->setFlags(Qt::FramelessWindowHint);
    window->setGeometry(QRect(QPoint(40, 40), size));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
}

// The window's pixels as the X server holds them, read on a connection of the test's own.
struct ServerPixels {
    Xcb::Display display = *Xcb::connect();

    // Every pixel of `window`'s `size`, as 0xAARRGGBB (alpha only where the window has one).
    std::optional<std::vector<quint32>> read(const QWindow& window, QSize size, bool alpha) {
        xcb_connection_t* c = display.connection.get();
        const Xcb::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.winId()), 0, 0, uint16_t(size.width()),
                             uint16_t(size.height()), ~0u),
            nullptr));
        if (!reply || xcb_get_image_data_length(reply.get()) < size.width() * size.height() * 4) return std::nullopt;
        const auto* data = reinterpret_cast<const quint32*>(xcb_get_image_data(reply.get()));
        std::vector<quint32> pixels(data, data + size.width() * size.height());
        if (!alpha)
            for (quint32& p : pixels) p |= 0xff000000u;
        return pixels;
    }

    // Waits until the window shows `colour` all over.
    bool shows(const QWindow& window, QSize size, bool alpha, quint32 colour) {
        return TestSupport::waitUntil([&] {
            const auto pixels = read(window, size, alpha);
            return pixels && std::all_of(pixels->begin(), pixels->end(), [&](quint32 p) { return p == colour; });
        }, 3000);
    }
};

// Draws one frame of `colour` through `presenter`; false when the presenter gave no image.
bool showFrame(FramePresenter& presenter, QWindow& window, QColor colour) {
    QImage* image = presenter.beginFrame(window);
    if (!image) return false;
    image->fill(colour);
    presenter.endFrame();
    return true;
}

}  // namespace

// Where the application does not run on X11 there is nothing to present on, and the caller keeps
// repainting as usual.
TEST(FramePresenter, noneOutsideX11) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "the tests run on X11";
    EXPECT_EQ(makeSystemFramePresenter(), nullptr);
}

// Frames alternate between the two shared images: the third frame reuses the first image, which
// the server has read by then; a resized window gets frames of its new size.
TEST(FramePresenter, framesReachTheWindowInEitherPixelLayoutAndFollowItsSize) {
    const OwnXServer run = OwnXServer::start();
    if (!run.inChild) {
        if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        return;
    }
    const std::unique_ptr<FramePresenter> presenter = makeSystemFramePresenter();
    ASSERT_NE(presenter, nullptr) << "Xvfb offers MIT-SHM 1.2";
    ServerPixels server;
    struct Case {
        const char* name;
        bool alpha;
        QImage::Format format;
    };
    const Case cases[] = {
        {"a window with an alpha channel", true, QImage::Format_ARGB32_Premultiplied},
        {"an opaque window", false, QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSize size(160, 48);
        const std::unique_ptr<QWindow> window = shownWindow(c.alpha, size);
        ASSERT_NE(window, nullptr);
        QImage* image = presenter->beginFrame(*window);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->format(), c.format);
        EXPECT_EQ(image->size(), size);
        presenter->endFrame();
        const QColor colours[] = {QColor(200, 40, 10), QColor(10, 90, 250), QColor(30, 200, 60)};
        for (const QColor& colour : colours) {
            // Each frame waits for the last to show, so the image it takes has been read.
            ASSERT_TRUE(showFrame(*presenter, *window, colour));
            EXPECT_TRUE(server.shows(*window, size, c.alpha, colour.rgba())) << colour.name().toStdString();
        }
        // Half transparent: the pixels keep their premultiplied alpha in a window that has one.
        if (c.alpha) {
            ASSERT_TRUE(showFrame(*presenter, *window, QColor(0, 0, 255, 128)));
            EXPECT_TRUE(server.shows(*window, size, true, 0x80000080u));
        }

        size = QSize(220, 70);
        window->resize(size);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.read(*window, size, c.alpha).has_value(); }, 3000));
        QCoreApplication::processEvents();
        image = presenter->beginFrame(*window);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), size);
        image->fill(QColor(250, 250, 0));
        presenter->endFrame();
        EXPECT_TRUE(server.shows(*window, size, c.alpha, qRgb(250, 250, 0)));
    }
}

// The presenter never waits on the server: while the server serves another client alone, the
// frames it has not read leave no image to draw in and the caller repaints instead; once the
// server is back they are read and frames go on. A window that went away costs nothing more.
TEST(FramePresenter, neverWaitsForTheServerAndOutlivesItsWindow) {
    const OwnXServer run = OwnXServer::start();
    if (!run.inChild) {
        if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        return;
    }
    const std::unique_ptr<FramePresenter> presenter = makeSystemFramePresenter();
    ASSERT_NE(presenter, nullptr);
    ServerPixels server;
    const QSize size(100, 40);
    std::unique_ptr<QWindow> window = shownWindow(true, size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(showFrame(*presenter, *window, Qt::red));
    ASSERT_TRUE(server.shows(*window, size, true, qRgb(255, 0, 0)));

    // The grab holds every other client's requests until it ends.
    xcb_connection_t* c = server.display.connection.get();
    xcb_grab_server(c);
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QElapsedTimer timer;
    timer.start();
    int shown = 0;
    for (int i = 0; i < 4; ++i) shown += showFrame(*presenter, *window, Qt::green) ? 1 : 0;
    EXPECT_LE(shown, 2) << "frames beyond the two images would have had to wait";
    EXPECT_LT(timer.elapsed(), 1000);
    xcb_ungrab_server(c);
    xcb_flush(c);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return showFrame(*presenter, *window, Qt::blue); }, 3000));
    EXPECT_TRUE(server.shows(*window, size, true, qRgb(0, 0, 255)));

    // A frame put just before its window goes: the server refuses it, and the next window gets
    // both images.
    ASSERT_TRUE(showFrame(*presenter, *window, Qt::yellow));
    window.reset();
    window = shownWindow(true, size);
    ASSERT_NE(window, nullptr);
    for (const QColor colour : {QColor(Qt::cyan), QColor(Qt::magenta), QColor(Qt::white)}) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return showFrame(*presenter, *window, colour); }, 3000));
        EXPECT_TRUE(server.shows(*window, size, true, colour.rgba()));
    }
}
