/*
 * Implements the program's dialogs with Qt's modal message boxes and its file chooser; each call
 * returns only after the user has answered.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

class QtDialogs final : public Dialogs {
public:
    bool confirm(QWidget* parent, const Confirmation& confirmation) override {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setText(confirmation.title);
        box.setInformativeText(confirmation.message);
        QPushButton* confirmButton = box.addButton(confirmation.confirmLabel, QMessageBox::DestructiveRole);
        QPushButton* cancelButton = box.addButton(confirmation.cancelLabel, QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so Return, Escape or closing the box
        // leaves the destructive action undone.
        box.setDefaultButton(cancelButton);
        box.setEscapeButton(cancelButton);
        box.exec();
        // With buttons added by label the result of exec() is not a standard button code, so the
        // clicked button itself is compared.
        return box.clickedButton() == confirmButton;
    }

    void alert(QWidget* parent, const QString& title, const QString& informativeText) override {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setText(title);
        box.setInformativeText(informativeText);
        box.addButton(QMessageBox::Ok);
        box.exec();
    }

    QStringList openFiles(QWidget* parent, const QString& title, const QStringList& extensions) override {
        QStringList patterns;
        for (const QString& extension : extensions) {
            // Match the extension in any case: "*.[pP][dD][fF]".
            QString pattern = QStringLiteral("*.");
            for (const QChar c : extension)
                pattern += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
            patterns.append(pattern);
        }
        // The extensions "pdf" and "mp4" give the single filter "(*.[pP][dD][fF] *.[mM][pP]4)".
        // Cancelling returns an empty list.
        return QFileDialog::getOpenFileNames(parent, title, QString(), QStringLiteral("(%1)").arg(patterns.join(u' ')));
    }
};

}  // namespace

std::unique_ptr<Dialogs> makeQtDialogs() { return std::make_unique<QtDialogs>(); }
