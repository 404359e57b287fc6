#pragma once

#include "ProgramEnvironment.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

// A desktop of its own for tests of what only a window manager shows: an Xvfb server on a free
// display (1920 × 1080) with openbox managing it, and the built program started on it under
// the xcb platform in a fresh home. xdotool moves the pointer and presses keys. When a tool is
// missing or the server or the window manager does not come up, `skipReason` says why.
class DesktopSession {
public:
    DesktopSession() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                skipReason = QStringLiteral("%1 is not installed (tools/deps/test-tools.txt)").arg(QLatin1String(tool));
                return;
            }
        }
        // -displayfd: the server picks a free display and writes its number to standard output.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!TestSupport::waitUntil([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 10000) ||
            !m_server.canReadLine()) {
            skipReason = QStringLiteral("Xvfb did not start");
            return;
        }
        display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine().trimmed());
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            skipReason = QStringLiteral("cannot connect to Xvfb on %1").arg(display);
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("HOME"), TestSupport::freshFolder(QStringLiteral("openbox-home")));
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // A window manager announces itself on the root window.
        if (!TestSupport::waitUntil([&] { return !windowsIn(m_root, "_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 10000)) {
            skipReason = QStringLiteral("openbox did not start on %1").arg(display);
            return;
        }
    }

    ~DesktopSession() {
        for (QProcess* process : {&m_program, &m_second, &m_windowManager, &m_server}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        if (m_connection) xcb_disconnect(m_connection);
    }

    bool ready() const { return skipReason.isEmpty(); }

    // The home of the program (XDG folders inside), made fresh; `settings` go into its
    // settings file before the start.
    void prepareHome(const QString& settings) {
        home = TestSupport::freshFolder(QStringLiteral("desktop-home"));
        for (const char* folder : {"data", "state", "config/Cadenzo", "run"}) QDir().mkpath(home + u'/' + QLatin1String(folder));
        QFile(home + QStringLiteral("/run")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile file(settingsFile());
        if (file.open(QIODevice::WriteOnly)) file.write("[General]\n" + settings.toUtf8());
    }
    QString settingsFile() const { return home + QStringLiteral("/config/Cadenzo/Cadenzo.conf"); }

    // Starts the built program on this desktop (a second call starts a second copy).
    bool startProgram() {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../Cadenzo/App/Cadenzo");
        if (!QFileInfo(program).isExecutable()) return false;
        QProcessEnvironment environment = programEnvironment(home);
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("XCTestConfigurationFilePath"));
        QProcess& process = m_program.state() == QProcess::NotRunning ? m_program : m_second;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, {});
        return process.waitForStarted(5000);
    }
    QProcess& program() { return m_program; }
    QProcess& secondCopy() { return m_second; }

    // Runs xdotool with `arguments`; its output.
    QString xdotool(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(10000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput());
    }

    // The windows the window manager manages, in their order of mapping.
    QList<xcb_window_t> managedWindows() { return windowsIn(m_root, "_NET_CLIENT_LIST"); }
    // The managed window of the program whose frame has `size`, if any.
    std::optional<xcb_window_t> windowOfSize(QSize size) {
        for (const xcb_window_t window : managedWindows())
            if (frame(window).size() == size) return window;
        return std::nullopt;
    }
    // A client window's place on the screen and its size.
    QRect frame(xcb_window_t window) {
        QRect result;
        if (auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)) {
            if (auto* translated = xcb_translate_coordinates_reply(
                    m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr)) {
                result = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
                free(translated);
            }
            free(geometry);
        }
        return result;
    }
    // ICCCM WM_STATE: 1 normal, 3 iconic (minimised), 0 withdrawn or unknown.
    int wmState(xcb_window_t window) {
        const xcb_atom_t state = atom("WM_STATE");
        int result = 0;
        if (auto* reply = xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, state, state, 0, 2), nullptr)) {
            if (xcb_get_property_value_length(reply) >= 4) result = int(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
            free(reply);
        }
        return result;
    }

    // What the screen shows in `area` (root window coordinates): the X server's own picture of
    // the root window there; a null image when the server gives none.
    QImage picture(const QRect& area) {
        QImage image;
        auto* reply = xcb_get_image_reply(m_connection,
                                          xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()),
                                                        int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
                                          nullptr);
        if (!reply) return image;
        // The server's 24-bit screen: 32 bits a pixel, blue, green, red and a byte unused.
        if (reply->depth == 24 && xcb_get_image_data_length(reply) == area.width() * area.height() * 4)
            image = QImage(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32).copy();
        free(reply);
        return image;
    }

    // A property of a window as its bytes (at most 64 KiB); empty when the window has none.
    QByteArray property(xcb_window_t window, const char* name) {
        QByteArray bytes;
        if (auto* reply = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 16384), nullptr)) {
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            free(reply);
        }
        return bytes;
    }

    QString display;
    QString home;
    QString skipReason;

private:
    xcb_atom_t atom(const char* name) {
        xcb_atom_t result = XCB_ATOM_NONE;
        if (auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr)) {
            result = reply->atom;
            free(reply);
        }
        return result;
    }

    QList<xcb_window_t> windowsIn(xcb_window_t window, const char* property) {
        QList<xcb_window_t> windows;
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (!reply) return windows;
        const auto* values = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) windows.append(values[i]);
        free(reply);
        return windows;
    }

    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_program;
    QProcess m_second;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};
