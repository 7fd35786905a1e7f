#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/transform/BatchSpeechRecognizer.h"

namespace sivo {

// A BatchSpeechRecognizer for tests. Each call is recorded. A call takes the next
// scripted reply: its partial transcripts at their times and its result after its
// delay, in the main loop's (virtual) time. With no reply scripted the call waits
// for the test to drive it with partial() and finish().
class ScriptedSpeechRecognizer final : public BatchSpeechRecognizer {
public:
    struct Partial {
        double atSeconds;
        std::string text;
    };
    struct Reply {
        std::vector<Partial> partials;
        Result<std::string> result;
        double delaySeconds = 0;  // when the result arrives; at or after the last partial
    };
    struct Call {
        std::vector<std::uint8_t> wav;
        CancellationToken cancel;
    };

    void willReply(Reply reply);
    // A reply with no partials.
    void willReply(Result<std::string> result, double delaySeconds = 0);

    void transcribe(std::vector<std::uint8_t> wav, CancellationToken cancel, PartialHandler onPartial,
                    Completion<std::string> completion) override;

    const std::vector<Call>& calls() const { return calls_; }
    bool isWaiting(std::size_t index) const;
    // Drive a waiting call; both return false when the call is not waiting.
    bool partial(std::size_t index, std::string text);
    bool finish(std::size_t index, Result<std::string> result);

private:
    std::deque<Reply> script_;
    std::vector<Call> calls_;
    std::vector<std::optional<CallDelivery<std::string>>> waiting_;
};

}  // namespace sivo
