#pragma once

#include "Platform/LoginItemService.h"

// A login registration held in memory: the test sets the status and whether the next
// register or unregister call fails; the calls are counted.
class FakeLoginItemService final : public LoginItemService {
public:
    int status() override { return currentStatus; }
    bool registerApp(QString* error) override {
        ++registerCalls;
        if (!failure.isEmpty()) {
            *error = failure;
            return false;
        }
        currentStatus = statusAfterRegister;
        return true;
    }
    bool unregisterApp(QString* error) override {
        ++unregisterCalls;
        if (!failure.isEmpty()) {
            *error = failure;
            return false;
        }
        currentStatus = kNotRegistered;
        return true;
    }

    int currentStatus = kNotRegistered;
    int statusAfterRegister = kEnabled;
    QString failure;
    int registerCalls = 0;
    int unregisterCalls = 0;
};
