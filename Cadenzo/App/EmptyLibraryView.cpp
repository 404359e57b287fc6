/*
 * Builds the placeholder title and hint, plus the chip helper that makes the hint. The texts are
 * looked up once, in the constructor, and the view has no state to update afterwards. Equal
 * stretches above and below hold the pair in the vertical centre however tall the view becomes.
 */
#include "EmptyLibraryView.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

KeyCapChip* libraryMessageChip(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(FontRegistry::font(FontRegistry::Family::heebo, 14, 400));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Tokens::paper.color());
    label->setPalette(palette);
    return keyCapChip(label, parent);
}

EmptyLibraryView::EmptyLibraryView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto* title = new QLabel(Localization::text(QStringLiteral("library.empty.title")), this);
    QFont titleFont = FontRegistry::font(FontRegistry::Family::heebo, 44, 300);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    title->setFont(titleFont);
    // name() yields the colour as #rrggbb, a form style sheets read; an alpha value would be lost
    // here.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(Tokens::paper.color().name()));
    title->setAlignment(Qt::AlignCenter);
    auto* chip = libraryMessageChip(Localization::text(QStringLiteral("library.empty.message")), this);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(chip, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}
