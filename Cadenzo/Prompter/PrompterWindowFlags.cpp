/*
 * Derives the window flags of the prompter's panels and toast from one common set and gives their
 * widgets the matching no-focus attributes; the window manager hints are a separate, later step.
 */
#include "PrompterWindowFlags.h"

#include "Platform/X11WindowHints.h"

#include <QWidget>
#include <QWindow>

namespace PrompterWindowFlags {

namespace {
constexpr Qt::WindowFlags kCommon = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                    Qt::WindowDoesNotAcceptFocus;
}

Qt::WindowFlags notchPanel() { return kCommon | Qt::NoDropShadowWindowHint; }
Qt::WindowFlags floatingPanel() { return kCommon; }
Qt::WindowFlags toast() { return kCommon | Qt::NoDropShadowWindowHint | Qt::WindowTransparentForInput; }

void prepare(QWidget& window) {
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFocusPolicy(Qt::NoFocus);
}

void keepAboveOnAllWorkspaces(QWidget& window) {
    // windowHandle() is null until the widget has a native window, so a call made before that does
    // nothing.
    if (QWindow* handle = window.windowHandle()) X11WindowHints::keepAboveOnAllWorkspaces(*handle);
}

}  // namespace PrompterWindowFlags
