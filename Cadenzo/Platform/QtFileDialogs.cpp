/*
 * Asks the user for files to open or for a path to save to, and shows warnings, through Qt's modal
 * dialogs. Each call builds its own dialog on the stack and blocks in exec() until the user
 * answers, so nothing is kept between calls. Cancelling gives an empty list or nullopt.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class QtFileDialogs final : public FileDialogs {
public:
    QStringList chooseFilesToOpen(const QStringList& extensions, const QString& message) override {
        QFileDialog dialog;
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setWindowTitle(message);
        dialog.setNameFilter(filter(extensions));
        if (dialog.exec() != QDialog::Accepted) return {};
        return dialog.selectedFiles();
    }

    std::optional<QString> chooseFileToSave(const QString& extension, const QString& proposedName) override {
        QFileDialog dialog;
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(filter({extension}));
        // Added when the typed name has no suffix: "talk" with the extension "md" comes back as
        // "talk.md".
        dialog.setDefaultSuffix(extension);
        dialog.selectFile(proposedName);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return files.first();
    }

    void showAlert(const QString& message, const QString& informativeText) override {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(message);
        box.setInformativeText(informativeText);
        box.exec();
    }

private:
    // Puts the extensions, given without their dot, into one name filter: {"txt", "md"} becomes
    // "(*.txt *.md)".
    static QString filter(const QStringList& extensions) {
        QStringList patterns;
        for (const QString& extension : extensions) patterns.append(QStringLiteral("*.") + extension);
        return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    }
};

}  // namespace

std::unique_ptr<FileDialogs> makeSystemFileDialogs() { return std::make_unique<QtFileDialogs>(); }
