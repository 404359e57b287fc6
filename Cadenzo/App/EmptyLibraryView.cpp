#include "EmptyLibraryView.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

EmptyLibraryView::EmptyLibraryView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto* title = new QLabel(Localization::text(QStringLiteral("library.empty.title")), this);
    QFont titleFont = FontRegistry::font(FontRegistry::Family::heebo, 44, 300);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(Tokens::paper.color().name()));
    title->setAlignment(Qt::AlignCenter);
    auto* chip = new QLabel(Localization::text(QStringLiteral("library.empty.message")), this);
    chip->setFont(FontRegistry::font(FontRegistry::Family::heebo, 14, 400));
    const QColor navy = Tokens::navy.color(0.5);
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,0.5); border-radius: 8px; padding: 3px 8px; }")
                            .arg(Tokens::paper.color().name())
                            .arg(navy.red())
                            .arg(navy.green())
                            .arg(navy.blue()));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(chip, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}
