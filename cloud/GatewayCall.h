#pragma once

#include <functional>
#include <utility>

#include "core/transform/AsyncCompletion.h"
#include "platform/base/WorkerPool.h"

namespace sivo {

// Runs one blocking gateway call on the network workers and delivers its result
// on the main loop in the shape of AsyncCompletion.h. The work receives a token
// that is cancelled when the caller cancels or the workers stop, so the transfer
// itself ends then; a call the workers drop before it starts completes as
// cancelled.
template <class T>
void startGatewayCall(CancellationToken cancel, Completion<T> completion,
                      std::function<Result<T>(const CancellationToken&)> work) {
    CallDelivery<T> delivery(cancel, std::move(completion));
    WorkerPool::shared(WorkerPool::Purpose::network)
        .post(
            [delivery, cancel = std::move(cancel), work = std::move(work)](const CancellationToken& stopping) {
                delivery.complete(work(CancellationToken::either(cancel, stopping)));
            },
            [delivery] { delivery.complete(cancelledError()); });
}

}  // namespace sivo
