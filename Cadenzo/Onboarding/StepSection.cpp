/*
 * Stacks a localized title, an optional subtitle chip and a card in one column. The caller builds
 * the content widget and hands it in; the card lays it out inside its padding and paints the glass
 * behind it.
 */
#include "StepSection.h"

#include "OnboardingText.h"

#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The card: glass with navy on it, the content inside its padding.
class Card final : public QWidget {
public:
    // Adding the content to the layout makes it a child of the card, which then destroys it along
    // with itself.
    explicit Card(QWidget* content, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        const int p = StepSection::kCardPadding;
        layout->setContentsMargins(p, p, p, p);
        layout->addWidget(content);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = GlassPanel::roundedRect(QRectF(rect()), StepSection::kCornerRadius);
        GlassPanel glass{shape, true, true};
        // The order matters: the navy tints the glass background already painted, and the border
        // comes last so that the navy does not dull it.
        glass.paintBackground(painter);
        painter.fillPath(shape, Tokens::navy.color(0.5));
        glass.paintBorder(painter);
    }
};

}  // namespace

StepSection::StepSection(const QString& titleKey, const std::optional<QString>& subtitleKey, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_title = OnboardingText::label(Localization::text(titleKey), 30, 300, 1.0, -0.6, true, this);
    layout->addWidget(m_title);
    if (subtitleKey) {
        // One line, as wide as its text, on a key-cap chip.
        m_subtitle = OnboardingText::label(Localization::text(*subtitleKey), 14, 400, 1.0, 0, false, this);
        // Leading alignment keeps the chip at its own width; without it the column would stretch
        // the chip across the page.
        layout->addWidget(keyCapChip(m_subtitle, this), 0, Qt::AlignLeading);
    }
    m_card = new Card(content, this);
    // The only item with a stretch factor, so the card takes the height that the title and chip
    // leave over.
    layout->addWidget(m_card, 1);
}
