#include "testing/doubles/ScriptedTextTransformer.h"

namespace sivo {

void ScriptedTextTransformer::willReply(Result<std::string> result, double delaySeconds) {
    script_.push_back(Reply{std::move(result), delaySeconds});
}

void ScriptedTextTransformer::transform(std::string text, TransformIntent intent, TransformContext context,
                                        CancellationToken cancel, Completion<std::string> completion) {
    calls_.push_back(Call{std::move(text), intent, std::move(context), cancel});
    CallDelivery<std::string> delivery(std::move(cancel), std::move(completion));
    if (script_.empty()) {
        waiting_.emplace_back(std::move(delivery));
        return;
    }
    waiting_.emplace_back(std::nullopt);
    Reply next = std::move(script_.front());
    script_.pop_front();
    if (next.delaySeconds <= 0) {
        delivery.complete(std::move(next.result));
    } else {
        MainLoop::main().postAfter(next.delaySeconds,
                                   [delivery, result = std::move(next.result)] { delivery.complete(result); });
    }
}

bool ScriptedTextTransformer::isWaiting(std::size_t index) const {
    return index < waiting_.size() && waiting_[index].has_value();
}

bool ScriptedTextTransformer::reply(std::size_t index, Result<std::string> result) {
    if (!isWaiting(index)) return false;
    waiting_[index]->complete(std::move(result));
    waiting_[index].reset();
    return true;
}

}  // namespace sivo
