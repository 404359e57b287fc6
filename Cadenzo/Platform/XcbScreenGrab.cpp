/*
 * Reads a rectangle of the X11 root window into an image. Listing the displays gives each
 * monitor's place on the root; a grab takes such a display, shifts the wanted rectangle by its
 * origin, fetches the part that lies on the root, decodes the raw pixels through the visual's
 * colour masks, and pads or scales the result to the asked size. Both calls open their own server
 * connection and keep nothing afterwards. Failure is an empty optional, with a message if the
 * caller passed a place for one.
 */
#include "ScreenGrab.h"

#include "Localization.h"
#include "ScreenInfo.h"
#include "XcbConnection.h"

#include <QPainter>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <bit>
#include <cmath>

namespace {

using Xcb::Reply;

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

bool waylandSession() {
    // Either variable is enough, since a program may be started with just one of them set.
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// One connection per question: the check asks twice in a run, and a connection of our own
// leaves the toolkit's event handling alone.
std::optional<Xcb::Display> connectToServer(QString* error) {
    const auto fail = [error](const char* key) {
        if (error) *error = text(key);
        return std::optional<Xcb::Display>();
    };
    // Checked before connecting, because XWayland may accept the connection although its root
    // window does not show native Wayland windows.
    if (waylandSession()) return fail("capture.error.wayland");
    std::optional<Xcb::Display> display = Xcb::connect();
    if (!display) return fail("capture.error.noServer");
    return display;
}

QString atomName(xcb_connection_t* c, xcb_atom_t atom) {
    const Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) return {};
    // The name in the reply is not null-terminated, so its length must go with it.
    return QString::fromUtf8(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// The monitors RandR 1.5 reports, each under the number its output's name gives.
QList<ScreenGrab::Display> monitors(xcb_connection_t* c, xcb_window_t root) {
    // xcb owns and caches this answer, so it must not be freed as the replies are.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present) return {};
    // A client announces its RandR version before other requests. A 1.4 server has no GetMonitors,
    // so it yields an empty list here and displays() falls back to the whole screen.
    const Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return {};
    const Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
    if (!reply) return {};
    QList<ScreenGrab::Display> list;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* monitor = it.data;
        if (monitor->width == 0 || monitor->height == 0) continue;
        list.append({screenNumberForName(atomName(c, monitor->name)), QRect(monitor->x, monitor->y, monitor->width, monitor->height)});
    }
    return list;
}

// One colour channel of a pixel value as 0…255.
int channel(std::uint32_t pixel, std::uint32_t mask) {
    // An empty mask would make the shift 32 and the maximum meaningless. For the green mask 0x07E0
    // the shift is 5 and the maximum 63, so pixel 0x0400 gives 32 * 255 / 63 = 129.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t maximum = mask >> shift;
    return int(((pixel & mask) >> shift) * 255u / maximum);
}

// A ZPixmap of a true-colour visual as an image; null for a layout this does not read.
QImage toImage(const xcb_setup_t* setup, const xcb_screen_t* screen, const xcb_get_image_reply_t& reply, int width, int height) {
    const xcb_visualtype_t* visual = Xcb::visualType(screen, reply.visual);
    const int bits = Xcb::bitsPerPixel(setup, reply.depth);
    // In palette visuals a pixel is an index into a colour map, so the masks could not decode it.
    if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
        (bits != 16 && bits != 24 && bits != 32) || width <= 0 || height <= 0)
        return {};
    const int bytes = bits / 8;
    const int length = xcb_get_image_data_length(&reply);
    // The server pads each row, so the stride comes from the data's length: 3 pixels of 24 bits
    // take 9 bytes but are padded to 12 on a 32-bit boundary. A stride below the bare pixel width
    // would mean reading past the row.
    const int stride = length / height;
    if (stride < width * bytes) return {};
    const std::uint8_t* data = xcb_get_image_data(&reply);
    const bool leastFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data + std::size_t(y) * std::size_t(stride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * std::size_t(bytes);
            std::uint32_t pixel = 0;
            // Builds the value from its lowest byte up: bytes 12 34 (hex) become 0x3412 when the
            // least significant comes first, otherwise 0x1234.
            for (int b = 0; b < bytes; ++b) pixel |= std::uint32_t(p[leastFirst ? b : bytes - 1 - b]) << (8 * b);
            out[x] = qRgb(channel(pixel, visual->red_mask), channel(pixel, visual->green_mask), channel(pixel, visual->blue_mask));
        }
    }
    return image;
}

class XcbScreenGrab final : public ScreenGrab {
public:
    // X11 has no permission to ask for; an unreachable server shows up as an error from displays()
    // or grab().
    bool hasAccess() const override { return true; }
    bool requestAccess() override { return true; }

    std::optional<QList<Display>> displays(QString* error) override {
        std::optional<Xcb::Display> server = connectToServer(error);
        if (!server) return std::nullopt;
        QList<Display> list = monitors(server->connection.get(), server->screen->root);
        // Without RandR monitors the whole screen stands as display 0, so a successful call
        // returns at least one entry.
        if (list.isEmpty()) list.append({0, QRect(0, 0, server->screen->width_in_pixels, server->screen->height_in_pixels)});
        return list;
    }

    std::optional<QImage> grab(const Display& display, const QRectF& source, const QSize& output, QString* error) override {
        std::optional<Xcb::Display> server = connectToServer(error);
        if (!server) return std::nullopt;
        xcb_connection_t* c = server->connection.get();
        // X11 counts in pixels, and Cadenzo draws one pixel per point there.
        const QRect wanted(int(std::lround(source.x())) + display.geometry.x(), int(std::lround(source.y())) + display.geometry.y(),
                           int(std::lround(source.width())), int(std::lround(source.height())));
        const QRect root(0, 0, server->screen->width_in_pixels, server->screen->height_in_pixels);
        // The server rejects an image request that reaches outside the root, so only the overlap
        // is fetched. With no overlap nothing is requested and the picture stays black.
        const QRect visible = wanted & root;
        QImage picture(wanted.size(), QImage::Format_RGB32);
        picture.fill(Qt::black);  // what lies beyond the screen
        if (!visible.isEmpty()) {
            xcb_generic_error_t* failure = nullptr;
            const Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, server->screen->root, std::int16_t(visible.x()), std::int16_t(visible.y()),
                              std::uint16_t(visible.width()), std::uint16_t(visible.height()), ~0u),
                &failure));
            const Reply<xcb_generic_error_t> failed(failure);
            if (!reply) {
                // Code 0 means that neither a reply nor an error arrived, as when the connection
                // breaks.
                if (error)
                    *error = Localization::format(QStringLiteral("capture.error.grab %@"),
                                                  QString::number(failed ? failed->error_code : 0));
                return std::nullopt;
            }
            const QImage part = toImage(xcb_get_setup(c), server->screen, *reply, visible.width(), visible.height());
            if (part.isNull()) {
                if (error) *error = text("capture.error.format");
                return std::nullopt;
            }
            QPainter painter(&picture);
            // Puts the part back where it belongs: if the wanted area starts at x = -10, the
            // visible one starts at 0 and is drawn at 10.
            painter.drawImage(visible.topLeft() - wanted.topLeft(), part);
        }
        if (picture.size() == output) return picture;
        // Nearest pixels: every pixel of the result is one the screen showed.
        return picture.scaled(output, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
};

}  // namespace

std::unique_ptr<ScreenGrab> makeSystemScreenGrab() { return std::make_unique<XcbScreenGrab>(); }
