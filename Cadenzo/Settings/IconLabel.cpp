/*
 * Draws the symbol once, at construction, and keeps the text in a label of its own, so setText
 * changes the words and leaves the icon as it is.
 */
#include "IconLabel.h"

#include "SettingsForm.h"

#include "InterfaceKit/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>

IconLabel::IconLabel(const QString& symbol, const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_icon(new QLabel(this)), m_text(new QLabel(text, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An invalid colour, the default argument, stands for the palette's text colour.
    const QColor ink = color.isValid() ? color : palette().color(QPalette::WindowText);
    m_icon->setPixmap(QPixmap::fromImage(SymbolImage::make(symbol, 14, ink, devicePixelRatioF())));
    m_text->setWordWrap(true);
    // Text that looks like markup is shown as typed.
    m_text->setTextFormat(Qt::PlainText);
    SettingsSection::alignToLeadingEdge(*m_text);
    if (color.isValid()) {
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::WindowText, color);
        m_text->setPalette(palette);
    }
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
}

void IconLabel::setText(const QString& text) { m_text->setText(text); }

QString IconLabel::text() const { return m_text->text(); }
