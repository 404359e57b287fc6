#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The open and save panels and the modal alerts of the library's import and export. Each call
// runs modally and returns when the user has answered.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Lets the user choose any number of existing files with one of `extensions` (without the
    // dot); the chosen paths, or an empty list when the user cancels.
    virtual QStringList chooseFilesToOpen(const QStringList& extensions, const QString& message) = 0;
    // Lets the user choose where to save a file of type `extension`, proposing `proposedName`;
    // the chosen path, or nothing when the user cancels.
    virtual std::optional<QString> chooseFileToSave(const QString& extension, const QString& proposedName) = 0;
    // A modal alert with a message and a longer informative text.
    virtual void showAlert(const QString& message, const QString& informativeText) = 0;
};

// The Linux implementation over Qt's file dialogs and message boxes.
std::unique_ptr<FileDialogs> makeSystemFileDialogs();
