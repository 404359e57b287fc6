/*
 * Shares one slot between show(), current() and finish(). show() brings the held window forward or
 * builds a new one around an OnboardingView, whose finish callback leads back into finish(). A
 * window closed by its close button stays in the slot with its view as it was, whereas finish()
 * empties the slot, so the next show() starts again from the welcome step.
 */
#include "OnboardingWindow.h"

#include "OnboardingView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A QPointer turns null by itself when the window is destroyed, so callers never get a dangling
// pointer.
QPointer<QWidget>& slot() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

QWidget* OnboardingWindow::current() { return slot(); }

void OnboardingWindow::show(const OnboardingEnvironment& environment) {
    QSettings().setValue(QString::fromLatin1(kDoneKey), true);
    if (QWidget* window = slot()) {
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("onboardingWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QString());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingView(environment, [] { finish(); }, window));
    window->setFixedSize(OnboardingView::kWidth, OnboardingView::kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // In an available area of 1920 by 1040 at the origin, the window lands at x = (1920 - 640)
        // / 2 = 640 and y = (1040 - 480) / 2 = 280.
        window->setGeometry(area.x() + (area.width() - OnboardingView::kWidth) / 2, area.y() + (area.height() - OnboardingView::kHeight) / 2,
                            OnboardingView::kWidth, OnboardingView::kHeight);
    }
    window->show();
    window->raise();
    window->activateWindow();
    slot() = window;
}

void OnboardingWindow::finish() {
    if (QWidget* window = slot()) {
        window->close();
        // Called from a button of the window: the window goes once the click is over.
        window->deleteLater();
    }
    // Emptied now, not when the deferred deletion runs, so a show() in between builds a fresh
    // window.
    slot() = nullptr;
}
