#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sivo {

// The engine's preedit split into what is shown as marked text and the tip that
// the engine put into it as a "〔label：tip〕" segment.
struct SuperTipsPrompt {
    std::string preedit;             // the preedit without the tip segment
    std::optional<std::string> tip;  // trimmed; absent when there is none or it is empty

    bool operator==(const SuperTipsPrompt&) const = default;

    // Splits off the last "〔…〕" segment; the text after its first "：" (else ":")
    // is the tip, or the whole inner text when it has no colon.
    static SuperTipsPrompt extract(std::string_view preedit);
};

}  // namespace sivo
