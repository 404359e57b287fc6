#include "SheetParts.h"

#include "Platform/Localization.h"

#include <QDialog>
#include <QHBoxLayout>

namespace SheetParts {

QPushButton* doneButton(QDialog* sheet, QWidget* parent) {
    auto* button = new QPushButton(Localization::text(QStringLiteral("common.done")), parent);
    button->setDefault(true);
    button->setAutoDefault(true);
    QObject::connect(button, &QPushButton::clicked, sheet, &QDialog::accept);
    return button;
}

QWidget* doneBar(QDialog* sheet, QPushButton** done) {
    auto* bar = new QWidget(sheet);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addStretch(1);
    QPushButton* button = doneButton(sheet, bar);
    layout->addWidget(button);
    if (done) *done = button;
    return bar;
}

}  // namespace SheetParts
