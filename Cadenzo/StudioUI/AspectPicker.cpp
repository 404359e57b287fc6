/*
 * Shows a row of exclusive text buttons on a rounded backing and reports clicks that change the
 * shape. The picker stores the chosen aspect while Qt keeps the checked marks exclusive, and
 * setAspect() brings the two into line. A click goes through setAspect() before the signal, so
 * receivers already read the new value from aspect().
 */
#include "AspectPicker.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/PressScale.h"
#include "InterfaceKit/Tokens.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

class RatioButton final : public QAbstractButton {
public:
    RatioButton(const QString& title, QWidget* parent) : QAbstractButton(parent), m_press(new PressScale(this)) {
        setText(title);
        setFont(FontRegistry::font(FontRegistry::Family::heebo, 13, 600));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(title);
        // Checking one button of the row unchecks the others.
        setCheckable(true);
        setAutoExclusive(true);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Rounded up so that the text is not cut: a width of 41.3 gives 62, with about 10 free on
        // either side.
        return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 20)), int(std::ceil(metrics.height() + 8)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_press->opacity());
        const bool selected = isChecked();
        if (selected) painter.fillPath(GlassPanel::roundedRect(QRectF(rect()), 8), Tokens::paper.color());
        painter.setPen((selected ? Tokens::sky : Tokens::paper).color());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    PressScale* m_press;
};

}  // namespace

AspectPicker::AspectPicker(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    for (const Framing::Aspect aspect : Framing::allAspects()) {
        auto* button = new RatioButton(Framing::rawValue(aspect), this);
        connect(button, &QAbstractButton::clicked, this, [this, aspect] {
            // Qt has already checked the button when clicked arrives, so the stored aspect tells
            // whether anything changed.
            if (aspect == m_aspect) return;
            setAspect(aspect);
            emit aspectChosen(aspect);
        });
        layout->addWidget(button);
        // Kept in the order of allAspects(), which button() relies on.
        m_buttons << button;
    }
    // The member already starts as landscape; this call checks the matching button, without a
    // signal.
    setAspect(Framing::Aspect::landscape);
}

QAbstractButton* AspectPicker::button(Framing::Aspect aspect) const {
    // An aspect that is not found gives index -1, for which value() returns null.
    return m_buttons.value(Framing::allAspects().indexOf(aspect));
}

void AspectPicker::setAspect(Framing::Aspect aspect) {
    m_aspect = aspect;
    if (QAbstractButton* chosen = button(aspect)) chosen->setChecked(true);
}

void AspectPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassPanel::roundedRect(QRectF(rect()), 10), Tokens::paper.color(0.18));
}
