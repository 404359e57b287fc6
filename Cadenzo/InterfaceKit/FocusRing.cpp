#include "FocusRing.h"

#include "ModifierKeys.h"
#include "Tokens.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// How a control's outline is shaped: its frame (an enclosing widget, or the control itself when
// none) and its corner radius (none: a capsule).
struct Outline {
    QPointer<QWidget> frame;
    std::optional<double> cornerRadius = Tokens::focusRing.cornerRadius;
};

QHash<const QWidget*, Outline>& outlines() {
    static QHash<const QWidget*, Outline> table;
    return table;
}

void remember(QWidget* control, Outline outline) {
    if (!control) return;
    if (!outlines().contains(control))
        QObject::connect(control, &QObject::destroyed, [control] { outlines().remove(control); });
    outlines().insert(control, std::move(outline));
}

Outline outlineOf(QWidget* control) {
    Outline outline = outlines().value(control);
    if (!outline.frame) outline.frame = control;
    return outline;
}

QPainterPath rounded(const QRectF& rect, std::optional<double> cornerRadius, double grownBy) {
    const QRectF grown = rect.adjusted(-grownBy, -grownBy, grownBy, grownBy);
    const double capsule = std::min(grown.width(), grown.height()) / 2;
    const double radius = cornerRadius ? std::min(*cornerRadius + grownBy, capsule) : capsule;
    QPainterPath path;
    path.addRoundedRect(grown, radius, radius);
    return path;
}

// The ring around `outline`: corners rounded by `cornerRadius` (concentric with the outline's),
// or a capsule without one.
void paint(QPainter& painter, const QRectF& outline, std::optional<double> cornerRadius) {
    const Tokens::FocusRingStyle& style = Tokens::focusRing;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Tokens::sky.color(), style.innerWidth));
    painter.drawPath(rounded(outline, cornerRadius, style.gap + style.innerWidth / 2));
    painter.setPen(QPen(Tokens::paper.color(), style.outerWidth));
    painter.drawPath(rounded(outline, cornerRadius, style.gap + style.innerWidth + style.outerWidth / 2));
    painter.restore();
}

// The ring itself: a widget laid over the control's parent, as large as the outline and the
// ring around it, that takes no input.
class RingWidget final : public QWidget {
public:
    explicit RingWidget(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // How far the widget reaches beyond the outline on every side.
    static int reach() { return int(std::ceil(Tokens::focusRing.extent())) + 1; }

    // Around `frame` (in the parent's coordinates).
    void place(const QRect& frame, std::optional<double> cornerRadius) {
        const int reach = RingWidget::reach();
        setGeometry(frame.adjusted(-reach, -reach, reach, reach));
        m_outline = QRectF(reach, reach, frame.width(), frame.height());
        m_cornerRadius = cornerRadius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint(painter, m_outline, m_cornerRadius);
    }

private:
    QRectF m_outline;
    std::optional<double> m_cornerRadius;
};

// Watches every widget's focus and the user's last input for the application, and keeps the one
// ring around the control that holds the focus while it should show.
class Tracker final : public QObject {
public:
    using QObject::QObject;

    QWidget* ringedControl() const { return m_ring && m_ring->isVisible() ? m_control.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            // Every key reaches the application as one of these first, also one a shortcut takes.
            if (!isModifierKey(static_cast<QKeyEvent*>(event)->key())) m_keyboardLast = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            m_keyboardLast = false;
            hideRing();
            break;
        case QEvent::FocusIn:
            focusIn(watched, static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (watched == m_control) hideRing();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (m_ring && m_chain.contains(watched)) place();
            break;
        case QEvent::ZOrderChange:
            // A sibling raised later would cover the ring.
            if (m_ring && m_ring->isVisible() && watched != m_ring && watched->parent() == m_ring->parent()) m_ring->raise();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void focusIn(QObject* watched, Qt::FocusReason reason) {
        auto* control = qobject_cast<QWidget*>(watched);
        // Menus and other popups, and the menu bar, show their current item themselves.
        if (!control || control->isWindow() || control->window()->windowType() == Qt::Popup || control->inherits("QMenuBar"))
            return;
        // Whatever the reason, the ring shows only after a key: a focus widget hidden under a click
        // passes the focus on with Tab as its reason.
        if (reason == Qt::ShortcutFocusReason) m_keyboardLast = true;
        if (reason == Qt::MouseFocusReason || !m_keyboardLast) {
            hideRing();
            return;
        }
        m_control = control;
        const Outline outline = outlineOf(control);
        m_frame = outline.frame;
        m_cornerRadius = outline.cornerRadius;
        place();
    }

    // The widget the ring lies on: the nearest ancestor of the frame with room for the whole ring.
    // A scroll area's viewport is passed only while the frame lies wholly in view: the ring of a
    // control scrolled partly out of view is cut off at the viewport's edge as the control is.
    // A splitter is never the host: it makes a pane of every child widget. The frame and its
    // ancestors below the host are kept in `m_chain`: a move of any of them moves the ring.
    QWidget* hostFor(QWidget* frame) {
        m_chain = {frame};
        const int reach = RingWidget::reach();
        QRect outline = frame->geometry();
        QWidget* host = frame->parentWidget();
        while (host && !host->isWindow()) {
            const auto* area = qobject_cast<QAbstractScrollArea*>(host->parentWidget());
            const bool clipping = area && area->viewport() == host && !host->rect().contains(outline);
            const bool roomy = host->rect().contains(outline.adjusted(-reach, -reach, reach, reach));
            if (!qobject_cast<QSplitter*>(host) && (clipping || roomy)) break;
            outline.translate(host->pos());
            m_chain.append(host);
            host = host->parentWidget();
        }
        return host;
    }

    void place() {
        if (!m_control || !m_frame || m_frame->isWindow()) {
            hideRing();
            return;
        }
        QWidget* host = hostFor(m_frame);
        if (!host) {
            hideRing();
            return;
        }
        if (!m_ring) m_ring = new RingWidget(host);
        else if (m_ring->parentWidget() != host) m_ring->setParent(host);
        if (!m_frame->isVisible()) {
            m_ring->hide();
            return;
        }
        QRect outline(m_frame->mapTo(host, QPoint(0, 0)), m_frame->size());
        // A control that reaches the window's edge (a scroll area filling a sheet) has its ring
        // drawn inside it on that side.
        const int reach = RingWidget::reach();
        if (host->isWindow()) outline &= host->rect().adjusted(reach, reach, -reach, -reach);
        m_ring->place(outline, m_cornerRadius);
        m_ring->raise();
        m_ring->show();
    }

    void hideRing() {
        if (m_ring) m_ring->hide();
        m_control = nullptr;
        m_frame = nullptr;
        m_chain.clear();
    }

    bool m_keyboardLast = false;
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_frame;
    QList<const QObject*> m_chain;  // only compared with, never followed
    std::optional<double> m_cornerRadius;
    QPointer<RingWidget> m_ring;
};

QPointer<Tracker>& tracker() {
    static QPointer<Tracker> instance;
    return instance;
}

}  // namespace

namespace FocusRing {

void install() {
    if (tracker() || !qApp) return;
    tracker() = new Tracker(qApp);
    qApp->installEventFilter(tracker());
}

void setCapsule(QWidget* control, QWidget* frame) { remember(control, {frame, std::nullopt}); }

QWidget* ringedControl() { return tracker() ? tracker()->ringedControl() : nullptr; }

}  // namespace FocusRing
