#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainLoop.h"
#include "shell/ports/SelectionTranslator.h"

namespace sivo::selection {

// Replaces a selection with its translation for one input controller: the text goes
// to the language model of the signed-in account, the status chip near the caret
// tells progress and failures, and the result is put in place through the input
// method (over the same range, only while that range still holds the same text) or,
// for a selection found through accessibility, inserted into the client with a
// synthetic paste as the fallback when the client ignores it. Debug-log lines start
// with DebugTag::inPlaceTranslate. Main thread only; make it with create().
class SelectionTranslator final : public sivo::SelectionTranslator,
                                  public std::enable_shared_from_this<SelectionTranslator> {
public:
    static constexpr std::size_t kMaxCharacters = 2000;
    static constexpr std::size_t kErrorCharacters = 60;
    // How long the chip shows "译…", a notice and a failure.
    static constexpr double kWorkingSeconds = 30;
    static constexpr double kNoticeSeconds = 2.5;
    static constexpr double kFailureSeconds = 3;
    // How long a client is given to take an insertion before it is checked.
    static constexpr double kInsertSettle = 0.18;

    static std::shared_ptr<SelectionTranslator> create();

    bool translate(const std::shared_ptr<imk::TextInput>& client, imk::Range range, const Rect& caret) override;
    void translateFallback(const std::string& text, const std::shared_ptr<imk::TextInput>& client,
                           const Rect& caret) override;
    bool busy() const override { return task_.has_value(); }
    void cancel() override;

private:
    // Puts the translated text in place and answers, through `done`, whether it did.
    using ReplaceStep =
        std::function<void(const std::string& translated, CancellationToken cancel, std::function<void(bool)> done)>;

    SelectionTranslator() = default;
    void begin(const std::string& text, const Rect& caret, ReplaceStep replace);
    static ReplaceStep inputMethodReplace(std::weak_ptr<imk::TextInput> client, imk::Range range, std::string original,
                                          Rect caret);
    static ReplaceStep accessibilityReplace(std::weak_ptr<imk::TextInput> client, std::string probed, Rect caret);

    struct Task {
        std::uint64_t id;
        CancellationSource cancel;
    };
    std::optional<Task> task_;
    std::uint64_t nextTask_ = 0;
};

}  // namespace sivo::selection
