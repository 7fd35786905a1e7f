#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/transform/TextTransformer.h"

namespace sivo {

// A TextTransformer for tests. Each call is recorded. A call takes the next
// scripted reply, delivered after its delay in the main loop's (virtual) time;
// with no reply scripted the call waits until the test answers it with reply().
class ScriptedTextTransformer final : public TextTransformer {
public:
    struct Call {
        std::string text;
        TransformIntent intent;
        TransformContext context;
        CancellationToken cancel;
    };

    // The reply of the next unscripted call.
    void willReply(Result<std::string> result, double delaySeconds = 0);

    void transform(std::string text, TransformIntent intent, TransformContext context, CancellationToken cancel,
                   Completion<std::string> completion) override;

    const std::vector<Call>& calls() const { return calls_; }
    // Whether call `index` still waits for reply().
    bool isWaiting(std::size_t index) const;
    // Answers a waiting call (posted to the main loop). Returns false when the call
    // does not exist or was answered already.
    bool reply(std::size_t index, Result<std::string> result);

private:
    struct Reply {
        Result<std::string> result;
        double delaySeconds;
    };
    std::deque<Reply> script_;
    std::vector<Call> calls_;
    std::vector<std::optional<CallDelivery<std::string>>> waiting_;
};

}  // namespace sivo
