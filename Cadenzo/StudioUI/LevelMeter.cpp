/*
 * Draws a level as a row of segments on a glass capsule and reports the same level to assistive
 * technology. setLevel stores the value and schedules a repaint; paintEvent and the accessible
 * interface both read it back and leave its meaning to LevelMeterSegments, so picture and spoken
 * value agree. The constructor registers the factory through which Qt obtains that interface.
 */
#include "LevelMeter.h"

#include "LevelMeterSegments.h"

#include "InterfaceKit/GlassPanel.h"
#include "Platform/Localization.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

namespace {

class LevelMeterAccessible final : public QAccessibleWidget {
public:
    explicit LevelMeterAccessible(LevelMeter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text t) const override {
        // The cast holds because the constructor accepts nothing but a LevelMeter.
        const auto* meter = static_cast<const LevelMeter*>(widget());
        switch (t) {
        case QAccessible::Name: return Localization::text(QStringLiteral("studio.level"));
        case QAccessible::Value: return LevelMeterSegments::accessibleValue(meter->level());
        default: return QAccessibleWidget::text(t);
        }
    }
};

// Qt offers a factory objects of other classes too; null tells it to look elsewhere. The name
// check is what makes the cast valid.
QAccessibleInterface* levelMeterAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("LevelMeter") && object && object->isWidgetType())
        return new LevelMeterAccessible(static_cast<LevelMeter*>(object));
    return nullptr;
}

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    // A static's initialiser runs once, so later meters do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(levelMeterAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LevelMeter::setLevel(double level) {
    // NaN never equals itself, so without the second test a repeated NaN would repaint each time.
    if (level == m_level || (std::isnan(level) && std::isnan(m_level))) return;
    // Taken before the store, to announce only a change that can be heard: 0.501 to 0.509 repaints
    // but reads 50% both times.
    const QString before = LevelMeterSegments::accessibleValue(m_level);
    m_level = level;
    update();
    if (LevelMeterSegments::accessibleValue(m_level) != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, LevelMeterSegments::accessibleValue(m_level));
        QAccessible::updateAccessibility(&event);
    }
}

QSize LevelMeter::sizeHint() const {
    using namespace LevelMeterSegments;
    // 12 segments of 4, 11 gaps of 2 and 6 of padding on both sides give 82; the height is 14 + 12
    // = 26.
    const double width = kCount * kWidth + (kCount - 1) * kSpacing + 2 * kPadding;
    return QSize(int(std::ceil(width)), int(std::ceil(kHeight + 2 * kPadding)));
}

void LevelMeter::paintEvent(QPaintEvent*) {
    using namespace LevelMeterSegments;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const GlassPanel glass{GlassPanel::capsule(QRectF(rect())), true, true};
    // The glass's glow stays inside the capsule: the meter is too small for it to spread around
    // it without showing the widget's square edges over the camera picture.
    painter.save();
    painter.setClipPath(glass.shape);
    glass.paintBackground(painter);
    painter.restore();

    const double rowWidth = kCount * kWidth + (kCount - 1) * kSpacing;
    const double top = (height() - kHeight) / 2.0;
    // Segment 0 sits at the leading edge: the right one in a right-to-left layout.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double left = (width() - rowWidth) / 2.0;
    for (int i = 0; i < kCount; ++i) {
        // Only the position is mirrored: right to left, segment 0 goes to slot 11, while its
        // colour still follows i.
        const int slot = rtl ? kCount - 1 - i : i;
        const QRectF segment(left + slot * (kWidth + kSpacing), top, kWidth, kHeight);
        painter.fillPath(GlassPanel::capsule(segment), color(i, m_level));
    }
    glass.paintBorder(painter);
}
