/*
 * Builds a row of two round buttons around a speed label with a caption below, and keeps it in
 * step with the engine's speed index. A click only asks the engine to go slower or faster; the
 * label and the buttons' enabled states change when the engine signals a new index and refresh()
 * reads it back. The dimmed look is applied twice over, by label palettes here and by painter
 * opacity in the buttons.
 */
#include "SpeedStepper.h"

#include "ControlLabel.h"
#include "ControlSymbol.h"
#include "ControlTooltip.h"
#include "PrompterEngine.h"
#include "InterfaceKit/PressScale.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Minus or plus on a faint paper circle, 20 × 20 pt; the circle takes the clicks.
class StepButton final : public QAbstractButton {
public:
    StepButton(QString symbol, QWidget* parent) : QAbstractButton(parent), m_press(new PressScale(this)), m_symbol(std::move(symbol)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    // Limits clicks to the drawn circle: the widget is 20 wide, so the centre is (10, 10) and 100
    // is the radius of 10 squared. A point at (3, 3) gives 49 + 49 = 98 and hits; the corner point
    // (1, 1) gives 81 + 81 = 162 and misses. A change of sizeHint() needs a matching change here.
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 100;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The stepper's disabled look covers its buttons too.
        painter.setOpacity(m_press->opacity() * (parentWidget()->isEnabled() ? 1.0 : 0.4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Tokens::paper.color(0.14));
        painter.drawEllipse(QRectF(rect()));
        ControlSymbol::paint(painter, m_symbol, QRectF(rect()), 10, Tokens::paper.color());
    }

private:
    PressScale* m_press;
    QString m_symbol;
};

}  // namespace

SpeedStepper::SpeedStepper(PrompterEngine& engine, const GlobalShortcuts* shortcuts, QWidget* parent)
    : QWidget(parent),
      m_engine(engine),
      m_minus(new StepButton(QStringLiteral("minus"), this)),
      m_plus(new StepButton(QStringLiteral("plus"), this)),
      m_value(new QLabel(this)),
      m_caption(new QLabel(Localization::text(QStringLiteral("remote.speed")), this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 3, 4, 3);
    column->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->setDirection(QBoxLayout::LeftToRight);  // minus stays on the left in every language
    row->addWidget(m_minus, 0, Qt::AlignVCenter);
    row->addWidget(m_value, 0, Qt::AlignVCenter);
    row->addWidget(m_plus, 0, Qt::AlignVCenter);
    column->addLayout(row);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);

    QFont valueFont;
    valueFont.setPixelSize(13);
    valueFont.setWeight(QFont::DemiBold);
    m_value->setFont(valueFont);
    // A fixed width keeps the plus button from shifting when the text changes length, for example
    // from "×1" to "×1.5".
    m_value->setFixedWidth(36);
    m_value->setAlignment(Qt::AlignCenter);
    m_caption->setFont(ControlLabel::captionFont());
    applyFade();

    m_minus->setToolTip(tooltipText(QStringLiteral("remote.speed.slower"), QStringLiteral("speedDown"), std::nullopt, shortcuts));
    m_minus->setAccessibleName(Localization::text(QStringLiteral("remote.speed.slower")));
    m_plus->setToolTip(tooltipText(QStringLiteral("remote.speed.faster"), QStringLiteral("speedUp"), std::nullopt, shortcuts));
    m_plus->setAccessibleName(Localization::text(QStringLiteral("remote.speed.faster")));
    setAccessibleName(Localization::text(QStringLiteral("remote.speed")));

    connect(m_minus, &QAbstractButton::clicked, this, [this] { m_engine.slower(); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { m_engine.faster(); });
    // The signal reports only later changes, so refresh() also runs once below to fill the label
    // and set the button states for the current index.
    connect(&engine, &PrompterEngine::speedIndexChanged, this, &SpeedStepper::refresh);
    refresh();
}

// Clamps the index, so one outside the table shows the nearest end. Dividing by 0.33 makes that
// step read as 1; a step of 0.5 gives 1.515, which "%.2g" prints as "1.5". The leading U+200E is a
// left-to-right mark that keeps the multiplication sign to the left of the digits inside
// right-to-left text.
QString SpeedStepper::speedText(int index) {
    const double step = PrompterEngine::speedSteps[std::clamp(index, 0, int(PrompterEngine::speedSteps.size()) - 1)];
    return QString::asprintf("\u200E\u00D7%.2g", step / 0.33);
}

QString SpeedStepper::valueText() const { return m_value->text(); }

void SpeedStepper::setCaptions(bool captions) {
    m_caption->setVisible(captions);
    // The fixed size policy makes the size hint the actual size, so the surrounding layout has to
    // be told that the hint changed.
    updateGeometry();
}

// Index 0 disables minus and the last index disables plus; with nine steps that is index 8. The
// label is set from the engine's index, not from a count kept here.
void SpeedStepper::refresh() {
    const int index = m_engine.speedIndex();
    m_value->setText(speedText(index));
    m_minus->setEnabled(index > 0);
    m_plus->setEnabled(index < int(PrompterEngine::speedSteps.size()) - 1);
}

// Qt sends EnabledChange also when an ancestor is enabled or disabled, so the labels follow a
// disabled parent too.
void SpeedStepper::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) applyFade();
}

// The 0.4 has to match the factor in StepButton::paintEvent, or labels and buttons would dim by
// different amounts.
double SpeedStepper::fadeOpacity() const { return isEnabled() ? 1.0 : 0.4; }

// Writes the same colour into all three palette groups, because a disabled label draws from the
// Disabled group and would otherwise show that group's own colour instead of the faded paper.
// Starting from each label's current palette leaves its other roles as they were.
void SpeedStepper::applyFade() {
    for (QLabel* label : {m_value, m_caption}) {
        QPalette palette = label->palette();
        const QColor text = Tokens::paper.color(fadeOpacity());
        palette.setColor(QPalette::Active, QPalette::WindowText, text);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, text);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, text);
        label->setPalette(palette);
    }
    update();
}
