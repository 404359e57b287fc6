#pragma once

#include "Platform/SingleInstance.h"

// A single-instance check the test decides: `otherRunning` says whether another copy runs,
// `activation` what came of asking it to come forward.
class FakeSingleInstance final : public SingleInstance {
public:
    bool otherRunning = false;
    Activation activation = Activation::answered;
    QString unreachable;
    int activationsSent = 0;

    Claim claim() override { return otherRunning ? Claim::otherCopyRuns : Claim::claimed; }
    QString unreachableReason() const override { return otherRunning ? QString() : unreachable; }
    Activation activateOther() override {
        ++activationsSent;
        return otherRunning ? activation : Activation::notReached;
    }
    void requestActivation() { emit activationRequested(); }
};
