#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "core/transform/AsyncCompletion.h"

namespace sivo {

// Runs one blocking gateway call on a worker thread of its own and delivers its
// result on the main loop in the shape of AsyncCompletion.h. The work receives
// the token so that the transfer itself stops when the caller cancels.
template <class T>
void startGatewayCall(CancellationToken cancel, Completion<T> completion,
                      std::function<Result<T>(const CancellationToken&)> work) {
    CallDelivery<T> delivery(cancel, std::move(completion));
    std::thread([delivery, cancel = std::move(cancel), work = std::move(work)] {
        delivery.complete(work(cancel));
    }).detach();
}

}  // namespace sivo
