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
        box.setDefaultButton(cancelButton);
        box.setEscapeButton(cancelButton);
        box.exec();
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

    QStringList openFiles(QWidget* parent, const QString& message, const QStringList& extensions) override {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setWindowTitle(message);
        dialog.setNameFilter(filter(extensions));
        if (dialog.exec() != QDialog::Accepted) return {};
        return dialog.selectedFiles();
    }

    std::optional<QString> saveFile(QWidget* parent, const QString& extension, const QString& proposedName) override {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(filter({extension}));
        dialog.setDefaultSuffix(extension);
        dialog.selectFile(proposedName);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return files.first();
    }

private:
    // "(*.[pP][dD][fF] *.[tT][xX][tT])": every extension in any case.
    static QString filter(const QStringList& extensions) {
        QStringList patterns;
        for (const QString& extension : extensions) {
            QString pattern = QStringLiteral("*.");
            for (const QChar c : extension)
                pattern += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
            patterns.append(pattern);
        }
        return QStringLiteral("(%1)").arg(patterns.join(u' '));
    }
};

}  // namespace

std::unique_ptr<Dialogs> makeSystemDialogs() { return std::make_unique<QtDialogs>(); }
