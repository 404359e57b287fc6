#pragma once

#include <QPushButton>

class QDialog;
class QWidget;

// What the studio's sheets share.
namespace SheetParts {

// The "common.done" button: the sheet's default action (the Return key), which closes it.
QPushButton* doneButton(QDialog* sheet, QWidget* parent);

// A bar with 10 pt of space on every edge, a flexible space and the done button.
QWidget* doneBar(QDialog* sheet, QPushButton** done = nullptr);

}  // namespace SheetParts
