#pragma once

#include <QObject>
#include <QString>
#include <QList>

// The phones bound to an open remote channel, as the control bar's indicator reads them. The
// remote server implements it and emits `connectedChanged` on real change.
class PhoneConnection : public QObject {
    Q_OBJECT

public:
    struct Phone {
        QString id;
        QString name;
        friend bool operator==(const Phone&, const Phone&) = default;
    };

    using QObject::QObject;

    virtual QList<Phone> connected() const = 0;

signals:
    void connectedChanged();
};
