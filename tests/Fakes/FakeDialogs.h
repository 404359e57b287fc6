#pragma once

#include "Platform/Dialogs.h"

#include <QList>

// Answers every question and panel with the values the test set, and records what was asked.
class FakeDialogs final : public Dialogs {
public:
    struct Alert {
        QString title;
        QString informativeText;
    };

    bool confirmAnswer = false;
    QStringList filesToOpen;             // empty: the user cancels
    std::optional<QString> fileToSave;   // none: the user cancels

    QList<Confirmation> confirmations;
    QList<Alert> alerts;
    QStringList askedExtensions;  // of the last open or save panel
    QString askedMessage;         // of the last open panel
    QString proposedName;         // of the last save panel

    bool confirm(QWidget*, const Confirmation& confirmation) override {
        confirmations.append(confirmation);
        return confirmAnswer;
    }
    void alert(QWidget*, const QString& title, const QString& informativeText) override {
        alerts.append({title, informativeText});
    }
    QStringList openFiles(QWidget*, const QString& message, const QStringList& extensions) override {
        askedExtensions = extensions;
        askedMessage = message;
        return filesToOpen;
    }
    std::optional<QString> saveFile(QWidget*, const QString& extension, const QString& name) override {
        askedExtensions = {extension};
        proposedName = name;
        return fileToSave;
    }
};
