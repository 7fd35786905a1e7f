#include "testing/doubles/ScriptedSpeechRecognizer.h"

namespace sivo {
namespace {

void at(double seconds, MainLoop::Task task) {
    if (seconds <= 0) {
        MainLoop::main().post(std::move(task));
    } else {
        MainLoop::main().postAfter(seconds, std::move(task));
    }
}

}  // namespace

void ScriptedSpeechRecognizer::willReply(Reply reply) { script_.push_back(std::move(reply)); }

void ScriptedSpeechRecognizer::willReply(Result<std::string> result, double delaySeconds) {
    script_.push_back(Reply{{}, std::move(result), delaySeconds});
}

void ScriptedSpeechRecognizer::transcribe(std::vector<std::uint8_t> wav, CancellationToken cancel,
                                          PartialHandler onPartial, Completion<std::string> completion) {
    calls_.push_back(Call{std::move(wav), cancel});
    CallDelivery<std::string> delivery(std::move(cancel), std::move(completion), std::move(onPartial));
    if (script_.empty()) {
        waiting_.emplace_back(std::move(delivery));
        return;
    }
    waiting_.emplace_back(std::nullopt);
    Reply next = std::move(script_.front());
    script_.pop_front();
    for (auto& p : next.partials) {
        at(p.atSeconds, [delivery, text = std::move(p.text)] { delivery.progress(text); });
    }
    at(next.delaySeconds, [delivery, result = std::move(next.result)] { delivery.complete(result); });
}

bool ScriptedSpeechRecognizer::isWaiting(std::size_t index) const {
    return index < waiting_.size() && waiting_[index].has_value();
}

bool ScriptedSpeechRecognizer::partial(std::size_t index, std::string text) {
    if (!isWaiting(index)) return false;
    waiting_[index]->progress(std::move(text));
    return true;
}

bool ScriptedSpeechRecognizer::finish(std::size_t index, Result<std::string> result) {
    if (!isWaiting(index)) return false;
    waiting_[index]->complete(std::move(result));
    waiting_[index].reset();
    return true;
}

}  // namespace sivo
