#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/MainLoop.h"
#include "platform/base/Result.h"

// The shape of every asynchronous call in the system: the call takes its inputs, a
// CancellationToken and a completion; it returns at once and the completion runs
// exactly once, later, on MainLoop::main(), never inside the call. A caller that
// cancelled before the completion ran receives cancelledError() instead of the
// result, so a late answer never reaches a caller that has moved on. Progress
// callbacks are posted the same way and stop once the call is cancelled or complete.
namespace sivo {

inline constexpr std::string_view kCancelledDomain = "cancelled";

inline Error cancelledError() { return Error{std::string(kCancelledDomain), 0, "已取消"}; }
inline bool isCancelledError(const Error& error) { return error.domain == kCancelledDomain; }

template <class T>
using Completion = std::function<void(Result<T>)>;

// One call's deliveries to the main loop. Copies share the call; progress() and
// complete() are safe from any thread. The token is checked when a delivery runs,
// on the main thread, where callers cancel.
template <class T, class Progress = std::string>
class CallDelivery {
public:
    using ProgressHandler = std::function<void(const Progress&)>;

    CallDelivery(CancellationToken cancel, Completion<T> completion, ProgressHandler onProgress = {})
        : state_(std::make_shared<State>(std::move(cancel), std::move(completion), std::move(onProgress))) {}

    // Dropped when it runs after the completion or after a cancel.
    void progress(Progress value) const {
        MainLoop::main().post([state = state_, value = std::move(value)] {
            if (state->finished || state->cancel.isCancelled() || !state->onProgress) return;
            state->onProgress(value);
        });
    }

    // Only the first completion counts; later ones are ignored.
    void complete(Result<T> result) const {
        if (state_->completePosted.exchange(true)) return;
        MainLoop::main().post([state = state_, result = std::move(result)]() mutable {
            state->finished = true;
            // Let go of the caller's callbacks once they can no longer run.
            auto completion = std::move(state->completion);
            state->onProgress = nullptr;
            if (state->cancel.isCancelled()) {
                completion(Result<T>(cancelledError()));
            } else {
                completion(std::move(result));
            }
        });
    }

    bool isCancelled() const { return state_->cancel.isCancelled(); }

private:
    struct State {
        State(CancellationToken c, Completion<T> done, ProgressHandler p)
            : cancel(std::move(c)), completion(std::move(done)), onProgress(std::move(p)) {}
        CancellationToken cancel;
        Completion<T> completion;
        ProgressHandler onProgress;
        std::atomic<bool> completePosted{false};
        bool finished = false;  // main thread only
    };
    std::shared_ptr<State> state_;
};

// A one-shot completion: posts `result` for `completion` as CallDelivery does.
template <class T>
void postCompletion(CancellationToken cancel, Completion<T> completion, Result<T> result) {
    CallDelivery<T>(std::move(cancel), std::move(completion)).complete(std::move(result));
}

}  // namespace sivo
