/*
 * Sorts the application's top-level windows by their flags and switches screen capture off or on
 * for those that are not the prompter's.
 */
#include "WindowSharing.h"

#include "Prompter/PrompterWindowFlags.h"

#include <QGuiApplication>
#include <QWindow>

bool isPrompterWindow(const QWindow& window) {
    const Qt::WindowFlags shared = PrompterWindowFlags::floatingPanel();
    // Every shared flag must be set; further flags on the window make no difference.
    return (window.flags() & shared) == shared;
}

void applyWindowSharing(bool hidden, CaptureExclusion& exclusion) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (isPrompterWindow(*window)) continue;
        if (hidden) {
            exclusion.exclude(*window);
        } else {
            exclusion.allowCapture(*window);
        }
    }
}
