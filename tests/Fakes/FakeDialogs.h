#pragma once

#include "App/Dialogs.h"

#include <QList>

// Records every question and answers with the values the test set.
class FakeDialogs final : public Dialogs {
public:
    bool confirmAnswer = false;
    QStringList filesToOpen;

    QList<Confirmation> confirmations;
    QList<QPair<QString, QString>> alerts;
    QList<QStringList> openedWith;

    bool confirm(QWidget*, const Confirmation& confirmation) override {
        confirmations.append(confirmation);
        return confirmAnswer;
    }
    void alert(QWidget*, const QString& title, const QString& informativeText) override { alerts.append({title, informativeText}); }
    QStringList openFiles(QWidget*, const QString&, const QStringList& extensions) override {
        openedWith.append(extensions);
        return filesToOpen;
    }
};
