#include "core/engineconfig/SuperTipsPrompt.h"

#include "platform/base/Text.h"

namespace sivo {
namespace {

constexpr std::string_view kOpen = "〔";
constexpr std::string_view kClose = "〕";
constexpr std::string_view kFullwidthColon = "：";
constexpr std::string_view kColon = ":";

}  // namespace

SuperTipsPrompt SuperTipsPrompt::extract(std::string_view preedit) {
    // Byte searches for whole UTF-8 sequences only match at character boundaries.
    const std::size_t open = preedit.rfind(kOpen);
    if (open == std::string_view::npos) return {std::string(preedit), std::nullopt};
    const std::size_t innerStart = open + kOpen.size();
    const std::size_t close = preedit.find(kClose, innerStart);
    if (close == std::string_view::npos) return {std::string(preedit), std::nullopt};

    SuperTipsPrompt result;
    result.preedit = std::string(preedit.substr(0, open)) + std::string(preedit.substr(close + kClose.size()));

    std::string_view inner = preedit.substr(innerStart, close - innerStart);
    if (std::size_t colon = inner.find(kFullwidthColon); colon != std::string_view::npos) {
        inner.remove_prefix(colon + kFullwidthColon.size());
    } else if (colon = inner.find(kColon); colon != std::string_view::npos) {
        inner.remove_prefix(colon + kColon.size());
    }
    std::string tip = text::trimWhitespace(inner);
    if (!tip.empty()) result.tip = std::move(tip);
    return result;
}

}  // namespace sivo
