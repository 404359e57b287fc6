#pragma once

#include "Platform/FileDialogs.h"

#include <QList>

// Panels answered by the test; records what was asked and every alert shown.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Alert {
        QString message;
        QString informativeText;
    };

    QStringList filesToOpen;             // empty: the user cancels
    std::optional<QString> fileToSave;   // none: the user cancels
    QStringList askedExtensions;
    QString askedMessage;
    QString proposedName;
    QList<Alert> alerts;

    QStringList chooseFilesToOpen(const QStringList& extensions, const QString& message) override {
        askedExtensions = extensions;
        askedMessage = message;
        return filesToOpen;
    }
    std::optional<QString> chooseFileToSave(const QString& extension, const QString& name) override {
        askedExtensions = {extension};
        proposedName = name;
        return fileToSave;
    }
    void showAlert(const QString& message, const QString& informativeText) override {
        alerts.append({message, informativeText});
    }
};
