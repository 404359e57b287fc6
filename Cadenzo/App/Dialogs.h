#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

// The modal questions and panels of the library window, behind an interface so the views run
// headless: tests answer through tests/Fakes/FakeDialogs.h and never block.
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
    // A message with one button.
    virtual void alert(QWidget* parent, const QString& title, const QString& informativeText) = 0;
    // The files the user picked among those with one of `extensions` (lower case, no dot;
    // matched in any case); empty when the panel was cancelled.
    virtual QStringList openFiles(QWidget* parent, const QString& title, const QStringList& extensions) = 0;
};

// Qt's message boxes and file dialog.
std::unique_ptr<Dialogs> makeQtDialogs();
