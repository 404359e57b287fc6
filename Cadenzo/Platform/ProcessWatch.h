#pragma once

#include <QtGlobal>

// Waits, blocking the calling thread, until the process `pid` has ended or `timeoutMs` has
// passed. True when the process has ended: also when no process has that id, and when it has
// ended but its parent has not collected it yet. False when it still runs at the time-out.
bool waitForProcessEnd(qint64 pid, int timeoutMs);
