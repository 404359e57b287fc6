#include "FramePresenter.h"

#include "X11WindowHints.h"
#include "XcbConnection.h"

#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <cmath>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using Xcb::Reply;

// One image shared with the server: a memory file mapped here and attached there.
class SharedImage {
public:
    SharedImage() = default;
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;
    ~SharedImage() { release(nullptr); }

    // Gives the image `size` pixels of `format`; false when the memory cannot be had. The server
    // is not waited for: should it refuse the memory, it says so later (an error for `attached`).
    bool ensure(xcb_connection_t* c, QSize size, QImage::Format format) {
        if (m_segment && m_image.size() == size && m_image.format() == format) return true;
        release(c);
        const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
        if (bytes == 0) return false;
        const int fd = memfd_create("cadenzo-frame", MFD_CLOEXEC);
        if (fd < 0) return false;
        if (ftruncate(fd, off_t(bytes)) != 0) {
            close(fd);
            return false;
        }
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            close(fd);
            return false;
        }
        // The request takes the descriptor over and closes it once sent.
        const xcb_shm_seg_t segment = xcb_generate_id(c);
        attached = std::uint16_t(xcb_shm_attach_fd(c, segment, fd, 0).sequence);
        m_segment = segment;
        m_memory = memory;
        m_bytes = bytes;
        m_image = QImage(static_cast<uchar*>(memory), size.width(), size.height(), size.width() * 4, format);
        busy = false;
        return true;
    }

    // Detaches the image from the server (when `c` is given) and unmaps it here. The server
    // finishes a put it was sent before the detach; its own mapping outlives ours.
    void release(xcb_connection_t* c) {
        if (c && m_segment) xcb_shm_detach(c, m_segment);
        if (m_memory) munmap(m_memory, m_bytes);
        m_segment = 0;
        m_memory = nullptr;
        m_bytes = 0;
        m_image = QImage();
        busy = false;
    }

    xcb_shm_seg_t segment() const { return m_segment; }
    QImage& image() { return m_image; }

    bool busy = false;           // put and not yet read by the server
    // The sequence numbers of the requests that attached it and put it last, to match an error.
    std::uint16_t attached = 0;
    std::uint16_t put = 0;

private:
    xcb_shm_seg_t m_segment = 0;
    void* m_memory = nullptr;
    std::size_t m_bytes = 0;
    QImage m_image;
};

// A window the presenter draws into: its pixel layout, learnt once, and a graphics context.
struct Target {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::uint8_t depth = 0;
    QImage::Format format = QImage::Format_Invalid;  // invalid: a window the presenter cannot draw
    xcb_gcontext_t gc = 0;
};

class XcbFramePresenter final : public FramePresenter {
public:
    XcbFramePresenter(Xcb::Display display, std::uint8_t completionEvent)
        : m_display(std::move(display)), m_completionEvent(completionEvent) {}

    ~XcbFramePresenter() override {
        xcb_connection_t* c = connection();
        forget();
        for (SharedImage& image : m_images) image.release(c);
        xcb_flush(c);
    }

    QImage* beginFrame(QWindow& window) override {
        m_drawing = nullptr;
        xcb_connection_t* c = connection();
        if (xcb_connection_has_error(c)) return nullptr;
        readEvents();
        if (m_refused) return nullptr;
        if (!window.isExposed()) return nullptr;
        const auto id = xcb_window_t(window.winId());
        if (id != m_target.window) learn(id);
        if (m_target.format == QImage::Format_Invalid) return nullptr;
        const double ratio = window.devicePixelRatio();
        const QSize size(int(std::lround(window.width() * ratio)), int(std::lround(window.height() * ratio)));
        SharedImage& image = m_images[m_next];
        if (image.busy || !image.ensure(c, size, m_target.format)) return nullptr;
        image.image().setDevicePixelRatio(ratio);
        m_drawing = &image;
        return &image.image();
    }

    void endFrame() override {
        if (!m_drawing) return;
        xcb_connection_t* c = connection();
        const QImage& pixels = m_drawing->image();
        const auto width = std::uint16_t(pixels.width()), height = std::uint16_t(pixels.height());
        const xcb_void_cookie_t cookie =
            xcb_shm_put_image(c, m_target.window, m_target.gc, width, height, 0, 0, width, height, 0, 0, m_target.depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 1, m_drawing->segment(), 0);
        m_drawing->busy = true;
        m_drawing->put = std::uint16_t(cookie.sequence);
        m_drawing = nullptr;
        m_next = 1 - m_next;
        xcb_flush(c);
    }

private:
    xcb_connection_t* connection() const { return m_display.connection.get(); }

    // Takes in what the server reported since the last frame without waiting: the images it has
    // read, and puts it refused (the window went away), whose images are free again.
    void readEvents() {
        xcb_connection_t* c = connection();
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == m_completionEvent) {
                const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event.get());
                for (SharedImage& image : m_images)
                    if (image.segment() == done->shmseg) image.busy = false;
            } else if (type == 0) {
                const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
                bool ofAPut = false;
                for (SharedImage& image : m_images) {
                    // Memory the server would not take: frames go back to the toolkit for good.
                    if (image.segment() && image.attached == error->sequence) m_refused = true;
                    if (image.busy && image.put == error->sequence) {
                        image.busy = false;
                        ofAPut = true;
                    }
                }
                const bool ofTheWindow = error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE ||
                                         error->error_code == XCB_MATCH || error->error_code == XCB_G_CONTEXT;
                if (ofAPut && !ofTheWindow) m_refused = true;
                // The window is gone or changed: learn it afresh at the next frame.
                forget();
            }
        }
    }

    // Learns how `window` keeps its pixels; the presenter draws 32-bit pixels in the server's
    // byte order with red, green and blue in their usual places, of depth 24 or 32.
    void learn(xcb_window_t window) {
        xcb_connection_t* c = connection();
        forget();
        m_target.window = window;
        const auto attributesCookie = xcb_get_window_attributes(c, window);
        const auto geometryCookie = xcb_get_geometry(c, window);
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
        if (!attributes || !geometry) return;
        const xcb_setup_t* setup = xcb_get_setup(c);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return;
        if (geometry->depth != 24 && geometry->depth != 32) return;
        if (Xcb::bitsPerPixel(setup, geometry->depth) != 32) return;
        const xcb_visualtype_t* visual = Xcb::visualType(m_display.screen, attributes->visual);
        if (!visual || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff) return;
        m_target.depth = geometry->depth;
        m_target.gc = xcb_generate_id(c);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c, m_target.gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        m_target.format = geometry->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    }

    void forget() {
        if (m_target.gc) xcb_free_gc(connection(), m_target.gc);
        m_target = Target{};
    }

    Xcb::Display m_display;
    std::uint8_t m_completionEvent;
    Target m_target;
    std::array<SharedImage, 2> m_images;
    int m_next = 0;
    SharedImage* m_drawing = nullptr;
    bool m_refused = false;  // the server refused the shared images
};

}  // namespace

std::unique_ptr<FramePresenter> makeSystemFramePresenter() {
    // Only for the windows of an application on X11, on the server it shows them on.
    if (!X11WindowHints::applicationConnection()) return nullptr;
    std::optional<Xcb::Display> display = Xcb::connect();
    if (!display) return nullptr;
    xcb_connection_t* c = display->connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present) return nullptr;
    const Reply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    // Images passed as memory files came with version 1.2.
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 2)) return nullptr;
    return std::make_unique<XcbFramePresenter>(std::move(*display), std::uint8_t(extension->first_event + XCB_SHM_COMPLETION));
}
