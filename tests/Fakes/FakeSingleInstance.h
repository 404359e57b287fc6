#pragma once

#include "Platform/SingleInstance.h"

// A single-instance check the test decides: `otherRunning` says whether another copy runs.
class FakeSingleInstance final : public SingleInstance {
public:
    bool otherRunning = false;
    int activationsSent = 0;

    Claim claim() override { return otherRunning ? Claim::otherCopyRuns : Claim::claimed; }
    bool activateOther() override {
        ++activationsSent;
        return otherRunning;
    }
    void requestActivation() { emit activationRequested(); }
};
