#pragma once

#include "VoiceFollowing/TranscriptStream.h"

#include <QCoroTask>
#include <QList>

// Every update a stream yields until it finishes, in order.
inline QCoro::Task<QList<TranscriptUpdate>> drain(TranscriptStream stream) {
    QList<TranscriptUpdate> received;
    while (auto update = co_await stream.next()) received.append(*update);
    co_return received;
}
