#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "core/transform/AsyncCompletion.h"
#include "platform/base/MainLoop.h"

namespace sivo::testing {

// Starts an asynchronous call on a manual main loop of its own and runs that loop
// until the completion arrives (real time, for calls that cross the network).
template <class T>
Result<T> awaitCall(const std::function<void(Completion<T>)>& start, double seconds = 30) {
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    std::optional<Result<T>> result;
    start([&](Result<T> value) { result.emplace(std::move(value)); });
    if (!loop.runUntil([&] { return result.has_value(); }, seconds)) {
        ADD_FAILURE() << "the call did not complete";
        return Error{"test", 0, "no completion"};
    }
    return std::move(*result);
}

}  // namespace sivo::testing
