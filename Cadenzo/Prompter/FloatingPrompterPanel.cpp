#include "FloatingPrompterPanel.h"

#include "InterfaceKit/Tokens.h"
#include "Platform/ScreenInfo.h"
#include "PrompterWindowFlags.h"

#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

const QString kFrameKey = QStringLiteral("NSWindow Frame CadenzoFloatingPrompter");

// The card: a dark, slightly see-through rounded surface with a faint light rim.
class GlassSurface final : public QWidget {
public:
    explicit GlassSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double r = FloatingPrompterPanel::kCornerRadius;
        painter.setBrush(Tokens::navy.color(0.82));
        painter.setPen(QPen(Tokens::paper.color(0.14), 1));
        painter.drawRoundedRect(card, r, r);
    }
};

std::optional<QRectF> parseFrame(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(values[i])) return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

}  // namespace

FloatingPrompterPanel::FloatingPrompterPanel(const ScreenInfo& screens) : m_screens(screens) {
    setWindowFlags(PrompterWindowFlags::floatingPanel());
    PrompterWindowFlags::prepare(*this);
    setObjectName(QStringLiteral("CadenzoFloatingPrompter"));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    m_glass = new GlassSurface(this);
    m_glass->setGeometry(rect());
}

QRectF FloatingPrompterPanel::frame() const { return yUpFrame(QRectF(geometry()), m_screens.primaryHeight()); }

void FloatingPrompterPanel::setFrame(const QRectF& frame) {
    const QRect geometry = windowGeometry(frame, m_screens.primaryHeight());
    m_placedGeometry = geometry;
    setGeometry(geometry);
}

void FloatingPrompterPanel::placeAtTop(const std::optional<ScreenDescription>& screen) {
    const auto target = screen ? screen : m_screens.mainScreen();
    if (target) placeBelowTop(*target, 8);
}

void FloatingPrompterPanel::restoreFrame(const std::optional<ScreenDescription>& screen) {
    if (!screen) return;
    if (const auto saved = parseFrame(QSettings().value(kFrameKey).toString())) {
        // A frame saved on a screen that is gone is not restored; one that overhangs its screen
        // is moved back inside the visible frame.
        for (const ScreenDescription& live : m_screens.screens()) {
            const QRectF area = live.visibleFrame;
            if (!area.intersects(*saved)) continue;
            const double w = std::clamp(saved->width(), double(kMinimumSize.width()), std::max(area.width(), double(kMinimumSize.width())));
            const double h = std::clamp(saved->height(), double(kMinimumSize.height()), std::max(area.height(), double(kMinimumSize.height())));
            const double x = std::clamp(saved->x(), area.x(), std::max(area.x(), area.x() + area.width() - w));
            const double y = std::clamp(saved->y(), area.y(), std::max(area.y(), area.y() + area.height() - h));
            setFrame(QRectF(x, y, w, h));
            return;
        }
    }
    placeBelowTop(*screen, 12);
}

void FloatingPrompterPanel::placeBelowTop(const ScreenDescription& screen, double gap) {
    const QRectF area = screen.visibleFrame;
    const double w = width(), h = height();
    setFrame(QRectF(area.center().x() - w / 2, area.y() + area.height() - h - gap, w, h));
}

void FloatingPrompterPanel::beginDrag() {
    if (QWindow* handle = windowHandle()) handle->startSystemMove();
}

void FloatingPrompterPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    saveFrame();
}

void FloatingPrompterPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_glass) m_glass->setGeometry(rect());
    saveFrame();
}

void FloatingPrompterPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    PrompterWindowFlags::keepAboveOnAllWorkspaces(*this);
}

void FloatingPrompterPanel::saveFrame() const {
    // Only the user's own moves and resizes are remembered, not the panel's placements.
    // The window system reports a placement back later, so a frame is compared, not flagged.
    if (!isVisible() || geometry() == m_placedGeometry) return;
    const QRectF f = frame();
    // A frame off every connected screen (a window manager that lost track of the card, a
    // screen unplugged under it) is never kept: the next presentation would lose the card.
    const QList<ScreenDescription> screens = m_screens.screens();
    if (std::none_of(screens.begin(), screens.end(), [&](const ScreenDescription& s) { return s.frame.contains(f.center()); }))
        return;
    QSettings().setValue(kFrameKey, QStringLiteral("%1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()));
}
