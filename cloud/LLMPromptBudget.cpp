#include "cloud/LLMPromptBudget.h"

#include <algorithm>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "platform/base/Text.h"

namespace sivo {

namespace {

// A text with its character boundaries found once, so that the many cuts of one
// search cost a binary search each instead of a new segmentation.
class CharacterCuts {
public:
    explicit CharacterCuts(std::string_view text) : text_(text), boundaries_(text::graphemeBoundaries(text)) {}

    std::int64_t size() const { return static_cast<std::int64_t>(text_.size()); }

    std::string_view prefix(std::int64_t maxBytes) const {
        if (maxBytes < 1) return {};
        if (maxBytes >= size()) return text_;
        // The last boundary at or before maxBytes.
        auto it = std::upper_bound(boundaries_.begin(), boundaries_.end(), static_cast<std::size_t>(maxBytes));
        return text_.substr(0, *(it - 1));
    }

    std::string_view suffix(std::int64_t maxBytes) const {
        if (maxBytes < 1) return {};
        if (maxBytes >= size()) return text_;
        // The first boundary at or after size - maxBytes.
        auto start = static_cast<std::size_t>(size() - maxBytes);
        auto it = std::lower_bound(boundaries_.begin(), boundaries_.end(), start);
        return text_.substr(*it);
    }

private:
    std::string_view text_;
    std::vector<std::size_t> boundaries_;
};

using Shape = LLMPromptBudget::Shape;

std::string candidate(const CharacterCuts& cuts, std::string_view marker, Shape shape, std::int64_t budget) {
    auto markerBytes = static_cast<std::int64_t>(marker.size());
    if (budget < 1 || budget < markerBytes) return {};
    std::int64_t rest = budget - markerBytes;
    std::string out;
    switch (shape) {
        case Shape::head:
            out.append(cuts.prefix(rest));
            out.append(marker);
            break;
        case Shape::tail:
            out.append(marker);
            out.append(cuts.suffix(rest));
            break;
        case Shape::middle: {
            // The tail gets the odd byte.
            std::int64_t head = rest / 2;
            out.append(cuts.prefix(head));
            out.append(marker);
            out.append(cuts.suffix(rest - head));
            break;
        }
    }
    return out;
}

Result<std::string> search(std::string_view text, std::string_view marker, Shape shape,
                           const LLMPromptBudget::Fits& fits) {
    CharacterCuts cuts(text);
    std::int64_t lo = 0;
    std::int64_t hi = std::max<std::int64_t>(cuts.size() - 1, 0);
    std::string best;
    while (lo <= hi) {
        std::int64_t mid = lo + (hi - lo) / 2;
        std::string attempt = candidate(cuts, marker, shape, mid);
        auto fit = fits(attempt);
        if (!fit) return fit.error();
        if (*fit) {
            best = std::move(attempt);
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

Error budgetError() { return ChatCompletionsError{std::string(LLMPromptBudget::fixedPromptTooLargeMessage)}.toError(); }

}  // namespace

std::string LLMPromptBudget::utf8Prefix(std::string_view text, std::int64_t maxBytes) {
    if (maxBytes < 1) return {};
    return std::string(CharacterCuts(text).prefix(maxBytes));
}

std::string LLMPromptBudget::utf8Suffix(std::string_view text, std::int64_t maxBytes) {
    if (maxBytes < 1) return {};
    return std::string(CharacterCuts(text).suffix(maxBytes));
}

Result<std::string> LLMPromptBudget::fitHead(std::string_view text, std::string_view marker, const Fits& fits) {
    return search(text, marker, Shape::head, fits);
}

Result<std::string> LLMPromptBudget::fitTail(std::string_view text, std::string_view marker, const Fits& fits) {
    return search(text, marker, Shape::tail, fits);
}

Result<std::string> LLMPromptBudget::fitMiddle(std::string_view text, std::string_view marker, const Fits& fits) {
    return search(text, marker, Shape::middle, fits);
}

Result<std::string> LLMPromptBudget::fitWithinSlack(std::string_view text, std::string_view marker, Shape shape,
                                                    std::size_t slack, const Measure& measure) {
    if (text.empty()) return std::string();
    auto baseline = measure(std::string());
    if (!baseline) return baseline.error();
    const std::size_t ceiling = *baseline + slack;
    auto whole = measure(std::string(text));
    if (!whole) return whole.error();
    if (*whole <= ceiling) return std::string(text);
    return search(text, marker, shape, [&](const std::string& attempt) -> Result<bool> {
        auto size = measure(attempt);
        if (!size) return size.error();
        return *size <= ceiling;
    });
}

Result<std::string> LLMPromptBudget::fitInput(std::string_view text, std::string_view marker, const Measure& measure) {
    auto whole = measure(std::string(text));
    if (!whole) return whole.error();
    if (*whole <= bodyLimit) return std::string(text);
    auto empty = measure(std::string());
    if (!empty) return empty.error();
    if (*empty > bodyLimit) return budgetError();
    auto fitted = search(text, marker, Shape::middle, [&](const std::string& attempt) -> Result<bool> {
        auto size = measure(attempt);
        if (!size) return size.error();
        return *size <= bodyLimit;
    });
    if (!fitted) return fitted;
    if (fitted->empty()) return budgetError();
    return fitted;
}

}  // namespace sivo
