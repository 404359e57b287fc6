#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

// The modal questions, alerts and open and save panels of the library window and the app model.
// Each call runs modally over `parent` (none: no parent window) and returns when the user has
// answered; tests answer through tests/Fakes/FakeDialogs.h and never block.
class Dialogs {
public:
    struct Confirmation {
        QString title;
        QString message;
        QString confirmLabel;  // the destructive button
        QString cancelLabel;
    };

    virtual ~Dialogs() = default;
    // True when the user chose the confirming button; any other way out is a cancel.
    virtual bool confirm(QWidget* parent, const Confirmation& confirmation) = 0;
    // A message with a longer informative text and one button.
    virtual void alert(QWidget* parent, const QString& title, const QString& informativeText) = 0;
    // Lets the user choose any number of existing files with one of `extensions` (lower case,
    // without the dot; matched in any case); the chosen paths, or an empty list on cancel.
    virtual QStringList openFiles(QWidget* parent, const QString& message, const QStringList& extensions) = 0;
    // Lets the user choose where to save a file of type `extension`, proposing `proposedName`;
    // the chosen path, or nothing on cancel.
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& extension, const QString& proposedName) = 0;
};

// Qt's message boxes and file dialogs.
std::unique_ptr<Dialogs> makeSystemDialogs();
