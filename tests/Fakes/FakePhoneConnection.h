/*
 * Serves a phone list held in memory.
 */
#pragma once

#include "Prompter/PhoneConnection.h"

// Connected phones set by the test.
class FakePhoneConnection final : public PhoneConnection {
public:
    QList<Phone> phones;

    QList<Phone> connected() const override { return phones; }
    void setPhones(const QList<Phone>& list) {
        // Stored first, so slots calling connected() see the new list.
        phones = list;
        emit connectedChanged();
    }
};
