/*
 * Builds a QLabel with its font, colour, wrapping and alignment set; ownership follows Qt's parent
 * rule.
 */
#include "OnboardingText.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>

QLabel* OnboardingText::label(const QString& text, double size, int weight, double opacity, double tracking, bool wraps,
                              QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = FontRegistry::font(FontRegistry::Family::heebo, size, weight);
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color(opacity));
    label->setPalette(palette);
    label->setWordWrap(wraps);
    // Markup characters in a text appear as typed instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    // At the leading edge of the layout, whatever the direction of the text itself.
    const Qt::LayoutDirection direction = parent ? parent->layoutDirection() : QGuiApplication::layoutDirection();
    // AlignAbsolute stops Qt from mirroring left and right again in a right-to-left label, which
    // would undo the side chosen here.
    label->setAlignment((direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop);
    return label;
}
