/*
 * Lays out an optional symbol image and a text label in a row of fixed size policy. The
 * constructor draws the symbol once for the given font and colour; setText() later changes only
 * the text label, which also holds the text that text() returns.
 */
#include "SymbolLabel.h"

#include "InterfaceKit/SymbolImage.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

#include <cmath>

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                         QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_text(new QLabel(text, this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(kSpacing));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    if (!symbol.isEmpty()) {
        // The symbol is as high as the font's capital letters and a little more, as a glyph would be.
        const double pointSize = std::round(QFontMetricsF(font).capHeight() * 1.3);
        // A cap height of 9.2 gives 11.96, which rounds to 12. A null image adds no icon, so the
        // row then holds the text alone, though symbol() still returns the name.
        const QImage image = SymbolImage::make(symbol, pointSize, color, qApp ? qApp->devicePixelRatio() : 1.0);
        if (!image.isNull()) {
            auto* icon = new QLabel(this);
            icon->setPixmap(QPixmap::fromImage(image));
            layout->addWidget(icon, 0, Qt::AlignVCenter);
        }
    }
    m_text->setFont(font);
    m_text->setPalette(palette);
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
}

QString SymbolLabel::text() const { return m_text->text(); }

void SymbolLabel::setText(const QString& text) { m_text->setText(text); }
