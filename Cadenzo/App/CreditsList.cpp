/*
 * Stacks the version line, the credits and the licence note in one column of labels, all built
 * once in the constructor. Each piece of text goes through label(), which fixes its look and
 * reading direction, and the widget owns the labels as their parent. Nothing is refreshed later,
 * so a changed text needs a new widget.
 */
#include "CreditsList.h"

#include "AppVersion.h"
#include "Legal.h"

#include "InterfaceKit/FontRegistry.h"
#include "Platform/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QFont heebo(double size, double weight) { return FontRegistry::font(FontRegistry::Family::heebo, size, weight); }

// At full opacity the label keeps its inherited palette; below 1.0 it gets its own copy with a
// fainter text colour, derived from the text colour in force when the label is made.
QLabel* label(const QString& text, const QFont& font, double opacity, QWidget* parent) {
    auto* item = new QLabel(text, parent);
    item->setFont(font);
    item->setWordWrap(true);
    // Without this QLabel guesses the format, and text that looks like HTML would be rendered as
    // markup.
    item->setTextFormat(Qt::PlainText);
    item->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    item->setLayoutDirection(Qt::LeftToRight);
    item->setTextInteractionFlags(Qt::TextSelectableByMouse);
    item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (opacity < 1.0) {
        QPalette palette = item->palette();
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(static_cast<float>(opacity));
        palette.setColor(QPalette::WindowText, color);
        item->setPalette(palette);
    }
    return item;
}

}  // namespace

CreditsList::CreditsList(QWidget* parent) : QWidget(parent) {
    setLayoutDirection(Qt::LeftToRight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addWidget(label(Localization::format(QStringLiteral("menu.about.version %@"), AppVersion::text()), heebo(13, 400), 0.75, this));
    for (const Legal::Credit& credit : Legal::credits()) {
        // The row starts without a parent and passes to the column in addLayout(). Its spacing of
        // 2 keeps a name close to its notice, against 14 between entries.
        auto* row = new QVBoxLayout;
        row->setSpacing(2);
        row->addWidget(label(credit.name, heebo(15, 500), 1.0, this));
        row->addWidget(label(credit.notice + QStringLiteral(" · ") + credit.license, heebo(13, 400), 0.75, this));
        column->addLayout(row);
    }
    column->addWidget(label(licenceNote(), heebo(12, 400), 0.70, this));
}

QString CreditsList::licenceNote() {
    return QStringLiteral(
        "MIT: Permission is hereby granted, free of charge, to any person obtaining a copy of this software "
        "and associated documentation files, to deal in the software without restriction, including the rights "
        "to use, copy, modify, merge, publish, distribute, sublicense and sell copies, provided that the copyright "
        "notice and this permission notice are included in all copies or substantial portions of the software. "
        "The software is provided \"as is\", without warranty of any kind.\n\n"
        "Apache License 2.0: https://www.apache.org/licenses/LICENSE-2.0\n\n"
        "SIL Open Font License 1.1: https://openfontlicense.org. The full licence text ships with Cadenzo: "
        "share/doc/cadenzo/OFL.txt where it is installed, Resources/Fonts/OFL.txt in its source tree.");
}
