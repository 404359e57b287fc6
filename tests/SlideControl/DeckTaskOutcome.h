#pragma once

#include "SlideControl/DeckError.h"
#include "TestSupport.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <type_traits>

// How an awaited deck operation ended: its value, or the deck error it threw.
template <typename T>
struct DeckOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Value> value;
    std::optional<DeckError> error;
};

template <typename T>
QCoro::Task<> collectDeckOutcome(QCoro::Task<T> task, std::shared_ptr<DeckOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = true;
        } else {
            outcome->value = co_await task;
        }
    } catch (const DeckError& error) {
        outcome->error = error;
    }
    outcome->done = true;
}

// Waits (on the event loop, a few seconds at most) for the task to end.
template <typename T>
DeckOutcome<T> outcomeOf(QCoro::Task<T> task) {
    auto outcome = std::make_shared<DeckOutcome<T>>();
    QCoro::Task<> collecting = collectDeckOutcome<T>(std::move(task), outcome);
    TestSupport::waitUntil([&] { return outcome->done; });
    return *outcome;
}
