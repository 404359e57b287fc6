/*
 * Keeps a content widget filling the panel and turns an outline into the window's input region.
 * The outline is stored as given and converted again on every new outline, show and resize,
 * because the flip depends on the height. The native window receives the region only while the
 * panel is visible, so an outline set earlier takes effect in showEvent().
 */
#include "PrompterPanel.h"

#include "Platform/ScreenInfo.h"
#include "Platform/X11WindowHints.h"
#include "PrompterWindowFlags.h"

#include <QChildEvent>
#include <QTransform>
#include <QWindow>

PrompterPanel::PrompterPanel() {
    setWindowFlags(PrompterWindowFlags::notchPanel());
    PrompterWindowFlags::prepare(*this);
    setObjectName(QStringLiteral("PrompterPanel"));
}

void PrompterPanel::setContent(QWidget* content) {
    if (m_content == content) return;
    m_content = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void PrompterPanel::setFrame(const QRectF& frame, double primaryHeight) {
    setGeometry(windowGeometry(frame, primaryHeight));
}

void PrompterPanel::setInputOutline(const std::optional<QPainterPath>& outline) {
    m_outline = outline;
    applyInputShape();
}

void PrompterPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    PrompterWindowFlags::keepAboveOnAllWorkspaces(*this);
    applyInputShape();
}

void PrompterPanel::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Also reached when the content is destroyed, so m_content does not dangle.
    if (event->removed() && event->child() == m_content) m_content = nullptr;
}

void PrompterPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(rect());
    applyInputShape();
}

void PrompterPanel::applyInputShape() {
    if (!m_outline) {
        m_inputRegion.reset();
    } else {
        // The outline is y-up inside the panel; the window counts from its top edge.
        const QTransform flip(1, 0, 0, -1, 0, height());
        // At height 100, a point at y = 30 lands at 70.
        const QPolygonF polygon = flip.map(*m_outline).toFillPolygon();
        m_inputRegion = QRegion(polygon.toPolygon(), Qt::WindingFill);
    }
    QWindow* handle = windowHandle();
    if (!handle || !isVisible()) return;
    // No outline becomes the full rectangle, while an empty outline stays an empty region; the two
    // must remain distinct.
    X11WindowHints::setInputShape(*handle, m_inputRegion.value_or(QRegion(rect())));
}
